// A run's dictionary: the compiled file when there is one, else built from the lexicon
// first. The one place where the read side and the build side of the dictionary meet.
#pragma once

#include "common/reporter.h"
#include "common/zeroed_array.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary.h"

namespace zok::core {

// Loads the compiled dictionary, first building it from the lexicon when the compiled
// file does not exist. Progress lines go to reporter.info, warnings to reporter.warn;
// failures throw Error of kind Dictionary with the dictionary's messages.
// code_hashes: see validate_dictionary; a decoding run hands it to its WordTable, with
// held when it was made for the indexes of one input (load_compiled_if_present).
Dictionary load_or_build(const DictionaryPaths& paths, const Reporter& reporter,
                         ZeroedArray<std::uint32_t>* code_hashes = nullptr,
                         const CodeIndexSet* held = nullptr);

}  // namespace zok::core
