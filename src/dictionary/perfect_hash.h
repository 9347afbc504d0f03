// Minimal perfect hashing over the automaton (each transition's count, summed along a
// word's path, is the word's 1-based place in byte order) and the codeword pass that stores
// each lexicon line's codeword under its word's hash number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace zok::core {

// The records of the automaton; record 0 becomes the entry point leading to start_state.
std::vector<fsa_record> restructure_fsa(std::span<const std::uint32_t> automat,
                                        std::uint32_t start_state);

// Sets every count. Relies on each target lying below the record that points to it.
void make_mph(std::vector<fsa_record>& fsa);

// The hash number of a word, 0 when the automaton does not hold it; leaves fsa unchanged.
// A walk that leaves the array stops with "Error in automaton file.".
std::uint32_t hash_number(const std::vector<fsa_record>& fsa, const std::uint8_t* word, int len);

struct CodewordTable {
  std::vector<std::uint32_t> word_codes;  // entry h-1: packed t_code of hash number h
  std::int32_t n_strings = 0;             // lexicon lines read, one code index each
};

// The codeword pass over an opened lexicon: line k gets code index k. word_count is the
// number of words the automaton was built from (it sizes the table). A line whose word was
// already given a code (a repeated word) stops the build with "Lexicon line N repeats the
// word of line M.": every code index then holds a word, and all lie below the word count.
CodewordTable set_codes(std::FILE* lexicon, const std::vector<fsa_record>& fsa,
                        std::int32_t word_count);
CodewordTable set_codes(const std::string& lexicon_path, const std::vector<fsa_record>& fsa,
                        std::int32_t word_count);

}  // namespace zok::core
