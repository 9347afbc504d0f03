// The word-by-word interface of the reference walk (LookupOracle) over the library's
// WordLookup, for the tests and fuzzers that compare the two: the library itself asks the
// lookup for whole words from the scanner and needs none of this.
#pragma once

#include <cstdint>

#include "dictionary/code_numbering.h"
#include "dictionary/dictionary.h"
#include "dictionary/word_lookup.h"

namespace zok::core {

// Each returns how many bytes of the word the codeword in `code` stands for; 0 means no
// codeword and leaves `code` untouched. The word is lower case, len >= 0, no NUL.
int check_string_exact(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len);
int check_string_shorter(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len);
int check_string(WordLookup& lookup, const std::uint8_t* word, t_code& code, int len,
                 bool tryShorter);

// A WordLookup with the oracle's members, so that one typed test runs over both.
class CheckedWordLookup {
 public:
  explicit CheckedWordLookup(const Dictionary& dictionary) : lookup_(dictionary) {}

  int check_string_exact(const std::uint8_t* word, t_code& code, int len) {
    return zok::core::check_string_exact(lookup_, word, code, len);
  }
  int check_string_shorter(const std::uint8_t* word, t_code& code, int len) {
    return zok::core::check_string_shorter(lookup_, word, code, len);
  }
  int check_string(const std::uint8_t* word, t_code& code, int len, bool tryShorter) {
    return zok::core::check_string(lookup_, word, code, len, tryShorter);
  }

 private:
  WordLookup lookup_;
};

}  // namespace zok::core
