// The edge of the public library: what crosses it is zok::Error (or a callback's own
// exception), and progress text goes to the caller's ProgressFn. The internals it stands
// on are in zok::core, so that their Dictionary and Error never meet the public ones.
#pragma once

#include <zok/zok.h>

#include <utility>

#include "common/reporter.h"

namespace zok {
inline namespace v1 {
namespace detail {

// Rethrows the exception being handled as the public Error: internal errors by their
// kind, a failed allocation as OutOfMemory; any other exception unchanged.
[[noreturn]] void rethrow_public();

template <class F>
decltype(auto) at_boundary(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    rethrow_public();
  }
}

// A reporter that hands every piece of text to progress, or a silent one when it is empty.
// progress must outlive the reporter.
core::Reporter progress_reporter(const ProgressFn& progress);

}  // namespace detail
}  // namespace v1
}  // namespace zok
