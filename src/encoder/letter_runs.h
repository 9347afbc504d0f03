// Runs of letters of one case, measured eight bytes at a time: the scanner's inner loop,
// since most bytes of a text are the letters of words.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zok {

namespace detail {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The high bit of every byte of x outside first..last (both below 128). Each byte is
// tested on its own: its low seven bits plus an offset below 128 cannot carry into the
// next byte, and bytes of 128 or more are flagged by their own high bit.
template <int first, int last>
constexpr std::uint64_t outside_range(std::uint64_t x) {
  static_assert(0 < first && first <= last && last < 127);
  const std::uint64_t low7 = x & ~kHighBits;
  const std::uint64_t atLeastFirst = low7 + kEachByte * (128 - first);
  const std::uint64_t aboveLast = low7 + kEachByte * (127 - last);
  return (x | ~atLeastFirst | aboveLast) & kHighBits;
}

}  // namespace detail

// How many of the bytes from p on, at most max, are letters 'first'..'last'. Reads only
// below end; reads the bytes past the run in blocks of eight when end is far enough.
template <int first, int last>
inline int letter_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  int n = 0;
  if (end - p >= max + 8) {
    // Little-endian: the lowest flagged bit belongs to the first byte of the block that is
    // not such a letter; a flag in any later byte does not matter.
    for (; n < max; n += 8) {
      const std::uint64_t stop = detail::outside_range<first, last>(detail::load_u64(p + n));
      if (stop != 0) {
        n += std::countr_zero(stop) >> 3;
        break;
      }
    }
    return n < max ? n : max;
  }
  while (n < max && p + n < end && p[n] >= first && p[n] <= last) ++n;
  return n;
}

inline int lower_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  return letter_run<'a', 'z'>(p, end, max);
}
inline int upper_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  return letter_run<'A', 'Z'>(p, end, max);
}

}  // namespace zok
