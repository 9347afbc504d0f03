// The inverse transform: finds the body and the EOL stream through the trailer, reads the
// body token by token and restores the text byte for byte.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/options.h"
#include "common/reporter.h"

namespace zok::core {

class WordCache;
class WordTable;

struct DecodeResult {
  std::int64_t inputSize = 0;
  std::int64_t outputSize = 0;
  std::int64_t eolStreamSize = 0;
  // Of a parallel decode: the segments decoded by workers, and those of them decoded again
  // because they did not start from the state the worker assumed (or the worker failed).
  int workerSegments = 0;
  int rescans = 0;
};

// input: the transformed file, seekable; output: the file to restore. options carries the
// dictionary and EOL switches of the flags byte, and the threads to decode on; words is
// required when the dictionary is in use. A corrupt file throws Error ("File is
// corrupted!"), at the same point and with the same output before it for every number of
// threads.
DecodeResult decode(ByteSource& input, ByteSink& output, const Options& options,
                    const WordTable* words, const Reporter& reporter);

// The same on the calling thread alone, whatever options.threads says, the words spelled
// into cache (of the file's dictionary; nullptr when it uses none), which outlives the
// call: files decoded one after another with one cache spell each word once.
DecodeResult decode_serial(ByteSource& input, ByteSink& output, const Options& options,
                           WordCache* cache, const Reporter& reporter);

}  // namespace zok::core
