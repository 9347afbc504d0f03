// Builds the minimal acyclic automaton of a sorted word list in one pass: the states on
// the path of the last word stay open, and each finished state is shared with an equal
// one through the register of states, or appended to the transition array.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/lexicon_reader.h"

namespace zok::core {

class AutomatonBuilder {
 public:
  // Transition words: the builder stops one short of kMaxAutSize.
  static constexpr std::uint32_t kAutSizeLimit = kMaxAutSize - 1;
  static constexpr int kBuckets = 1 << 20;

  AutomatonBuilder();
  ~AutomatonBuilder();
  AutomatonBuilder(const AutomatonBuilder&) = delete;
  AutomatonBuilder& operator=(const AutomatonBuilder&) = delete;

  // Builds from the sorted words of the temporary file, one per line.
  void make_automat(std::FILE* lex_file);

  // The same build, word by word: add_word in sorted order, then finish once.
  void add_word(const std::uint8_t* w, int L);
  void finish();

  std::span<const std::uint32_t> automaton() const { return {automat.get(), aut_size}; }
  std::uint32_t aut_size = 0;
  std::uint32_t start_state = 0;
  std::int32_t n_strings = 0;  // lines of the temporary file
  std::int32_t n_chars = 0;    // their lengths plus one each

  static std::uint32_t hash_state(const std::uint32_t* t, int n);

 private:
  struct ht_entry {
    std::uint32_t first;
    std::uint32_t len;
    ht_entry* next;
  };
  static constexpr int kChunkEntries = 1024;
  static constexpr int kDepths = kMaxWordLength + 1;

  void prepare_tables();
  std::uint32_t make_state(std::uint32_t* t, int n);
  void finish_depth();
  ht_entry* new_entry();

  std::unique_ptr<std::uint32_t[]> automat;
  std::unique_ptr<ht_entry*[]> hash_table;
  std::vector<std::unique_ptr<ht_entry[]>> ht_elem;  // chunks of kChunkEntries
  int ht_next_elem = kChunkEntries;

  // One open state per depth of the current word.
  std::unique_ptr<std::uint32_t[][256]> larval_state;
  int l_state_len[kDepths] = {};
  bool is_terminal[kDepths + 1] = {};
  std::uint8_t prev_word[kDepths + 1] = {};
  int k = 0;  // depth of the deepest open state
};

}  // namespace zok::core
