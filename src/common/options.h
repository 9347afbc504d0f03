// The three switches of a run. When decoding, the dictionary and EOL switches come from
// the file's flags byte and tryShorter is always on.
#pragma once

namespace zok {

struct Options {
  bool useDictionary = true;  // words are replaced by codewords
  bool useEOLcoding = true;   // line breaks between words go to the EOL stream
  bool tryShorter = true;     // a missing word may use its longest dictionary prefix
};

}  // namespace zok
