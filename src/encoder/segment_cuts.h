// Where the parallel encoder cuts its input: after a line feed that follows a letter, with
// no binary byte in the bytes before it, where the serial scan is almost always in one
// known state (a space pending, no sentence start, no raw stretch), so that a worker can
// start there without the bytes before.
#pragma once

#include <cstdint>
#include <vector>

#include "common/random_access.h"
#include "common/segment_plan.h"

namespace zok::core {

// Bytes that must be free of binary bytes before a cut: a raw stretch open there ends
// within them. A cut is safe without them too, the state there being checked; they only
// make it likely that the state is the one assumed.
inline constexpr int kCutClearance = 16;

// The first cut in [from, until], or -1: the offset after a line feed whose byte before
// is a letter and whose `clearance` bytes before hold no binary byte. Never the end of
// the input.
std::int64_t find_cut(const RandomAccessInput& input, std::int64_t from, std::int64_t until,
                      int clearance = kCutClearance);

// The segments in order, covering the input, cut by find_cut (plan_segments_between).
std::vector<Segment> plan_segments(const RandomAccessInput& input, std::int64_t length,
                                   int clearance = kCutClearance);

}  // namespace zok::core
