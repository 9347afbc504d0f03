#include "dictionary/dictionary_validation.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "common/byte_tables.h"
#include "common/error.h"
#include "dictionary/code_numbering.h"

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

// What a record that leads to a state needs to know of it, in 12 bytes: the table is
// written once per state, and a fresh page costs more than the pass itself. A 32-bit
// field that overflowed holds its maximum and reads back as kSaturation.
class StateFacts {
 public:
  StateFacts() = default;
  StateFacts(std::uint64_t size, std::uint64_t chars, int depth)
      : size_(narrow(size)), chars_(narrow(chars)), depth_(static_cast<std::uint16_t>(depth)) {}
  std::uint64_t size() const { return widen(size_); }    // words accepted from the state
  std::uint64_t chars() const { return widen(chars_); }  // their bytes, counted from it
  int depth() const { return depth_; }                   // longest word from the state

 private:
  static constexpr std::uint32_t kWide = ~std::uint32_t(0);
  static std::uint32_t narrow(std::uint64_t v) {
    return v < kWide ? static_cast<std::uint32_t>(v) : kWide;
  }
  static std::uint64_t widen(std::uint32_t v) { return v == kWide ? kSaturation : v; }
  std::uint32_t size_;
  std::uint32_t chars_;
  std::uint16_t depth_;
};

// Numbers the states in index order, so that their facts fit a table of one entry per
// state instead of one per record: a bit per record marks the first record of each state,
// and a running count per 64 records turns a state's first record into its number.
class StateNumbers {
 public:
  explicit StateNumbers(ArrayView<fsa_record> fsa)
      : starts_(fsa.size() / 64 + 1), before_(starts_.size()) {
    starts_[0] = 1;  // record 0 is a state of its own: the empty state
    for (std::size_t j = 0; j + 1 < fsa.size(); ++j)
      if (last(fsa[j].transition)) starts_[(j + 1) / 64] |= std::uint64_t(1) << ((j + 1) % 64);
    for (std::size_t w = 1; w < starts_.size(); ++w)
      before_[w] = before_[w - 1] + static_cast<std::uint32_t>(std::popcount(starts_[w - 1]));
    states_ = before_.back() + static_cast<std::uint32_t>(std::popcount(starts_.back()));
  }
  bool starts_state(std::uint32_t j) const { return (starts_[j / 64] >> (j % 64)) & 1; }
  // The number of the state whose first record is j: how many states start before j.
  std::uint32_t of(std::uint32_t j) const {
    const std::uint64_t below = starts_[j / 64] & ((std::uint64_t(1) << (j % 64)) - 1);
    return before_[j / 64] + static_cast<std::uint32_t>(std::popcount(below));
  }
  std::uint32_t states() const { return states_; }

 private:
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> before_;
  std::uint32_t states_ = 0;
};

void check_entry_records(ArrayView<fsa_record> fsa, const StateNumbers& numbers) {
  const std::uint32_t aut_size = static_cast<std::uint32_t>(fsa.size());
  const std::uint32_t record0 = fsa[0].transition;
  const std::uint32_t start_state = target(record0);
  if ((record0 & ~(~0u << kTargetShift)) != kLastBit || fsa[0].count != 0) bad_automaton();
  if (start_state >= aut_size || !numbers.starts_state(start_state)) bad_automaton();
  if (!last(fsa[aut_size - 1].transition)) bad_automaton();
}

// One pass in index order: every target lies below its record, so the facts of a target
// state are complete before any record points at it.
AutomatonSummary check_states(ArrayView<fsa_record> fsa) {
  if (fsa.empty()) bad_automaton();
  const StateNumbers numbers(fsa);
  check_entry_records(fsa, numbers);
  // Not initialised: entry k is written when state k ends, before anything reads it.
  std::unique_ptr<StateFacts[]> facts(new StateFacts[numbers.states()]);
  facts[0] = StateFacts(0, 0, 0);
  std::uint32_t state = 1;   // the number of the state being read
  std::uint32_t first = 1;   // its first record
  std::uint64_t before = 0;  // terminal + size of the earlier transitions of the state
  std::uint64_t chars = 0;
  int depth = 0;
  const std::uint32_t aut_size = static_cast<std::uint32_t>(fsa.size());
  for (std::uint32_t j = 1; j < aut_size; ++j) {
    const std::uint32_t t = fsa[j].transition;
    const std::uint32_t to = target(t);
    // The target must be a whole state stored before this one: no cycles, no overlaps.
    if (label(t) == 0 || to >= first || !numbers.starts_state(to)) bad_automaton();
    if (j != first && label(t) <= label(fsa[j - 1].transition)) bad_automaton();
    const std::uint64_t own = terminal(t) ? 1 : 0;
    if (fsa[j].count != own + before) bad_automaton();
    const StateFacts& next = facts[numbers.of(to)];
    const std::uint64_t words = own + next.size();
    if (words == 0) bad_automaton();  // a transition that leads to no word
    before = saturated(before + words);
    chars = saturated(chars + words + next.chars());
    depth = std::max(depth, std::min(next.depth() + 1, kMaxWordLength + 1));
    if (last(t)) {
      facts[state++] = StateFacts(before, chars, depth);
      first = j + 1;
      before = chars = 0;
      depth = 0;
    }
  }
  const StateFacts& start = facts[numbers.of(target(fsa[0].transition))];
  if (start.depth() > kMaxWordLength || start.size() > kMaxAutSize) bad_automaton();
  return {static_cast<std::uint32_t>(start.size()), start.chars() + start.size(), start.depth()};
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
