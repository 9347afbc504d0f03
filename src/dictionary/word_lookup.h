// Word lookup for the encoder: the codeword of a word, or of its longest beginning that is
// a dictionary word, from the shared automaton, with a cache of the words met so far in
// front of the walk so that the frequent words of a text are found by one hash probe.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dictionary/code_numbering.h"
#include "dictionary/dictionary.h"

namespace zok::core {

class WordLookup {
 public:
  // Reads the dictionary, never changes it: one Dictionary may serve many lookups.
  explicit WordLookup(const Dictionary& dictionary);
  // The dictionary looked in, for lookups of other threads with caches of their own.
  const Dictionary& shared_dictionary() const { return dictionary; }
  // The cache at its largest and its pages written now, for a lookup that will see many
  // words: no page faults, no growing, while it runs.
  void prepare_whole_cache();
  ~WordLookup();
  WordLookup(const WordLookup&) = delete;
  WordLookup& operator=(const WordLookup&) = delete;

  // What a word leads to: `length` letters of it, all of them when the word is in the
  // dictionary, else its longest dictionary beginning (0 for none), stand for the codeword
  // `code` (packed as in word_codes, first byte lowest).
  struct Found {
    int length = 0;
    std::uint32_t code = 0;
    int codeLength = 0;  // bytes of the codeword, 1 to 3 (0 with length 0)
  };

  // The longest beginning of the word that is a dictionary word, the whole word included.
  // The kReadAhead bytes from `word` on must be readable, whatever those past the word
  // hold; len >= 1.
  static constexpr int kReadAhead = 16;
  Found find_padded(const std::uint8_t* word, int len) { return find<false>(word, len); }
  // The same for a word of ASCII letters in any case, looked up in lower case.
  Found find_letters(const std::uint8_t* letters, int len) { return find<true>(letters, len); }

 private:
  // Words up to this length are cached, keyed by their bytes zero-padded to two words
  // (no word holds a NUL, so the padding tells the length too): nearly every word of a
  // text has at most 16 letters.
  static constexpr int kCachedLength = kReadAhead;
  struct Key {
    std::uint64_t w[2];
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;  // all zero: empty
    std::uint32_t code;
    std::uint16_t length;
    std::uint16_t codeLength;
    std::uint64_t unused;  // two entries to a cache line
    Found found() const { return {length, code, codeLength}; }
  };
  // Two entries share a cache line; a hit in the second swaps them, so the entry used last
  // is probed first and the other one is replaced on a miss.
  struct alignas(64) Set {
    Entry way[2];
  };
  // The cache starts at 256 sets (16 KiB) and grows fourfold each time it has had as many
  // misses as it has sets, up to 16,384 sets (1 MiB: most of a text's words; on 20 MB of
  // man pages a third fewer walks than half as many sets, in 3 % less time). A small file
  // thus touches a few pages instead of a page fault for nearly every word.
  static constexpr int kFirstSetBits = 8;
  static constexpr int kMaxSetBits = 14;

  template <bool kFoldCase>
  static Key key_of(const std::uint8_t* word, int len);
  std::uint32_t set_of(const Key& key) const {
    const std::uint64_t mixed = key.w[0] ^ std::rotl(key.w[1], 29);
    return static_cast<std::uint32_t>((mixed * 0x9E3779B97F4A7C15ull) >> (64 - setBits));
  }
  void allocate_sets(int bits);
  void grow();
  template <bool kFoldCase>
  Found find(const std::uint8_t* word, int len);
  template <bool kFoldCase>
  Found find_uncached(const std::uint8_t* word, int len);
  template <bool kFoldCase>
  Found fill(Set& set, const Key& key, const std::uint8_t* word, int len);
  template <bool kFoldCase>
  Found walk(const std::uint8_t* word, int len) const;

  struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
  };

  const Dictionary& dictionary;
  // Allocated at the first lookup, zeroed by calloc, whose large blocks are fresh pages
  // that the system zeroes as they are first touched: a run on a small file touches few.
  std::unique_ptr<void, FreeMemory> memory;
  Set* sets = nullptr;  // memory aligned to a cache line
  int setBits = 0;
  std::uint32_t misses = 0;  // since the cache was last made
};

// Loads the word's bytes as two little-endian words and clears those past its end: a
// shift keeps the low 8 * len bits of the first word (len >= 1), and of the second the
// bits of the letters past the eighth. Setting bit 5 of a letter gives its lower case.
template <bool kFoldCase>
inline WordLookup::Key WordLookup::key_of(const std::uint8_t* word, int len) {
  Key key;
  std::memcpy(key.w, word, sizeof key.w);
  if (kFoldCase) {
    key.w[0] |= 0x2020202020202020ull;
    key.w[1] |= 0x2020202020202020ull;
  }
  const int inFirst = len < 8 ? len : 8;
  const int inSecond = len - inFirst;  // 0 to 8
  key.w[0] &= ~0ull >> (64 - 8 * inFirst);
  // No shift by 64 for an empty second word: its mask is cleared instead.
  key.w[1] &= (~0ull >> ((64 - 8 * inSecond) & 63)) & (0 - std::uint64_t{inSecond != 0});
  return key;
}

template <bool kFoldCase>
inline WordLookup::Found WordLookup::find(const std::uint8_t* word, int len) {
  if (len > kCachedLength || !sets) [[unlikely]]
    return find_uncached<kFoldCase>(word, len);
  const Key key = key_of<kFoldCase>(word, len);
  Set& set = sets[set_of(key)];
  if (set.way[0].key == key) return set.way[0].found();
  if (set.way[1].key == key) {
    const Entry hit = set.way[1];
    set.way[1] = set.way[0];
    set.way[0] = hit;
    return hit.found();
  }
  return fill<kFoldCase>(set, key, word, len);
}

}  // namespace zok::core
