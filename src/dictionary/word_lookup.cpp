#include "dictionary/word_lookup.h"

namespace zok {

WordLookup::WordLookup(const Dictionary& dictionary)
    : fsa(dictionary.fsa.begin(), dictionary.fsa.end()), word_codes(dictionary.word_codes) {
  // Record 0 is both the entry point and the empty state; without it nothing is found.
  if (fsa.empty()) fsa.push_back({kLastBit, 0});
  index_first_states();
}

// An index stays exact only while no walk but the indexed steps reaches the state's
// records: the state must be entered through a single transition and overlap no other
// state, as in every automaton that passed validation; any other state keeps the scan.
bool WordLookup::add_index(std::uint32_t state, const std::vector<std::uint32_t>& incoming) {
  const std::uint32_t size = static_cast<std::uint32_t>(fsa.size());
  if (state == 0 || state >= size || !last(fsa[state - 1].transition)) return false;
  std::uint32_t end = state;
  std::uint32_t entries = incoming[state];
  while (!last(fsa[end].transition)) {
    if (++end == size || end - state >= 255) return false;
    entries += incoming[end];
  }
  if (entries != 1) return false;
  StateIndex& index = indexes.emplace_back();
  index.first = state;
  // Filled backwards so that a repeated label keeps the record the scan would find first.
  for (std::uint32_t i = end + 1; i-- > state;)
    index.offset[label(fsa[i].transition)] = static_cast<std::uint8_t>(i - state + 1);
  return true;
}

void WordLookup::index_first_states() {
  std::vector<std::uint32_t> incoming(fsa.size(), 0);
  for (const fsa_record& record : fsa) {
    const std::uint32_t to = target(record.transition);
    if (to < incoming.size()) ++incoming[to];
  }
  const std::uint32_t start = target(fsa[0].transition);
  if (!add_index(start, incoming)) return;
  std::array<bool, 256> seen{};  // a repeated label is walked through its first record
  for (std::uint32_t i = start;; ++i) {
    const std::uint32_t t = fsa[i].transition;
    if (!seen[label(t)] && add_index(target(t), incoming))
      after_first[label(t)] = static_cast<std::uint8_t>(indexes.size() - 1);
    seen[label(t)] = true;
    if (last(t)) break;
  }
}

namespace {
// The record labelled c in the state whose front record p (transition word t) is not
// labelled c, or nullptr if the state has none. Only the transition words are loaded.
inline fsa_record* find_behind_front(fsa_record* p, std::uint32_t t, std::uint8_t c) {
  do {
    if ((t & kLastBit) != 0) return nullptr;
    t = (++p)->transition;
  } while (static_cast<std::uint8_t>(t) != c);
  return p;
}

// Swaps a record found behind the front of its state with its predecessor (each record
// keeps its count, the last bit stays with the position) and returns the transition word
// now in front of it.
inline std::uint32_t transpose(fsa_record* found) {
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

// Finds the record labelled c in an indexed state, transposes it as the scan would and
// copies it, as it then stands, into `taken`; false if the state has none. The swap
// changes the offsets of the two labels involved and no other.
bool WordLookup::indexed_step(fsa_record* r, StateIndex& index, std::uint8_t c, fsa_record& taken) {
  const unsigned offset = index.offset[c];
  if (offset == 0) return false;
  fsa_record* const found = r + index.first + offset - 1;
  taken = *found;
  if (offset > 1) {
    const std::uint8_t moved = static_cast<std::uint8_t>(found[-1].transition);
    taken.transition = transpose(found);
    index.offset[c] = static_cast<std::uint8_t>(offset - 1);
    if (index.offset[moved] == offset - 1) index.offset[moved] = static_cast<std::uint8_t>(offset);
  }
  return true;
}

// One step per byte; a transition found behind the front of its state swaps places with
// its predecessor. t is the transition word of the current record p, kept in a register
// so that each step loads the record it moves to once.
template <bool kShorter>
int WordLookup::walk(const std::uint8_t* word, t_code& code, int len) {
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
  int j = 0;
  const auto take = [&](const fsa_record& taken) {
    t = taken.transition;
    h += taken.count;
    ++j;
    if (kShorter && terminal(t)) {
      b = j;
      g = h;
    }
  };
  if (!indexes.empty() && len > 0) {
    fsa_record taken;
    if (!indexed_step(r, indexes[0], word[0], taken)) return 0;
    take(taken);
    const std::uint8_t next = after_first[word[0]];
    if (next != 0 && len > 1) {
      if (!indexed_step(r, indexes[next], word[1], taken)) return beginning();
      take(taken);
    }
  }
  for (; j < len; ++j) {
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

int WordLookup::check_string_exact(const std::uint8_t* word, t_code& code, int len) {
  return walk<false>(word, code, len);
}

int WordLookup::check_string_shorter(const std::uint8_t* word, t_code& code, int len) {
  return walk<true>(word, code, len);
}

}  // namespace zok
