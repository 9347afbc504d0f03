#include "dictionary/word_lookup.h"

namespace zok {

WordLookup::WordLookup(const Dictionary& dictionary)
    : fsa(dictionary.fsa), word_codes(dictionary.word_codes) {
  // Record 0 is both the entry point and the empty state; without it nothing is found.
  if (fsa.empty()) fsa.push_back({kLastBit, 0});
}

// One step per byte; a transition found behind the front of its state swaps places with
// its predecessor (each record keeps its count, the last bit stays with the position).
template <bool kShorter>
int WordLookup::walk(const std::uint8_t* word, t_code& code, int len) {
  fsa_record* const r = fsa.data();
  std::uint32_t i = 0;
  std::uint32_t h = 0;
  int b = 0;
  std::uint32_t g = 0;
  int j = 0;
  for (; j < len; ++j) {
    const int c = word[j];
    i = target(r[i].transition);
    if (label(r[i].transition) != c) {
      while (!last(r[i].transition) && label(r[++i].transition) != c) {
      }
      if (label(r[i].transition) != c) break;
      fsa_record found = r[i];
      fsa_record before = r[i - 1];
      before.transition |= found.transition & kLastBit;
      found.transition &= ~kLastBit;
      r[i - 1] = found;
      r[i] = before;
      --i;
    }
    h += r[i].count;
    if (kShorter && terminal(r[i].transition)) {
      b = j + 1;
      g = h;
    }
  }
  if (j == len && terminal(r[i].transition)) {
    code = unpack_code(word_codes[h - 1]);
    return len;
  }
  if (kShorter && g != 0) {
    code = unpack_code(word_codes[g - 1]);
    return b;
  }
  return 0;
}

int WordLookup::check_string_exact(const std::uint8_t* word, t_code& code, int len) {
  return walk<false>(word, code, len);
}

int WordLookup::check_string_shorter(const std::uint8_t* word, t_code& code, int len) {
  return walk<true>(word, code, len);
}

}  // namespace zok
