// Word lookup for the encoder: walks its own copy of the automaton, summing counts into
// the hash number, and moves each transition found one place towards the front of its
// state so that frequent transitions are found sooner.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dictionary/code_numbering.h"
#include "dictionary/dictionary.h"

namespace zok {

class WordLookup {
 public:
  explicit WordLookup(const Dictionary& dictionary);

  // Each returns how many bytes of the word the codeword in `code` stands for; 0 means
  // no codeword and leaves `code` untouched. The word is lower case, len >= 0, no NUL.
  int check_string_exact(const std::uint8_t* word, t_code& code, int len);
  int check_string_shorter(const std::uint8_t* word, t_code& code, int len);
  int check_string(const std::uint8_t* word, t_code& code, int len, bool tryShorter) {
    return tryShorter ? check_string_shorter(word, code, len) : check_string_exact(word, code, len);
  }

  const std::vector<fsa_record>& records() const { return fsa; }

 private:
  // The records of one state by label, kept in step with its transpositions: the offset
  // of each label's record from the state's first record plus one, 0 for no record.
  struct StateIndex {
    std::uint32_t first = 0;
    std::array<std::uint8_t, 256> offset{};
  };

  template <bool kShorter>
  int walk(const std::uint8_t* word, t_code& code, int len);
  void index_first_states();
  bool add_index(std::uint32_t state, const std::vector<std::uint32_t>& incoming);
  static bool indexed_step(fsa_record* r, StateIndex& index, std::uint8_t c, fsa_record& taken);

  std::vector<fsa_record> fsa;  // reordered by lookups
  ArrayView<std::uint32_t> word_codes;
  // Every word starts in the start state and goes on in one of the states right after it,
  // the widest states of all, so their records are found through indexes instead of by a
  // scan, whose data-dependent end costs a branch miss per state. indexes[0] belongs to
  // the start state, if any; after_first[c] leads to the index of the state after the
  // first byte c, 0 for none.
  std::vector<StateIndex> indexes;
  std::array<std::uint8_t, 256> after_first{};
};

}  // namespace zok
