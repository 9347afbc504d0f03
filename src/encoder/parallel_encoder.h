// The forward transform of one input on several threads: segments cut after line ends
// are scanned by workers from the state the serial scan would have at their start, and
// the thread that writes the output checks each start against the end of the segment
// before, scans again where they differ, and codes the line ends in order. The bytes are
// those of the serial scan.
#pragma once

#include <optional>

#include "encoder/encoder.h"

namespace zok::core {

// The whole body after the header, or nothing written and no value when the input
// cannot be read from other threads or is too small to cut.
std::optional<EncodeResult> encode_in_parallel(ByteSource& input, ByteSink& output,
                                               const Options& options, WordLookup* lookup,
                                               const Reporter& reporter);

}  // namespace zok::core
