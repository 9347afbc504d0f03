// The build of the compiled dictionary from the lexicon: sorting, automaton, perfect
// hashing, codewords, and the save that makes the compiled file appear all at once.
#pragma once

#include <string>

#include "common/reporter.h"
#include "dictionary/dictionary.h"

namespace zok::core {

// Builds paths.compiled() from paths.lexicon(), using paths.temporary() on the way, with the
// progress lines on reporter.info. The caller holds the build lock.
void make_zok_mph(const DictionaryPaths& paths, const Reporter& reporter);

// The whole build in memory, without the compiled file (the temporary file is still used).
Dictionary build_dictionary(const DictionaryPaths& paths, const Reporter& reporter);

// Writes the compiled file at path, where it appears complete or not at all. A file that
// has the name by then is kept, and the one written is dropped.
void save_mph(const std::string& path, const Dictionary& dictionary);

}  // namespace zok::core
