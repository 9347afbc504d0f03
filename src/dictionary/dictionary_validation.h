// Checks a loaded dictionary before any walk trusts it, so that a damaged or hostile
// compiled file is refused instead of read outside its arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zeroed_array.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary.h"

namespace zok::core {

// Throws "Error in automat file." unless: record 0 leads to the start state; every target
// lies below its record and starts a state; states hold strictly ascending non-zero labels
// and end in a last record; every transition leads to a word; no word exceeds 301 bytes;
// the counts are those make_mph gives; D <= n_strings; n_chars matches the words (plus
// repeated lexicon lines, each at most 302); the codewords of hash numbers 1..D are valid,
// below n_strings and pairwise distinct. One pass over the records, one over the codes.
// When code_hashes is given, that pass leaves in it, for each code index, the hash number
// of the word that holds it (0 for none): what the decoder's word table is made of.
AutomatonSummary validate_dictionary(const Dictionary& dictionary,
                                     ZeroedArray<std::uint32_t>* code_hashes = nullptr);

// The same for a file that an earlier run validated and found `known` in (its validation
// stamp, whose fingerprint matched these bytes): the walk over the states and the pass over
// the codes found them sound then, so only the entry records and the counts are checked
// again. code_hashes is made as above, each code checked only for being whole and within
// the table.
AutomatonSummary validate_stamped_dictionary(const Dictionary& dictionary,
                                             const AutomatonSummary& known,
                                             ZeroedArray<std::uint32_t>* code_hashes = nullptr);

// Whether validate_stamped_dictionary's checks of the records and counts pass, for a
// dictionary whose codeword table has `codes` entries (which it need not hold).
bool stamped_counts_hold(const Dictionary& dictionary, const AutomatonSummary& known,
                         std::size_t codes);

// The decoder's table as validate_stamped_dictionary makes it (code index to hash number),
// from the codeword table given piece by piece, as it is read.
class CodeHashes {
 public:
  // For the codes of hash numbers 1..words of a table with n_strings code indexes; with
  // held, the table has an entry for each index held, at its rank, and no other.
  CodeHashes(std::uint32_t n_strings, std::uint32_t words, const CodeIndexSet* held = nullptr);
  // The next `count` entries of the codeword table; those past the words are not read.
  void add(const std::uint32_t* codes, std::size_t count);
  // The table; "Error in automat file." unless every code of the words came, whole and
  // below n_strings.
  ZeroedArray<std::uint32_t> take() &&;

 private:
  const CodeIndexSet* held_;
  ZeroedArray<std::uint32_t> table_;
  std::uint32_t n_strings_;
  std::uint32_t words_;
  std::uint64_t next_ = 0;  // entries given so far
  unsigned sound_ = 1;
};

}  // namespace zok::core
