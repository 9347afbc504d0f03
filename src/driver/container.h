// The 4-byte header of a transformed file: telling a transformed file from a text by its
// first bytes, and the switches its flags byte stands for.
#pragma once

#include "common/byte_source.h"
#include "common/options.h"

namespace zok {

struct HeaderProbe {
  bool transformed = false;  // the input starts with "ZOK"
  int flags = 0xFF;          // the flags byte (0xFF when the file ends after the magic)
};

// Reads the first bytes of an input. Stops at the first byte that does not match the
// magic; the transforms position the input themselves afterwards.
HeaderProbe probe_header(ByteSource& input);

// True when every version bit of the flags byte is set.
bool flags_supported(int flags);
// The decoding switches a flags byte stands for; tryShorter is always on.
Options options_from_flags(int flags);

}  // namespace zok
