// Whole inputs and outputs over the caller's streams and callbacks, for the calls that take
// their input at once (the archive calls, and the transforms' spool of a pipe). Needs only
// the public header, so that code written on the public names can use it too.
#pragma once

#include <zok/zok.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace zok {
inline namespace v1 {
namespace detail {

// Reads everything the callback gives into a string.
std::string read_all(const ReadFn& read);
// Reads the rest of the stream into a string; a stream that is not good on entry, or that
// fails on the way, throws ReadFailed.
std::string read_all(std::istream& in);

// The rest of the stream in pieces, as a ReadFn: a stream that is not good on entry, or
// that fails on the way, throws ReadFailed (on entry, or from the call that meets it).
ReadFn piecewise_reader(std::istream& in);

// Writes bytes to out, and flushes out; a failure of either throws WriteFailed.
void write_all(std::ostream& out, std::string_view bytes);
void flush_stream(std::ostream& out);

}  // namespace detail
}  // namespace v1
}  // namespace zok
