// The inverse transform of one body on several threads: segments cut where a token surely
// ends are decoded by workers from the state the serial decode would have there, with
// every space left a space; the thread that takes them in order (the writer) checks each
// start against the end of the segment before, decodes again where they differ, decides
// the line ends into the workers' buffers and lends those to a thread that writes them.
// The bytes, messages and the point of any refusal are those of the serial decode.
#pragma once

#include "decoder/decoder.h"

namespace zok::core {

// The whole decode, on options.threads workers where the input can be read from other
// threads and the body is long enough to cut; serially otherwise. The output is written by
// a thread of its own.
DecodeResult decode_in_parallel(ByteSource& input, ByteSink& output, const Options& options,
                                const WordTable* words, const Reporter& reporter);

}  // namespace zok::core
