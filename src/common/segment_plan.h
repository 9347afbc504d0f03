// Where a parallel transform cuts its input into segments. The encoder cuts after a line
// feed that follows a letter, with no binary byte in the bytes before it, where the serial
// scan is almost always in one known state (a space pending, no sentence start, no raw
// stretch), so that a worker can start there without the bytes before; the decoder cuts
// its body where a token surely ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/random_access.h"

namespace zok::core {

struct Segment {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  // Encoded by a worker; otherwise (a stretch too long without a cut, and the last
  // segment) by the thread that writes the output, as it reads it.
  bool parallel = false;
};

// Bytes that must be free of binary bytes before a cut: a raw stretch open there ends
// within them. A cut is safe without them too, the state there being checked; they only
// make it likely that the state is the one assumed.
inline constexpr int kCutClearance = 16;

// The length aimed at for `workers` workers: about size/(4 workers), between 64 KiB and
// 1 MiB; `forced` (when above 0) instead.
std::int64_t segment_length(std::int64_t size, int workers, std::int64_t forced);

// The segments in order, covering the input; each parallel one is at most 1.5 length long.
// The last one ends at the end of the input and is never parallel.
std::vector<Segment> plan_segments(const RandomAccessInput& input, std::int64_t length,
                                   int clearance = kCutClearance);

// The first cut in [from, until], or -1; never `end`.
using CutFinder = std::function<std::int64_t(std::int64_t from, std::int64_t until)>;
// The segments of [begin, end) in order, cut where findCut says, as plan_segments does.
std::vector<Segment> plan_segments_between(std::int64_t begin, std::int64_t end,
                                           std::int64_t length, const CutFinder& findCut);

// The first cut in [from, until], or -1: the offset after a line feed whose byte before
// is a letter and whose `clearance` bytes before hold no binary byte. Never the end of
// the input.
std::int64_t find_cut(const RandomAccessInput& input, std::int64_t from, std::int64_t until,
                      int clearance = kCutClearance);

}  // namespace zok::core
