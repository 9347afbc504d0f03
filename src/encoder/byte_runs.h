// Runs of bytes of one kind, measured eight or sixteen bytes at a time: the scanner's
// inner loops, since most bytes of a text are the letters of words or, with the dictionary
// and the EOL coding off, copied as they are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/case_swap.h"
#include "common/control_bytes.h"
#include "common/letters.h"

namespace zok::core {

namespace detail {

inline std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// A bit for each byte of the sixteen from p on that lies outside first..last, the first
// byte's lowest.
template <int first, int last>
inline std::uint32_t outside_range16(const std::uint8_t* p) {
  static_assert(0 <= first && first <= last && last < 256);
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  const Bytes16 outside = (Bytes16)((Bytes16)(v - static_cast<std::uint8_t>(first)) >
                                    static_cast<std::uint8_t>(last - first));
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)outside));
#else
  std::uint8_t flags[16];
  std::memcpy(flags, &outside, sizeof flags);
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(flags[i] >> 7) << i;
  return bits;
#endif
}

}  // namespace detail

// How many of the bytes from p on, at most max, are letters 'first'..'last'. Reads only
// below end; reads the bytes past the run in blocks of sixteen when end is far enough.
template <int first, int last>
inline int letter_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  int n = 0;
  if (end - p >= max + 16) {
    // The lowest bit set belongs to the first byte of the block that is not such a
    // letter; a bit of any later byte does not matter.
    for (; n < max; n += 16) {
      const std::uint32_t stop = detail::outside_range16<first, last>(p + n);
      if (stop != 0) {
        n += std::countr_zero(stop);
        break;
      }
    }
    return n < max ? n : max;
  }
  while (n < max && p + n < end && p[n] >= first && p[n] <= last) ++n;
  return n;
}

// The bytes that the body holds as they stand when neither the dictionary nor the EOL
// coding is in use and no sentence start or raw stretch is open: all but the capitals
// (they become a flag and a small letter), the sentence ends (they start the case swap)
// and the control bytes, the reserved set of that mode (they are escaped). Copies the
// such bytes from p on to out, up to end, and returns their number; writes up to 15
// bytes more, reads only below end.
inline std::ptrdiff_t copy_plain_run(std::uint8_t* out, const std::uint8_t* p,
                                     const std::uint8_t* end) {
  // The vector tests below spell out the three sentence ends and the control bytes as the
  // range 5..12 less tab and LF.
  static_assert(std::size(kSentenceEnds) == 3);
  constexpr int kControlSpan = kLastControlByte - kFirstControlByte + 1;
  // Sixteen bytes per step with the compiler's portable vectors: each comparison gives
  // 0xFF in the bytes where it holds, and the two halves of the result read as numbers
  // give the first such byte by their trailing zeros (little-endian). The block is stored
  // whole; the bytes past the run are overwritten by what follows.
  using detail::Bytes16;
  std::ptrdiff_t n = 0;
  for (; end - (p + n) >= 16; n += 16) {
    Bytes16 v;
    std::memcpy(&v, p + n, sizeof v);
    std::memcpy(out + n, &v, sizeof v);
    const Bytes16 capital = (Bytes16)((Bytes16)(v - 'A') < 26);
    const Bytes16 sentenceEnd =
        (Bytes16)((v == kSentenceEnds[0]) | (v == kSentenceEnds[1]) | (v == kSentenceEnds[2]));
    const Bytes16 control =
        (Bytes16)(((Bytes16)(v - kFirstControlByte) < kControlSpan) & (v != '\t') & (v != '\n'));
    const Bytes16 special = capital | sentenceEnd | control;
    std::uint64_t half[2];
    std::memcpy(half, &special, sizeof half);
    if (half[0] != 0) return n + (std::countr_zero(half[0]) >> 3);
    if (half[1] != 0) return n + 8 + (std::countr_zero(half[1]) >> 3);
  }
  for (; p + n != end; ++n) {
    const int b = p[n];
    const bool special = is_upper(b) || ends_sentence(b) || is_control_byte(b);
    if (special) break;
    out[n] = static_cast<std::uint8_t>(b);
  }
  return n;
}

// Copies n bytes eight at a time, setting bit 5 of each when kLower (which makes letters
// small); reads and writes at least 24 bytes, and up to seven past the n. Returns the end
// of the copy. The three blocks that hold most words are copied without a loop.
template <bool kLower>
inline std::uint8_t* copy_words(std::uint8_t* out, const std::uint8_t* from, std::ptrdiff_t n) {
  const auto copy_block = [&](std::ptrdiff_t i) {
    std::uint64_t x = detail::load_u64(from + i);
    if (kLower) x |= 0x2020202020202020ull;
    std::memcpy(out + i, &x, sizeof x);
  };
  copy_block(0);
  copy_block(8);
  copy_block(16);
  for (std::ptrdiff_t i = 24; i < n; i += 8) copy_block(i);
  return out + n;
}

inline int lower_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  return letter_run<'a', 'z'>(p, end, max);
}
inline int upper_run(const std::uint8_t* p, const std::uint8_t* end, int max) {
  return letter_run<'A', 'Z'>(p, end, max);
}

}  // namespace zok::core
