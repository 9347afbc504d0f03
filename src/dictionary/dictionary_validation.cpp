#include "dictionary/dictionary_validation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/codeword.h"
#include "common/error.h"
#include "common/zeroed_array.h"
#include "dictionary/code_numbering.h"
#include "dictionary/compiled_layout.h"

namespace zok::core {
namespace {

constexpr const char* kBadAutomaton = "Error in automat file.";

// Far above any real size, low enough that sums of a few of them cannot wrap.
constexpr std::uint64_t kSaturation = std::uint64_t(1) << 40;

bool starts_state(ArrayView<fsa_record> fsa, std::uint32_t index) {
  return index == 0 || last(fsa[index - 1].transition);
}

// The facts of the states met so far, kept at the index of each state's first record: one
// dependent load per record for its target's facts, instead of turning the target into a
// state number first. A bit per record marks the first records of states. Filled in index
// order; a state's entry is read only once the state has ended.
class StateFacts {
 public:
  explicit StateFacts(std::uint32_t aut_size) : starts_(aut_size / 8 + 1, 0), entries_(aut_size) {
    starts_[0] = 1;  // record 0 is a state of its own: the empty state
  }

  // Record j is the first of a state.
  void mark_start(std::uint32_t j) { mark_start_if(j, true); }
  void mark_start_if(std::uint32_t j, bool starts) {
    starts_[j / 8] |= static_cast<std::uint8_t>(static_cast<unsigned>(starts) << (j % 8));
  }
  bool starts_state(std::uint32_t j) const { return (starts_[j / 8] >> (j % 8)) & 1; }

  // Words accepted from the state, their bytes counted from it, and the longest of them.
  // Each field holds its maximum once a value reaches it, read back as kSaturation (or a
  // depth past any word): far above what the start state may hold, so the refusals of a
  // damaged file are those of exact sums.
  struct Entry {
    std::uint64_t size;
    std::uint64_t chars;
    int depth;
  };
  // For the state whose first record is `first`.
  void set(std::uint32_t first, std::uint64_t size, std::uint64_t chars, int depth) {
    entries_[first] = std::min<std::uint64_t>(size, kSizeMax) |
                      std::min<std::uint64_t>(static_cast<std::uint64_t>(depth), kDepthMax)
                          << kSizeBits |
                      std::min<std::uint64_t>(chars, kCharsMax) << (kSizeBits + kDepthBits);
  }
  Entry get(std::uint32_t first) const {
    const std::uint64_t e = entries_[first];
    const std::uint64_t size = e & kSizeMax;
    const std::uint64_t chars = e >> (kSizeBits + kDepthBits);
    return {size == kSizeMax ? kSaturation : size, chars == kCharsMax ? kSaturation : chars,
            static_cast<int>((e >> kSizeBits) & kDepthMax)};
  }
  // The pages of the entries, for a table made after this pass.
  ZeroedArray<std::uint64_t> release() && { return std::move(entries_); }

 private:
  static constexpr int kSizeBits = 26;   // kMaxAutSize is 2^22
  static constexpr int kDepthBits = 9;   // kMaxWordLength is 301
  static constexpr int kCharsBits = 29;  // n_chars is at most 2^28
  static constexpr std::uint64_t kSizeMax = (std::uint64_t(1) << kSizeBits) - 1;
  static constexpr std::uint64_t kDepthMax = (std::uint64_t(1) << kDepthBits) - 1;
  static constexpr std::uint64_t kCharsMax = (std::uint64_t(1) << kCharsBits) - 1;
  static_assert(kSizeBits + kDepthBits + kCharsBits == 64);

