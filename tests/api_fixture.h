// The fixture lexicon as the public library loads it, for the tests of the library's calls.
#pragma once

#include <zok/zok.h>

#include "golden_inputs.h"
#include "test_files.h"

namespace zok::test {

// Loaded once per test program.
inline const Dictionary& fixture() {
  static const Dictionary dictionary = Dictionary::from_lexicon(read_file(kTestLexicon));
  return dictionary;
}

}  // namespace zok::test
