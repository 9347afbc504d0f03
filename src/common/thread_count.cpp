#include "common/thread_count.h"

#include <algorithm>
#include <thread>

namespace zok::core {

namespace {

int cores() {
  // hardware_concurrency() may return 0 when the number is not known.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

int resolve_threads(int requested, std::int64_t inputSize) {
  if (requested == 0) return cores();
  if (requested > 0) return std::min(requested, kMostThreads);
  return inputSize >= kParallelFrom ? std::min(kDefaultWorkers, cores()) : 1;
}

int default_restore_threads() {
  return std::min(kDefaultRestoreThreads, cores());
}

}  // namespace zok::core
