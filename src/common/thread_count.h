// How many threads a run uses: what the user asked for (-T, or the library's option), or by
// default up to four for large inputs and one below. The one place where a thread count is
// read from the system and capped: the transforms, the archive's zstd workers and zokz all
// resolve theirs here.
#pragma once

#include <cstdint>

namespace zok::core {

// Asked for nothing: the default choice.
inline constexpr int kDefaultThreads = -1;
// Inputs from this size on are split over several workers by default.
inline constexpr std::int64_t kParallelFrom = 4 << 20;
inline constexpr int kDefaultWorkers = 4;
// zokz's restore without -T: the members of an archive decoded on up to this many cores.
// Measured on 216 MB of text: from 4 to 8 the CPU time stays the same and the wall time falls
// by a quarter; past 8 the thread that decompresses the frame is the limit, and more threads
// only map more memory.
inline constexpr int kDefaultRestoreThreads = 8;
// More workers than this are not started, whatever is asked.
inline constexpr int kMostThreads = 256;

// requested: kDefaultThreads, 0 for every core, or a count of workers.
int resolve_threads(int requested, std::int64_t inputSize);
// kDefaultRestoreThreads, or the cores there are when they are fewer.
int default_restore_threads();

}  // namespace zok::core
