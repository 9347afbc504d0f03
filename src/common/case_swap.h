// The sentence-start case swap: the first letter after '.', '!' or '?' (and any run of
// spaces, line breaks, tabs and quotes) has its case inverted. The encoder applies it to
// every byte it reads, the decoder to every byte it writes; it is its own inverse.
#pragma once

#include <array>
#include <cstdint>

#include "common/letters.h"

namespace zok::core {

// '.', '!' and '?' open a sentence start. The list is for the scanners that test many
// bytes at once; everything else asks ends_sentence.
inline constexpr std::uint8_t kSentenceEnds[] = {'.', '!', '?'};
constexpr bool ends_sentence(int b) {
  for (std::uint8_t end : kSentenceEnds) {
    if (b == end) return true;
  }
  return false;
}

namespace detail {

struct CaseSwapTables {
  std::array<std::uint8_t, 256> out[2];   // the byte as the other side sees it, per state
  std::array<std::uint8_t, 256> next[2];  // the state after the byte
};

constexpr bool keeps_sentence_start(int b) {
  return b == ' ' || b == '\r' || b == '\n' || b == '\'' || b == '"' || b == '\t';
}

constexpr CaseSwapTables make_case_swap_tables() {
  CaseSwapTables t{};
  for (int b = 0; b < 256; ++b) {
    const bool ends = ends_sentence(b);
    t.out[0][b] = static_cast<std::uint8_t>(b);
    t.next[0][b] = ends ? 1 : 0;
    int swapped = b;
    if (is_lower(b)) swapped = b - 32;
    if (is_upper(b)) swapped = b + 32;
    t.out[1][b] = static_cast<std::uint8_t>(swapped);
    // A sentence end while the state is set ends it too: ". ." leaves it clear.
    t.next[1][b] = keeps_sentence_start(b) ? 1 : 0;
  }
  return t;
}

inline constexpr CaseSwapTables kCaseSwap = make_case_swap_tables();

}  // namespace detail

// The facts about the swap that the fast paths of both directions rely on when they move
// bytes past it without asking it.

// b comes out as it went in and leaves the state as it was, open or not: spaces, CR and LF.
constexpr bool passes_case_swap(int b) {
  const auto& t = detail::kCaseSwap;
  return t.out[0][b] == b && t.out[1][b] == b && t.next[0][b] == 0 && t.next[1][b] == 1;
}
// b closes any sentence start, and comes out as it went in while none is open: letters.
// Only the first of a run of them can change its case.
constexpr bool closes_case_swap(int b) {
  const auto& t = detail::kCaseSwap;
  return t.out[0][b] == b && t.next[0][b] == 0 && t.next[1][b] == 0;
}

constexpr bool every_letter_closes_case_swap() {
  for (int b = 0; b < 256; ++b) {
    if (is_ascii_letter(b) && !closes_case_swap(b)) return false;
  }
  return true;
}

struct CaseSwap {
  bool swapCase = false;

  // Returns b as the other side of the swap sees it; b is a byte value 0..255. Table
  // lookups instead of a chain of comparisons: this runs for every byte of a file. The
  // state is tested first, as it is clear for most bytes: then no lookup waits on the
  // state set by the byte before, and the state is written only at a sentence end.
  int apply(int b) {
    if (!swapCase) [[likely]] {
      if (detail::kCaseSwap.next[0][b] != 0) swapCase = true;
      return b;
    }
    swapCase = detail::kCaseSwap.next[1][b] != 0;
    return detail::kCaseSwap.out[1][b];
  }
};

}  // namespace zok::core
