// The compiled dictionary file zok_lz77.mph: loading with its checks and validation. This
// is the read side only; building a missing file is load_or_build's part.
#pragma once

#include <optional>
#include <string>

#include "common/reporter.h"
#include "common/zeroed_array.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary.h"

namespace zok::core {

// Loads and validates paths.compiled(); empty when that file does not exist. Any other
// failure throws Error of kind Dictionary with the dictionary's messages; a lexicon newer
// than the compiled file is a warning on reporter.warn.
// code_hashes: see validate_dictionary; a decoding run hands it to its WordTable. With
// held, it has the entries of the indexes held alone, each at its rank in the set.
std::optional<Dictionary> load_compiled_if_present(const DictionaryPaths& paths,
                                                   const Reporter& reporter,
                                                   ZeroedArray<std::uint32_t>* code_hashes,
                                                   const CodeIndexSet* held = nullptr);

// Loads and validates the compiled file at path; a missing file is an error too.
Dictionary load_compiled_file(const std::string& path,
                              ZeroedArray<std::uint32_t>* code_hashes = nullptr);

}  // namespace zok::core
