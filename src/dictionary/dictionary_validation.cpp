#include "dictionary/dictionary_validation.h"

#include <algorithm>
#include <vector>

#include "common/byte_tables.h"
#include "common/error.h"
#include "dictionary/code_numbering.h"
#include "dictionary/lexicon_reader.h"

namespace zok {
namespace {

[[noreturn]] void bad_automaton() {
  fail_dictionary("Error in automat file.");
}

// Far above any real size, low enough that sums of a few of them cannot wrap.
constexpr std::uint64_t kSaturation = std::uint64_t(1) << 40;

std::uint64_t saturated(std::uint64_t v) {
  return std::min(v, kSaturation);
}

bool starts_state(const std::vector<fsa_record>& fsa, std::uint32_t index) {
  return index == 0 || last(fsa[index - 1].transition);
}

struct StateFacts {
  std::uint64_t size = 0;   // words accepted from the state
  std::uint64_t chars = 0;  // total bytes of those words, counted from the state
  int depth = 0;            // longest word from the state
};

// One pass in index order: every target lies below its record, so the facts of a target
// state are complete before any record points at it.
AutomatonSummary check_states(const std::vector<fsa_record>& fsa) {
  const std::uint32_t aut_size = static_cast<std::uint32_t>(fsa.size());
  if (aut_size == 0) bad_automaton();
  const std::uint32_t record0 = fsa[0].transition;
  const std::uint32_t start_state = target(record0);
  if ((record0 & ~(~0u << kTargetShift)) != kLastBit || fsa[0].count != 0) bad_automaton();
  if (start_state >= aut_size || !starts_state(fsa, start_state)) bad_automaton();
  if (!last(fsa[aut_size - 1].transition)) bad_automaton();

  std::vector<StateFacts> facts(aut_size);  // indexed by a state's first record
  StateFacts running;
  std::uint32_t first = 1;
  std::uint64_t before = 0;  // terminal + size of the earlier transitions of the state
  for (std::uint32_t j = 1; j < aut_size; ++j) {
    const std::uint32_t t = fsa[j].transition;
    const std::uint32_t to = target(t);
    // The target must be a whole state stored before this one: no cycles, no overlaps.
    if (label(t) == 0 || to >= first || !starts_state(fsa, to)) bad_automaton();
    if (j != first && label(t) <= label(fsa[j - 1].transition)) bad_automaton();
    const std::uint64_t own = terminal(t) ? 1 : 0;
    if (fsa[j].count != own + before) bad_automaton();
    const StateFacts& next = facts[to];
    const std::uint64_t words = own + next.size;
    if (words == 0) bad_automaton();  // a transition that leads to no word
    before = saturated(before + words);
    running.size = before;
    running.chars = saturated(running.chars + words + next.chars);
    running.depth = std::max(running.depth, next.depth + 1);
    if (last(t)) {
      facts[first] = running;
      running = StateFacts{};
      first = j + 1;
      before = 0;
    }
  }
  const StateFacts& start = facts[start_state];
  if (start.depth > kMaxWordLength || start.size > kMaxAutSize) bad_automaton();
  return {static_cast<std::uint32_t>(start.size), start.chars + start.size, start.depth};
}

void check_word_codes(const Dictionary& dictionary, std::uint32_t words) {
  const auto& addSymbols = byte_tables(true).addSymbols;
  std::vector<bool> used(static_cast<std::size_t>(dictionary.n_strings), false);
  for (std::uint32_t h = 0; h < words; ++h) {
    const t_code code = unpack_code(dictionary.word_codes[h]);
    const int length = codeword_length(code);
    for (int b = 0; b < length; ++b)
      if (addSymbols[code.bytes[b]] == 0) bad_automaton();
    if (length == 3 && code.bytes[2] >= kFirstPrefixByte) bad_automaton();
    const int index = code_index_from_bytes(code.bytes);
    if (index >= dictionary.n_strings || used[static_cast<std::size_t>(index)]) bad_automaton();
    used[static_cast<std::size_t>(index)] = true;
  }
}

}  // namespace

AutomatonSummary validate_dictionary(const Dictionary& dictionary) {
  const AutomatonSummary summary = check_states(dictionary.fsa);
  const std::int64_t n_strings = dictionary.n_strings;
  if (n_strings < 0 || summary.words > n_strings ||
      dictionary.word_codes.size() != static_cast<std::size_t>(n_strings))
    bad_automaton();
  // A repeated lexicon line is counted again in n_chars but adds no word.
  const std::uint64_t repeated = static_cast<std::uint64_t>(n_strings) - summary.words;
  const std::uint64_t n_chars = static_cast<std::uint64_t>(std::max(dictionary.n_chars, 0));
  if (dictionary.n_chars < 0 || n_chars < summary.word_chars ||
      n_chars > summary.word_chars + repeated * (kMaxWordLength + 1))
    bad_automaton();
  check_word_codes(dictionary, summary.words);
  return summary;
}

}  // namespace zok
