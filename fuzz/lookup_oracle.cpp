#include "lookup_oracle.h"

namespace zok::core {

LookupOracle::LookupOracle(const Dictionary& dictionary)
    : fsa(dictionary.fsa.data(), dictionary.fsa.data() + dictionary.fsa.size()),
      word_codes(dictionary.word_codes) {
  // Record 0 is both the entry point and the empty state; without it nothing is found.
  if (fsa.empty()) fsa.push_back({kLastBit, 0});
}

namespace {
// The record labelled c in the state whose front record p (transition word t) is not
// labelled c, or nullptr if the state has none.
fsa_record* find_behind_front(fsa_record* p, std::uint32_t t, std::uint8_t c) {
  do {
    if ((t & kLastBit) != 0) return nullptr;
    t = (++p)->transition;
  } while (static_cast<std::uint8_t>(t) != c);
  return p;
}

// Swaps a record found behind the front of its state with its predecessor (each record
// keeps its count, the last bit stays with the position) and returns the transition word
// now in front of it.
std::uint32_t transpose(fsa_record* found) {
  fsa_record* const before = found - 1;
  const std::uint32_t foundTransition = found->transition;
  const std::uint32_t foundCount = found->count;
  found->transition = before->transition | (foundTransition & kLastBit);
  found->count = before->count;
  const std::uint32_t t = foundTransition & ~kLastBit;
  before->transition = t;
  before->count = foundCount;
  return t;
}
}  // namespace

// One step per byte; a transition found behind the front of its state swaps places with
// its predecessor. t is the transition word of the current record p.
template <bool kShorter>
int LookupOracle::walk(const std::uint8_t* word, t_code& code, int len) {
  fsa_record* const r = fsa.data();
  fsa_record* p = r;
  std::uint32_t t = p->transition;
  std::uint32_t h = 0;
  int b = 0;
  std::uint32_t g = 0;
  const auto beginning = [&]() {
    if (kShorter && g != 0) {
      code = unpack_code(word_codes[g - 1]);
      return b;
    }
    return 0;
  };
  for (int j = 0; j < len; ++j) {
    const std::uint8_t c = word[j];
    p = r + target(t);
    t = p->transition;
    if (static_cast<std::uint8_t>(t) != c) {
      fsa_record* const found = find_behind_front(p, t, c);
      if (found == nullptr) return beginning();
      t = transpose(found);
      p = found - 1;
    }
    h += p->count;
    if (kShorter && terminal(t)) {
      b = j + 1;
      g = h;
    }
  }
  if (terminal(t)) {
    code = unpack_code(word_codes[h - 1]);
    return len;
  }
  return beginning();
}

int LookupOracle::check_string_exact(const std::uint8_t* word, t_code& code, int len) {
  return walk<false>(word, code, len);
}

int LookupOracle::check_string_shorter(const std::uint8_t* word, t_code& code, int len) {
  return walk<true>(word, code, len);
}

}  // namespace zok::core
