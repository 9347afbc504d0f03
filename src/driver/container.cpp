#include "driver/container.h"

#include "common/byte_io.h"
#include "common/container_format.h"
#include "common/control_bytes.h"

namespace zok {

HeaderProbe probe_header(std::FILE* input) {
  HeaderProbe probe;
  for (char expected : kMagic) {
    if (read_byte(input) != static_cast<unsigned char>(expected)) return probe;
  }
  probe.transformed = true;
  const int flags = read_byte(input);
  probe.flags = flags == EOF ? 0xFF : flags;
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

void write_header(std::FILE* output, const Options& options) {
  write_bytes(output, kMagic, sizeof kMagic);
  write_byte(output, flags_byte(options.useDictionary, options.useEOLcoding));
}

}  // namespace zok
