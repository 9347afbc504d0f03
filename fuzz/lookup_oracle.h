// The reference word lookup for tests and fuzzers: the plain automaton walk over a copy of
// the records, summing counts into the hash number and moving each transition it finds one
// place towards the front of its state. The library's lookup must return what this returns.
#pragma once

#include <cstdint>
#include <vector>

#include "dictionary/code_numbering.h"
#include "dictionary/dictionary.h"

namespace zok::core {

class LookupOracle {
 public:
  explicit LookupOracle(const Dictionary& dictionary);

  // As WordLookup: how many bytes of the word the codeword in `code` stands for, 0 for
  // none (leaving `code` untouched). The word is lower case, len >= 0, no NUL.
  int check_string_exact(const std::uint8_t* word, t_code& code, int len);
  int check_string_shorter(const std::uint8_t* word, t_code& code, int len);
  int check_string(const std::uint8_t* word, t_code& code, int len, bool tryShorter) {
    return tryShorter ? check_string_shorter(word, code, len) : check_string_exact(word, code, len);
  }

  // The records in their present order, reordered by the lookups so far.
  const std::vector<fsa_record>& records() const { return fsa; }

 private:
  template <bool kShorter>
  int walk(const std::uint8_t* word, t_code& code, int len);

  std::vector<fsa_record> fsa;
  ArrayView<std::uint32_t> word_codes;
};

}  // namespace zok::core
