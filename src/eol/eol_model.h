// Adaptive model of the EOL decisions: for each space or line end between words, was it
// a line end? Conditioned on the line length, the previous and the next character.
#pragma once

#include <cstdint>

#include "common/letters.h"
#include "eol/range_coder.h"

namespace zok::core {

namespace detail {

constexpr int eol_prev_class(int p) {
  if (p == '\r' || p == '\n') p = ' ';
  return is_lower(p) ? p - 'a' : 26;
}
constexpr int eol_next_class(int n) {
  if (n == '\r' || n == '\n') n = ' ';
  if (n > 127) n = 127;
  if (n < 32) n = 128;  // control characters and the end of input
  return (n - 32) / 32;
}

// The three terms of a context, tabulated: they are computed for every space of a text.
struct EolContextTerms {
  std::uint16_t length[81];  // line length L up to 80
  std::uint8_t prev[256];    // previous byte
  std::uint8_t next[257];    // next byte + 1, the end of input at 0
};

constexpr EolContextTerms make_eol_context_terms() {
  EolContextTerms t{};
  for (int L = 0; L <= 80; ++L) t.length[L] = static_cast<std::uint16_t>(75 + 70 * (L / 5));
  for (int p = 0; p < 256; ++p) t.prev[p] = static_cast<std::uint8_t>(5 * (eol_prev_class(p) / 2));
  for (int n = -1; n < 256; ++n) t.next[n + 1] = static_cast<std::uint8_t>(eol_next_class(n));
  return t;
}

inline constexpr EolContextTerms kEolContextTerms = make_eol_context_terms();

}  // namespace detail

class EolModel {
 public:
  static constexpr int kContexts = 2520;

  // Sets every count to 1: before the first decision and after each raw stretch.
  void InitOrder1();

  // Context of a candidate at line length L (counting the candidate), previous
  // character p and next character n (each a byte, or -1 for none).
  static int eolContext(std::int64_t L, int p, int n) {
    const auto& terms = detail::kEolContextTerms;
    // p = -1 lands on 255, which has the same class.
    return lengthTerm(L) + terms.prev[p & 0xFF] + terms.next[n + 1];
  }
  // eolContext for a line length of at least 1, as the decoder's always is (its lastEOL is
  // where a line end was written, or just before the first byte): one comparison fewer.
  static int eolContextOfLine(std::uint64_t L, int p, int n) {
    const auto& terms = detail::kEolContextTerms;
    return lengthTermOfLine(L) + terms.prev[p & 0xFF] + terms.next[n + 1];
  }
  // The part of a context that the line length gives.
  static int lengthTerm(std::int64_t L) {
    // A negative L, which no candidate has, takes the formula.
    return L >= 0 ? lengthTermOfLine(static_cast<std::uint64_t>(L))
                  : 75 + 70 * static_cast<int>(L / 5);
  }
  // lengthTerm of a length that is not negative: lengths from 80 up share the last band.
  static int lengthTermOfLine(std::uint64_t L) {
    return detail::kEolContextTerms.length[L < 80 ? L : 80];
  }

  // Both directions divide by a context's total as a multiplication by its reciprocal,
  // kept with the counts when they are learned: a decision then waits for loads from the
  // model's few pages, not for a division, nor for a load from the 256 KiB table that
  // follows from the counts (the learning makes that load, when nothing waits for it).
  void encode(RangeEncoder& coder, int k, int bit) {
    const std::int32_t count0 = mZero[k];
    const std::int32_t count1 = mOne[k];
    coder.encodeBitByReciprocal(static_cast<std::uint32_t>(count0),
                                static_cast<std::uint32_t>(count1), bit, mReciprocal[k]);
    learn(k, bit, count0, count1);
  }
  // Each outcome learns on its own branch (see RangeDecoder::decodesZeroByReciprocal).
  int decode(RangeDecoder& coder, int k) {
    const std::int32_t count0 = mZero[k];
    const std::int32_t count1 = mOne[k];
    if (coder.decodesZeroByReciprocal(static_cast<std::uint32_t>(count0),
                                      static_cast<std::uint32_t>(count1), mReciprocal[k]))
        [[likely]] {
      learn(k, 0, count0, count1);
      return 0;
    }
    learn(k, 1, count0, count1);
    return 1;
  }

  std::int32_t zeros(int k) const { return mZero[k]; }
  std::int32_t ones(int k) const { return mOne[k]; }

 private:
  // From the counts the decision was made with, still at hand: nothing is read back.
  void learn(int k, int bit, std::int32_t count0, std::int32_t count1) {
    count0 += bit != 0 ? 0 : 4;
    count1 += bit != 0 ? 4 : 0;
    if (count0 + count1 > 32767) [[unlikely]] {
      count0 = (count0 + 1) / 2;
      count1 = (count1 + 1) / 2;
    }
    mZero[k] = count0;
    mOne[k] = count1;
    mReciprocal[k] = kReciprocals[static_cast<std::size_t>(count0 + count1)];
  }

  std::int32_t mZero[kContexts];         // space counts
  std::int32_t mOne[kContexts];          // line-end counts
  std::uint64_t mReciprocal[kContexts];  // kReciprocals[mZero + mOne]
};

// fftell and lastEOL. Both directions take the line length of an EOL candidate as
// fftell - lastEOL, lastEOL being the fftell of the last line end. In the decoder fftell is
// the output position, where the candidate is about to be written; in the encoder it is
// the input position, which has run one byte past the candidate by then (the byte after
// it has been read). The first line counts from a line end just before the first byte.
enum class EolSide { Encoder, Decoder };
constexpr std::int64_t fftell_ahead(EolSide side) {
  return side == EolSide::Encoder ? 1 : 0;
}
constexpr std::int64_t first_lastEOL(EolSide side) {
  return fftell_ahead(side) - 1;
}

// Line-end types, coded once per file at the first line end.
inline constexpr int kEolUnknown = 0;
inline constexpr int kEolCrLf = 1;
inline constexpr int kEolLf = 2;

}  // namespace zok::core
