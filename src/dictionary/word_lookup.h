// Word lookup for the encoder: walks its own copy of the automaton, summing counts into
// the hash number, and moves each transition found one place towards the front of its
// state so that frequent transitions are found sooner.
#pragma once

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
  template <bool kShorter>
  int walk(const std::uint8_t* word, t_code& code, int len);

  std::vector<fsa_record> fsa;  // reordered by lookups
  const std::vector<std::uint32_t>& word_codes;
};

}  // namespace zok
