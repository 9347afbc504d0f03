// How a parallel transform splits its input into segments: how long they are and where
// they start, given the rule of where one may be cut. The rules are each transform's own:
// the encoder's in encoder/segment_cuts.h, the decoder's beside its parallel decode.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zok::core {

struct Segment {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  // Encoded by a worker; otherwise (a stretch too long without a cut, and the last
  // segment) by the thread that writes the output, as it reads it.
  bool parallel = false;
};

// The length aimed at for `workers` workers: about size/(4 workers), between 64 KiB and
// `longest`; `forced` (when above 0) instead.
inline constexpr std::int64_t kLongestSegment = 1 << 20;
std::int64_t segment_length(std::int64_t size, int workers, std::int64_t forced,
                            std::int64_t longest = kLongestSegment);

// The first cut in [from, until], or -1; never `end`.
using CutFinder = std::function<std::int64_t(std::int64_t from, std::int64_t until)>;
// The segments of [begin, end) in order, cut where findCut says; each parallel one is at
// most 1.5 length long. The last one ends at end and is never parallel.
std::vector<Segment> plan_segments_between(std::int64_t begin, std::int64_t end,
                                           std::int64_t length, const CutFinder& findCut);

}  // namespace zok::core
