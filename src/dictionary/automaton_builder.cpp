#include "dictionary/automaton_builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/error.h"
#include "dictionary/dictionary.h"

namespace zok::core {

AutomatonBuilder::AutomatonBuilder()
    : automat(new std::uint32_t[kMaxAutSize]),
      hash_table(new ht_entry*[kBuckets]),
      larval_state(new std::uint32_t[kDepths][256]) {
  prepare_tables();
}

AutomatonBuilder::~AutomatonBuilder() = default;

void AutomatonBuilder::prepare_tables() {
  std::fill_n(hash_table.get(), kBuckets, nullptr);
  ht_elem.clear();
  // Marks the current chunk as full, so the first new_entry allocates one.
  ht_next_elem = kChunkEntries;
  aut_size = 0;
  start_state = 0;
  n_strings = 0;
  n_chars = 0;
  std::fill(std::begin(l_state_len), std::end(l_state_len), 0);
  prev_word[0] = 0;
  k = 0;
}

std::uint32_t AutomatonBuilder::hash_state(const std::uint32_t* t, int n) {
  std::uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += t[i];
  // The shift leaves 19 bits, so the table needs 524288 buckets.
  return (sum * 324027u) >> 13;
}

AutomatonBuilder::ht_entry* AutomatonBuilder::new_entry() {
  if (ht_next_elem == kChunkEntries) {
    // A failed allocation is std::bad_alloc, reported where the run or the call began.
    ht_elem.push_back(std::unique_ptr<ht_entry[]>(new ht_entry[kChunkEntries]));
    ht_next_elem = 0;
  }
  return &ht_elem.back()[ht_next_elem++];
}

std::uint32_t AutomatonBuilder::make_state(std::uint32_t* t, int n) {
  if (n == 0) {
    // A state without transitions still needs one word to carry kLastBit.
    t[0] = 0;
    n = 1;
  }
  t[n - 1] |= kLastBit;
  const std::uint32_t bucket = hash_state(t, n);
  const std::size_t bytes = sizeof(std::uint32_t) * static_cast<std::size_t>(n);
  for (const ht_entry* e = hash_table[bucket]; e != nullptr; e = e->next) {
    if (e->len == static_cast<std::uint32_t>(n) && std::memcmp(&automat[e->first], t, bytes) == 0)
      return e->first;
  }
  if (aut_size + static_cast<std::uint32_t>(n) > kAutSizeLimit)
    fail_dictionary("The automaton grew too large.");
  std::memcpy(&automat[aut_size], t, bytes);
  ht_entry* e = new_entry();
  *e = {aut_size, static_cast<std::uint32_t>(n), hash_table[bucket]};
  hash_table[bucket] = e;
  const std::uint32_t first = aut_size;
  aut_size += static_cast<std::uint32_t>(n);
  return first;
}

// Closes the state at depth k and hangs it, as a transition, on the state above it.
void AutomatonBuilder::finish_depth() {
  const std::uint32_t s = make_state(larval_state[k], l_state_len[k]);
  --k;
  std::uint32_t word = prev_word[k] | (s << kTargetShift);
  // After the decrement, k + 1 is the depth just closed.
  if (is_terminal[k + 1]) word |= kTerminalBit;
  larval_state[k][l_state_len[k]++] = word;
}

void AutomatonBuilder::add_word(const std::uint8_t* w, int L) {
  if (L > kMaxWordLength) fail_dictionary("Lexicon string too long.");
  ++n_strings;
  n_chars += L + 1;
  int p = 0;
  while (p < L && w[p] == prev_word[p] && prev_word[p] != 0) ++p;
  // Equal to the previous word only if the previous one ends here too.
  const std::uint8_t next = p < L ? w[p] : 0;
  // A word repeated passes with both sides 0 and adds no state; a prefix after its longer word,
  // "ca" after "cat", fails as 0 < 't'.
  if (next < prev_word[p]) fail_dictionary("Strings in the lexicon file are unsorted.");
  while (k > p) finish_depth();
  // For "cat" after "car", p is 2: depth 3 was closed above and is opened again here under 't'.
  while (k < L) {
    prev_word[k] = w[k];
    ++k;
    is_terminal[k] = false;
    l_state_len[k] = 0;
  }
  prev_word[L] = 0;
  is_terminal[L] = true;
}

void AutomatonBuilder::finish() {
  while (k > 0) finish_depth();
  start_state = make_state(larval_state[0], l_state_len[0]);
}

void AutomatonBuilder::make_automat(std::FILE* lex_file) {
  prepare_tables();
  LexiconReader reader(lex_file, false, -1);
  for (int len = reader.next_word(); len != 0; len = reader.next_word())
    add_word(reader.word(), len);
  finish();
}

}  // namespace zok::core
