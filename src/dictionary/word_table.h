// The decoder's word table: from a code index to its dictionary word. The table itself is
// read-only and may serve any number of decoders; each decoding run spells the words it
// meets into a WordCache of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_tables.h"
#include "common/zeroed_array.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary.h"

namespace zok::core {

class WordCache;

class WordTable {
 public:
  WordTable();
  ~WordTable();
  WordTable(WordTable&&) noexcept;
  WordTable& operator=(WordTable&&) noexcept;
  // One pass over the codeword table, code index to hash number. The dictionary is
  // validated first unless loading did it; a damaged one is refused with "Error in
  // automat file.".
  explicit WordTable(const Dictionary& dictionary);
  // From a dictionary that loading validated and the code_hashes that loading made, for
  // the indexes held when it was made for them (they are then all a decoding run may ask).
  WordTable(const Dictionary& dictionary, ZeroedArray<std::uint32_t> code_hashes,
            std::shared_ptr<const CodeIndexSet> held = nullptr);

  // Number of words in the table.
  std::int32_t n_strings() const { return wordCount; }
  // Number of code indexes, some of which may hold no word.
  std::int64_t codes() const { return std::max<std::int64_t>(dictionary.n_strings, 0); }
  // Writes the word of a code index to `out`, which has room for kMaxWordLength bytes, and
  // returns its length; 0 when no word holds that index.
  int spell(std::int64_t index, std::uint8_t* out) const;
  // The word of a code index; empty when no word holds that index.
  std::string word(std::int64_t index) const;

  // A word cache for one decoding run, given back to the table when the run is done and
  // lent to the next: runs one after another on the same table (many small files) find the
  // words met before already spelled, and no new entries to clear. Safe from any number of
  // threads; each run holds its cache alone.
  class LentCache {
   public:
    LentCache() = default;
    LentCache(LentCache&& other) noexcept = default;
    LentCache& operator=(LentCache&& other) noexcept;
    ~LentCache();
    WordCache* get() const { return cache_.get(); }

   private:
    friend class WordTable;
    LentCache(const WordTable* table, std::unique_ptr<WordCache> cache);
    const WordTable* table_ = nullptr;
    std::unique_ptr<WordCache> cache_;
  };
  LentCache lend_cache() const;

 private:
  struct Spares;
  std::uint32_t hash_number(std::uint32_t index) const;
  Dictionary dictionary;
  ZeroedArray<std::uint32_t> hash_of;  // code index (or its rank in held) -> hash number, 0 if none
  std::shared_ptr<const CodeIndexSet> held;
  std::int32_t wordCount = 0;
  std::unique_ptr<Spares> spares;  // the caches given back
};

// The words of one decoding run, each spelled from the table the first time its code
// index comes up and kept for copying: a run of a small file pays only for the words it
// holds, and a large one spells each word once.
class WordCache {
 public:
  // written: its table of entries is written through once when made. A cache that spells
  // most words (a worker's, on one segment after another) then takes no page fault per
  // page first read, then written: with threads running, each of those costs a flush of
  // every thread's address translations.
  explicit WordCache(const WordTable& table, bool written = false);
  WordCache(const WordCache&) = delete;
  WordCache& operator=(const WordCache&) = delete;

  // A word as the token decoder copies it: `bytes` may be read 32 bytes past the word.
  struct Word {
    const std::uint8_t* bytes;
    std::uint32_t length;  // 0: no word holds the code index
    bool lowerOnly;        // every byte is 'a'..'z'
  };
  // What find() reads, for a loop that holds it in registers; find() renews it whenever
  // it spells a word.
  struct View {
    const std::uint64_t* entries;
    const std::uint8_t* arena;
  };
  View view() const { return {entries.get(), arena.data()}; }
  // index: 0 up to kCodeSpace, as every codeword's is. The cache has an entry for each, so
  // the index is not compared with the table's count: one past it is spelled once, as no
  // word.
  Word find(View& v, std::int64_t index) {
    std::uint64_t entry = v.entries[index];
    if (entry == 0) [[unlikely]] {
      entry = spellOnce(index);
      v = view();
    }
    return {v.arena + (entry >> kOffsetShift), static_cast<std::uint16_t>(entry),
            (entry & kLowerOnly) != 0};
  }
  Word find(std::int64_t index) {
    View v = view();
    return find(v, index);
  }

  static constexpr std::size_t kReadPast = 32;

 private:
  // An entry packs the word's length (bits 0-15), kLowerOnly and the word's offset in the
  // arena (from bit 32), each taken out by one operation; 0 stands for a word not spelled
  // yet, kNoWord for a code index that no word holds.
  static constexpr std::uint64_t kLowerOnly = std::uint64_t(1) << 16;
  static constexpr int kOffsetShift = 32;
  static constexpr std::uint64_t kNoWord = std::uint64_t(1) << 31;  // length 0
  std::uint64_t spellOnce(std::int64_t index);

  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  friend class WordTable;  // points a lent cache at the table that lends it
  const WordTable* table;
  const std::uint64_t slots;  // an entry for every code index
  // calloc: the pages of entries that a run never looks at are never touched.
  std::unique_ptr<std::uint64_t, Free> entries;
  std::vector<std::uint8_t> arena;  // the words met, then kReadPast bytes of padding
  std::size_t arenaUsed = 0;
};

}  // namespace zok::core
