#include "common/segment_plan.h"

#include <algorithm>

namespace zok::core {

namespace {

constexpr std::int64_t kShortest = 64 * 1024;

}  // namespace

std::int64_t segment_length(std::int64_t size, int workers, std::int64_t forced,
                            std::int64_t longest) {
  if (forced > 0) return forced;
  return std::clamp<std::int64_t>(size / (4 * std::max(workers, 1)), kShortest, longest);
}

std::vector<Segment> plan_segments_between(std::int64_t begin, std::int64_t end,
                                           std::int64_t length, const CutFinder& findCut) {
  std::vector<Segment> segments;
  // The last segment is done by the thread that writes the output, after every other:
  // it is kept short.
  const std::int64_t tail = length / 16;
  while (end - begin > tail + length / 2) {
    const std::int64_t from = begin + std::min(length, end - tail - begin);
    std::int64_t cut = findCut(from, from + length / 2);
    if (cut >= 0) {
      segments.push_back({begin, cut, true});
      begin = cut;
      continue;
    }
    cut = findCut(from + length / 2, end);
    if (cut < 0) break;
    segments.push_back({begin, cut, false});
    begin = cut;
  }
  segments.push_back({begin, end, false});
  return segments;
}

}  // namespace zok::core
