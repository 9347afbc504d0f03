/*
 * Tells a transformed input from a text by its leading bytes, then turns its flags byte into a
 * version check and decoding switches.
 */
#include "driver/container.h"

#include "common/container_format.h"
#include "common/control_bytes.h"

namespace zok {

HeaderProbe probe_header(ByteSource& input) {
  input.seek(0);
  HeaderProbe probe;
  for (char expected : kMagic) {
    // An input shorter than the magic also ends here, since the negative end-of-input value equals
    // no unsigned byte.
    if (input.get() != static_cast<unsigned char>(expected)) return probe;
  }
  probe.transformed = true;
  const int flags = input.get();
  // With all bits set, a file cut off here still passes flags_supported().
  probe.flags = flags < 0 ? 0xFF : flags;
  return probe;
}

bool flags_supported(int flags) {
  return (flags & kFlagVersionBits) == kFlagVersionBits;
}

Options options_from_flags(int flags) {
  Options options;
  options.useDictionary = (flags & kFlagDictionary) != 0;
  options.useEOLcoding = (flags & kFlagEol) != 0;
  options.tryShorter = true;
  return options;
}

}  // namespace zok
