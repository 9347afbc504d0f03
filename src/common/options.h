// The three switches of a run, and how many threads it may use. When decoding, the
// dictionary and EOL switches come from the file's flags byte and tryShorter is always on.
#pragma once

#include <cstdint>

namespace zok::core {

struct Options {
  bool useDictionary = true;  // words are replaced by codewords
  bool useEOLcoding = true;   // line breaks between words go to the EOL stream
  bool tryShorter = true;     // a missing word may use its longest dictionary prefix
  // Workers of an encode or a decode, resolved (resolve_threads); 1 is the serial run. The
  // bytes written never depend on it.
  int threads = 1;
  // Bytes per segment of a parallel encode or decode; 0 sizes them from the input. Tests
  // make them tiny, so that segments are many and their assumed start states often wrong.
  std::int64_t segmentBytes = 0;
};

}  // namespace zok::core
