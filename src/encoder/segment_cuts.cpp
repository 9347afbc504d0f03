#include "encoder/segment_cuts.h"

#include <algorithm>
#include <memory>

#include "common/byte_tables.h"
#include "common/letters.h"

namespace zok::core {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

std::int64_t find_cut(const RandomAccessInput& input, std::int64_t from, std::int64_t until,
                      int clearance) {
  until = std::min(until, input.size() - 1);  // a cut leaves at least one byte after it
  from = std::max<std::int64_t>(from, kCutClearance + 1);  // the view holds the clearance
  if (from > until) return -1;
  // The line feed stands at cut - 1; the block starts kCutClearance bytes before the
  // first one looked at, so that its clearance is in view.
  std::unique_ptr<std::uint8_t[]> buffer;
  if (!input.inMemory()) buffer.reset(new std::uint8_t[kReadBlock]);
  std::int64_t lineFeed = from - 1;
  const std::int64_t lastLineFeed = until - 1;
  while (lineFeed <= lastLineFeed) {
    const std::int64_t blockStart = lineFeed - kCutClearance;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(kReadBlock, lastLineFeed + 1 - blockStart));
    const std::uint8_t* bytes = input.view(blockStart, want, buffer.get());
    // Offsets in the block of the last binary byte seen and of the next byte to look at.
    std::int64_t lastBinary = -1 - kCutClearance;
    for (int i = 0; i < kCutClearance; ++i) {
      if (is_binary_byte(bytes[i])) lastBinary = i;
    }
    for (std::size_t i = kCutClearance; i < want; ++i) {
      const int b = bytes[i];
      if (is_binary_byte(b)) {
        lastBinary = static_cast<std::int64_t>(i);
      } else if (b == '\n' && is_ascii_letter(bytes[i - 1]) &&
                 static_cast<std::int64_t>(i) - lastBinary > clearance) {
        return blockStart + static_cast<std::int64_t>(i) + 1;
      }
    }
    lineFeed = blockStart + static_cast<std::int64_t>(want);
  }
  return -1;
}

std::vector<Segment> plan_segments(const RandomAccessInput& input, std::int64_t length,
                                   int clearance) {
  return plan_segments_between(0, input.size(), length, [&](std::int64_t from, std::int64_t until) {
    return find_cut(input, from, until, clearance);
  });
}

}  // namespace zok::core
