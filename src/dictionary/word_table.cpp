#include "dictionary/word_table.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/free_list.h"
#include "common/letters.h"
#include "dictionary/code_numbering.h"
#include "dictionary/dictionary_validation.h"

namespace zok::core {

struct WordTable::Spares {
  FreeList<std::unique_ptr<WordCache>> caches;
};

WordTable::WordTable() : spares(std::make_unique<Spares>()) {}
WordTable::~WordTable() = default;
WordTable::WordTable(WordTable&&) noexcept = default;
WordTable& WordTable::operator=(WordTable&&) noexcept = default;

WordTable::WordTable(const Dictionary& dictionary)
    : dictionary(dictionary), spares(std::make_unique<Spares>()) {
  if (dictionary.validated) {
    // Validation has found the codes of hash numbers 1..D valid, below n_strings and
    // distinct; the pass that a load under a record makes is all that is left to do.
    CodeHashes codes(static_cast<std::uint32_t>(std::max(dictionary.n_strings, 0)),
                     dictionary.validated->words);
    codes.add(dictionary.word_codes.data(), dictionary.word_codes.size());
    hash_of = std::move(codes).take();
    wordCount = static_cast<std::int32_t>(dictionary.validated->words);
  } else {
    wordCount = static_cast<std::int32_t>(validate_dictionary(dictionary, &hash_of).words);
  }
}

WordTable::WordTable(const Dictionary& dictionary, ZeroedArray<std::uint32_t> code_hashes,
                     std::shared_ptr<const CodeIndexSet> held)
    : dictionary(dictionary),
      hash_of(std::move(code_hashes)),
      held(std::move(held)),
      wordCount(static_cast<std::int32_t>(dictionary.validated->words)),
      spares(std::make_unique<Spares>()) {}

WordTable::LentCache::LentCache(const WordTable* table, std::unique_ptr<WordCache> cache)
    : table_(table), cache_(std::move(cache)) {}

WordTable::LentCache& WordTable::LentCache::operator=(LentCache&& other) noexcept {
  std::swap(table_, other.table_);
  std::swap(cache_, other.cache_);
  return *this;
}

// Given back to the table it was lent from; a table with no room for it frees it.
WordTable::LentCache::~LentCache() {
  if (!cache_ || !table_->spares) return;
  try {
    table_->spares->caches.give(std::move(cache_));
  } catch (...) {
  }
}

WordTable::LentCache WordTable::lend_cache() const {
  std::unique_ptr<WordCache> cache =
      spares->caches.take([this] { return std::make_unique<WordCache>(*this); });
  // The table may have moved since the cache was made.
  cache->table = this;
  return LentCache(this, std::move(cache));
}

// The word with hash number h is the one with h - 1 words before it in automaton order.
// A record's count, less its terminal bit, is the number of words its state accepts
// through the records before it; so at each state the walk takes the last record with no
// more words before it than are still to be skipped. Validation guarantees that these
// numbers rise within a state, that every record leads to a word and that no path is
// longer than kMaxWordLength.
int WordTable::spell(std::int64_t index, std::uint8_t* out) const {
  // Only indexes below the number of words are valid: past it lie the codes of repeated
  // lexicon lines, which an earlier build kept and which no file may use.
  if (index < 0 || index >= codes() || index >= wordCount) return 0;
  const std::uint32_t h = hash_number(static_cast<std::uint32_t>(index));
  if (h == 0) return 0;
  const ArrayView<fsa_record>& fsa = dictionary.fsa;
  const auto words_before = [&](std::uint32_t r) {
    return fsa[r].count - (terminal(fsa[r].transition) ? 1 : 0);
  };
  std::uint32_t skip = h - 1;
  std::uint32_t r = target(fsa[0].transition);
  for (int length = 0;;) {
    while (!last(fsa[r].transition) && words_before(r + 1) <= skip) ++r;
    const std::uint32_t t = fsa[r].transition;
    skip -= words_before(r);
    out[length++] = static_cast<std::uint8_t>(label(t));
    if (terminal(t)) {
      if (skip == 0) return length;
      --skip;
    }
    r = target(t);
  }
}

std::uint32_t WordTable::hash_number(std::uint32_t index) const {
  if (!held) return hash_of[index];
  // The set holds every index that the input's codewords can stand for, so no other is
  // asked for; were one, it would be given no word, and the file refused, never a wrong
  // word.
  return held->holds(index) ? hash_of[held->rank(index)] : 0;
}

std::string WordTable::word(std::int64_t index) const {
  std::uint8_t bytes[kMaxWordLength];
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(spell(index, bytes)));
}

WordCache::WordCache(const WordTable& table, bool written)
    : table(&table),
      slots(std::max<std::uint64_t>(static_cast<std::uint64_t>(table.codes()), kCodeSpace)),
      entries(static_cast<std::uint64_t*>(std::calloc(slots, sizeof(std::uint64_t)))),
      arena(kReadPast, 0) {
  if (!entries) throw std::bad_alloc();
  // One store a page is enough; volatile, since the zeros are already there.
  volatile std::uint64_t* const e = entries.get();
  constexpr std::uint64_t kPerPage = 4096 / sizeof(std::uint64_t);
  for (std::uint64_t i = 0; written && i < slots; i += kPerPage) e[i] = 0;
}

std::uint64_t WordCache::spellOnce(std::int64_t index) {
  arena.resize(arenaUsed + kMaxWordLength + kReadPast);
  std::uint8_t* word = arena.data() + arenaUsed;
  const int length = table->spell(index, word);
  if (length == 0) return kNoWord;
  const bool lowerOnly =
      std::all_of(word, word + length, [](std::uint8_t b) { return is_lower(b); });
  const std::uint64_t entry = static_cast<std::uint64_t>(arenaUsed) << kOffsetShift |
                              static_cast<std::uint64_t>(length) | (lowerOnly ? kLowerOnly : 0);
  arenaUsed += static_cast<std::size_t>(length);
  // What lies past the words is read by over-long copies and never written out.
  arena.resize(arenaUsed + kReadPast);
  entries.get()[index] = entry;
  return entry;
}

}  // namespace zok::core