  std::vector<std::uint8_t> starts_;
  ZeroedArray<std::uint64_t> entries_;  // at first records; record 0's stays 0
};

// Record 0 leads to the start of a state and the last record ends one; fsa is not empty.
bool entry_records_hold(ArrayView<fsa_record> fsa) {
  const std::uint32_t aut_size = static_cast<std::uint32_t>(fsa.size());
  const std::uint32_t record0 = fsa[0].transition;
  const std::uint32_t start_state = target(record0);
  return (record0 & ~(~0u << kTargetShift)) == kLastBit && fsa[0].count == 0 &&
         start_state < aut_size && starts_state(fsa, start_state) &&
         last(fsa[aut_size - 1].transition);
}

// One pass in index order: every target lies below its record, so the facts of a target
// state are complete before any record points at it.
AutomatonSummary check_states(ArrayView<fsa_record> fsa, ZeroedArray<std::uint64_t>& pages) {
  if (fsa.empty() || !entry_records_hold(fsa)) fail_dictionary(kBadAutomaton);
  const std::uint32_t aut_size = static_cast<std::uint32_t>(fsa.size());
  StateFacts facts(aut_size);
  std::uint32_t first = 1;   // the first record of the state being read
  std::uint64_t before = 0;  // terminal + size of the earlier transitions of the state
  std::uint64_t chars = 0;
  int depth = 0;
  int previousLabel = 0;  // of the state's record before this one; 0 at its first
  facts.mark_start(1);
  for (std::uint32_t j = 1; j < aut_size; ++j) {
    const std::uint32_t t = fsa[j].transition;
    const std::uint32_t to = target(t);
    // Labels rise within a state from 1 up. The target must be a whole state stored
    // before this one: no cycles, no overlaps.
    if (label(t) <= previousLabel || to >= first || !facts.starts_state(to))
      fail_dictionary(kBadAutomaton);
    const std::uint64_t own = terminal(t) ? 1 : 0;
    if (fsa[j].count != own + before) fail_dictionary(kBadAutomaton);
    const StateFacts::Entry next = facts.get(to);
    const std::uint64_t words = own + next.size;
    if (words == 0) fail_dictionary(kBadAutomaton);  // a transition that leads to no word
    // No clamp here: a state has at most 255 records, each adding less than 2^42, and
    // set() clamps each field to its maximum, which is what clamping at each step gives.
    before += words;
    chars += words + next.chars;
    depth = std::max(depth, next.depth + 1);
    // The entry is written at every record and the state's last one stays: where a state
    // ends cannot be foreseen, and a branch on it is mispredicted at most ends.
    facts.set(first, before, chars, depth);
    const bool ends = last(t);
    facts.mark_start_if(j + 1, ends);
    first = ends ? j + 1 : first;
    const std::uint64_t kept = ends ? 0 : ~std::uint64_t{0};
    before &= kept;
    chars &= kept;
    depth = ends ? 0 : depth;
    previousLabel = ends ? 0 : label(t);
  }
  const StateFacts::Entry start = facts.get(target(fsa[0].transition));
  if (start.depth > kMaxWordLength || start.size > kMaxAutSize) fail_dictionary(kBadAutomaton);
  pages = std::move(facts).release();
  return {static_cast<std::uint32_t>(start.size), start.chars + start.size, start.depth};
}

// The codewords of hash numbers 1..words: whole codewords of codeword bytes, a final
// symbol last, below n_strings and no two alike. Code indexes met are marked in a bitmap,
// or, when code_hashes is given, in it with their hash numbers.
void check_word_codes(const Dictionary& dictionary, std::uint32_t words,
                      ZeroedArray<std::uint32_t>* code_hashes, ZeroedArray<std::uint64_t> pages) {
  const std::uint32_t n_strings = static_cast<std::uint32_t>(dictionary.n_strings);
  std::vector<std::uint64_t> used(code_hashes != nullptr ? 0 : n_strings / 64 + 1, 0);
  if (code_hashes != nullptr) *code_hashes = std::move(pages).reuse_as<std::uint32_t>(n_strings);
  for (std::uint32_t h = 0; h < words; ++h) {
    const Codeword code = parse_packed_codeword(dictionary.word_codes[h]);
    if (!code.whole) fail_dictionary(kBadAutomaton);
    const std::uint32_t index = static_cast<std::uint32_t>(code.index);
    if (index >= n_strings) fail_dictionary(kBadAutomaton);
    if (code_hashes != nullptr) {
      std::uint32_t& hash = (*code_hashes)[index];
      if (hash != 0) fail_dictionary(kBadAutomaton);
      hash = h + 1;
    } else {
      std::uint64_t& bits = used[index / 64];
      const std::uint64_t bit = std::uint64_t(1) << (index % 64);
      if ((bits & bit) != 0) fail_dictionary(kBadAutomaton);
      bits |= bit;
    }
  }
}

// The counts against the automaton's summary, for a codeword table of `codes` entries.
bool counts_hold(const Dictionary& dictionary, const AutomatonSummary& summary, std::size_t codes) {
  const std::int64_t n_strings = dictionary.n_strings;
  if (n_strings < 0 || summary.words > n_strings || codes != static_cast<std::size_t>(n_strings))
    return false;
  // A repeated lexicon line is counted again in n_chars but adds no word.
  const std::uint64_t repeated = static_cast<std::uint64_t>(n_strings) - summary.words;
  const std::uint64_t n_chars = static_cast<std::uint64_t>(std::max(dictionary.n_chars, 0));
  return dictionary.n_chars >= 0 && n_chars >= summary.word_chars &&
         n_chars <= summary.word_chars + repeated * (kMaxWordLength + 1);
}

}  // namespace

AutomatonSummary validate_dictionary(const Dictionary& dictionary,
                                     ZeroedArray<std::uint32_t>* code_hashes) {
  ZeroedArray<std::uint64_t> pages;
  const AutomatonSummary summary = check_states(dictionary.fsa, pages);
  if (!counts_hold(dictionary, summary, dictionary.word_codes.size()))
    fail_dictionary(kBadAutomaton);
  check_word_codes(dictionary, summary.words, code_hashes, std::move(pages));
  return summary;
}

bool stamped_counts_hold(const Dictionary& dictionary, const AutomatonSummary& known,
                         std::size_t codes) {
  return !dictionary.fsa.empty() && entry_records_hold(dictionary.fsa) &&
         known.depth <= kMaxWordLength && known.words <= kMaxAutSize &&
         counts_hold(dictionary, known, codes);
}

AutomatonSummary validate_stamped_dictionary(const Dictionary& dictionary,
                                             const AutomatonSummary& known,
                                             ZeroedArray<std::uint32_t>* code_hashes) {
  if (!stamped_counts_hold(dictionary, known, dictionary.word_codes.size()))
    fail_dictionary(kBadAutomaton);
  if (code_hashes != nullptr) {
    CodeHashes table(static_cast<std::uint32_t>(dictionary.n_strings), known.words);
    table.add(dictionary.word_codes.data(), dictionary.word_codes.size());
    *code_hashes = std::move(table).take();
  }
  return known;
}

static_assert(kMaxCompiledStrings < PackedIndex::kNotWhole);

CodeHashes::CodeHashes(std::uint32_t n_strings, std::uint32_t words, const CodeIndexSet* held)
    : held_(held),
      table_(held != nullptr ? held->count() : n_strings),
      n_strings_(n_strings),
      words_(std::min(words, n_strings)) {}

// A codeword that is not whole lies beyond every n_strings, so one comparison asks both;
// an unsound code is stored at 0, never outside the table, and the table is refused.
void CodeHashes::add(const std::uint32_t* codes, std::size_t count) {
  const std::uint64_t first = next_;
  next_ += count;
  const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(words_, next_));
  // In locals: the stores into the table could otherwise be the members' own bytes.
  std::uint32_t* const table = table_.data();
  const std::uint32_t n_strings = n_strings_;
  unsigned sound = sound_;
  const std::uint32_t start = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, end));
  if (held_ == nullptr) {
    for (std::uint32_t h = start; h < end; ++h) {
      const std::uint32_t index = kPackedIndex(codes[h - first]);
      sound &= static_cast<unsigned>(index < n_strings);
      table[sound != 0 ? index : 0] = h + 1;
    }
  } else {
    // Few indexes held: a store is rare, and its branch taken as rarely.
    const std::uint64_t* const bits = held_->bits();
    for (std::uint32_t h = start; h < end; ++h) {
      const std::uint32_t index = kPackedIndex(codes[h - first]);
      sound &= static_cast<unsigned>(index < n_strings);
      if (CodeIndexSet::holds(bits, index)) [[unlikely]]
        table[held_->rank(index)] = h + 1;
    }
  }
  sound_ = sound;
}

ZeroedArray<std::uint32_t> CodeHashes::take() && {
  if (sound_ == 0 || next_ < words_) fail_dictionary(kBadAutomaton);
  return std::move(table_);
}

}  // namespace zok::core
