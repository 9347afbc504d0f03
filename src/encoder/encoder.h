// The forward transform: reads the input once through the sentence-start case swap,
// collects words, writes codewords, flags, escapes and literals into the body, copies
// binary stretches raw, and codes line breaks into the EOL stream placed at the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/options.h"
#include "common/reporter.h"

namespace zok {

class WordLookup;

// Sees every word the encoder looks up, in the lower-case form of the lookup.
class WordObserver {
 public:
  virtual ~WordObserver() = default;
  virtual void word(const std::uint8_t* lowerCase, int len) = 0;
};

struct EncodeResult {
  std::int64_t inputSize = 0;
  std::int64_t outputSize = 0;     // bytes written, header and trailer included
  std::int64_t eolStreamSize = 0;  // 0 when no EOL stream was written
};

// input: seekable, opened for binary reading; output: opened for binary writing and
// already holding the 4-byte header. lookup may be null when the dictionary is off, or
// to have every word written literally while an observer counts them.
EncodeResult encode(std::FILE* input, std::FILE* output, const Options& options, WordLookup* lookup,
                    const Reporter& reporter, WordObserver* observer = nullptr);

}  // namespace zok
