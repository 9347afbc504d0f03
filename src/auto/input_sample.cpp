#include "auto/input_sample.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zok::core {

namespace {

// The first line start at or after `offset`, looking at most `limit` bytes ahead;
// `offset` itself when there is none in reach (binary data, very long lines).
std::int64_t line_start(ByteSource& input, std::int64_t offset, std::size_t limit) {
  if (offset == 0) return 0;
  input.seek(offset - 1);
  std::size_t searched = 0;
  while (searched <= limit && input.fill()) {
    const std::size_t n = std::min(input.available(), limit + 1 - searched);
    const void* lf = std::memchr(input.data(), '\n', n);
    if (lf != nullptr) {
      return offset + static_cast<std::int64_t>(searched) +
             (static_cast<const std::uint8_t*>(lf) - input.data());
    }
    input.skip(n);
    searched += n;
  }
  return offset;
}

void append_range(ByteSource& input, std::int64_t begin, std::int64_t end, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(end - begin));
  input.seek(begin);
  const bool complete = input.read(out.data() + at, out.size() - at);
  if (!complete) out.resize(at);  // the input shrank while being read: keep what is sound
}

}  // namespace

std::string read_sample(ByteSource& input, const SampleLayout& layout) {
  const std::int64_t size = input.size();
  std::string sample;
  const int blocks = std::max(layout.blocks, 1);
  if (size <= static_cast<std::int64_t>(layout.budget)) {
    append_range(input, 0, size, sample);
    return sample;
  }
  const std::int64_t blockSize = static_cast<std::int64_t>(layout.budget) / blocks;
  // A block moves to the next line start and stretches to its own line end, each within
  // a sixteenth of its size, so that no line is cut and the sample stays near the budget.
  const std::size_t reach = static_cast<std::size_t>(blockSize / 16);
  sample.reserve(layout.budget + blocks * reach);
  std::int64_t previousEnd = 0;
  for (int i = 0; i < blocks; ++i) {
    const std::int64_t nominal = blocks == 1 ? 0 : (size - blockSize) * i / (blocks - 1);
    std::int64_t begin = std::max(nominal, previousEnd);
    if (begin != previousEnd) begin = line_start(input, begin, reach);
    const std::int64_t cut = std::min(begin + blockSize, size);
    const std::int64_t end = cut == size ? size : line_start(input, cut, reach);
    if (end <= begin) continue;
    append_range(input, begin, end, sample);
    previousEnd = end;
  }
  return sample;
}

}  // namespace zok::core
