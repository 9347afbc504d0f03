// The inverse transform: finds the body and the EOL stream through the trailer, reads the
// body token by token and restores the text byte for byte.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/options.h"
#include "common/reporter.h"

namespace zok {

class WordTable;

struct DecodeResult {
  std::int64_t inputSize = 0;
  std::int64_t outputSize = 0;
  std::int64_t eolStreamSize = 0;
};

// input: the transformed file, seekable; output: the file to restore. options carries the
// dictionary and EOL switches of the flags byte; words is required when the dictionary is
// in use. A corrupt file throws Error ("File is corrupted!").
DecodeResult decode(ByteSource& input, ByteSink& output, const Options& options,
                    const WordTable* words, const Reporter& reporter);

}  // namespace zok
