// Checks a loaded dictionary before any walk trusts it, so that a damaged or hostile
// compiled file is refused instead of read outside its arrays.
#pragma once

#include "common/zeroed_array.h"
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

}  // namespace zok::core
