// Adaptive model of the EOL decisions: for each space or line end between words, was it
// a line end? Conditioned on the line length, the previous and the next character.
#pragma once

#include <cstdint>

#include "eol/range_coder.h"

namespace zok {

class EolModel {
 public:
  static constexpr int kContexts = 2520;

  // Sets every count to 1: before the first decision and after each raw stretch.
  void InitOrder1();

  // Context of a candidate at line length L (counting the candidate), previous
  // character p and next character n (-1 for the end of input).
  static int eolContext(std::int64_t L, int p, int n) {
    return 75 + 70 * static_cast<int>((L < 80 ? L : 80) / 5) + 5 * (prevClass(p) / 2) +
           nextClass(n);
  }

  void encode(RangeEncoder& coder, int k, int bit) {
    coder.encodeBit(static_cast<std::uint32_t>(mZero[k]), static_cast<std::uint32_t>(mOne[k]),
                    bit);
    learn(k, bit);
  }
  int decode(RangeDecoder& coder, int k) {
    const int bit = coder.decodeBit(static_cast<std::uint32_t>(mZero[k]),
                                    static_cast<std::uint32_t>(mOne[k]));
    learn(k, bit);
    return bit;
  }

  std::int32_t mZero[kContexts];  // space counts
  std::int32_t mOne[kContexts];   // line-end counts

 private:
  static int prevClass(int p) {
    if (p == '\r' || p == '\n') p = ' ';
    return (p >= 'a' && p <= 'z') ? p - 'a' : 26;
  }
  static int nextClass(int n) {
    if (n == '\r' || n == '\n') n = ' ';
    if (n > 127) n = 127;
    if (n < 32) n = 128;  // control characters and the end of input
    return (n - 32) / 32;
  }
  void learn(int k, int bit) {
    (bit != 0 ? mOne[k] : mZero[k]) += 4;
    if (mZero[k] + mOne[k] > 32767) {
      mZero[k] = (mZero[k] + 1) / 2;
      mOne[k] = (mOne[k] + 1) / 2;
    }
  }
};

// Line-end types, coded once per file at the first line end.
inline constexpr int kEolUnknown = 0;
inline constexpr int kEolCrLf = 1;
inline constexpr int kEolLf = 2;

}  // namespace zok
