/*
 * Appends the magic, then the flags byte; it must run before any body byte is written.
 */
#include "common/container_format.h"

#include "common/byte_sink.h"

namespace zok {

void write_header(ByteSink& output, const Options& options) {
  output.write(kMagic, sizeof kMagic);
  output.put(flags_byte(options.useDictionary, options.useEOLcoding));
}

}  // namespace zok
