// The forward transform: reads the input once through the sentence-start case swap,
// collects words, writes codewords, flags, escapes and literals into the body, copies
// binary stretches raw, and codes line breaks into the EOL stream placed at the end.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/options.h"
#include "common/reporter.h"

namespace zok::core {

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
  // Of a parallel encode: the segments scanned by workers, and those of them scanned again
  // because they did not start from the state the worker assumed.
  int workerSegments = 0;
  int rescans = 0;
};

// Writes the whole transformed file, header first, from the input read from its first
// byte. With options.threads above 1, an input in memory or in a file is scanned in
// segments on that many threads, into the same bytes. lookup may be null when the dictionary is
// off, or to have every word written literally while an observer counts them. The output is flushed
// before the last line.
EncodeResult encode(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
                    const Reporter& reporter, WordObserver* observer = nullptr);

}  // namespace zok::core
