// The sentence-start case swap: the first letter after '.', '!' or '?' (and any run of
// spaces, line breaks, tabs and quotes) has its case inverted. The encoder applies it to
// every byte it reads, the decoder to every byte it writes; it is its own inverse.
#pragma once

namespace zok {

struct CaseSwap {
  bool swapCase = false;

  // Returns b as the other side of the swap sees it; b is a byte value 0..255.
  int apply(int b) {
    if (!swapCase) {
      if (b == '.' || b == '!' || b == '?') swapCase = true;
      return b;
    }
    if (b != ' ' && b != '\r' && b != '\n' && b != '\'' && b != '"' && b != '\t')
      swapCase = false;
    if (b >= 'a' && b <= 'z') return b - 32;
    if (b >= 'A' && b <= 'Z') return b + 32;
    return b;
  }
};

}  // namespace zok
