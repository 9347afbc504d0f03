// The inverse transform of one body on several threads: segments cut where a token surely
// ends are decoded by workers from the state the serial decode would have there, with
// every space left a space; the thread that writes the output checks each start against
// the end of the segment before, decodes again where they differ, and decides the line
// ends in order. The bytes, messages and the point of any refusal are those of the serial
// decode.
#pragma once

#include "decoder/decoder.h"

namespace zok::core {

class Decoder;

// The whole decode, on options.threads workers where the input can be read from other
// threads and the body is long enough to cut; serially otherwise.
DecodeResult decode_in_parallel(Decoder& decoder, ByteSource& input, const Options& options,
                                const WordTable* words);

}  // namespace zok::core
