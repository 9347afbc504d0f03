#include "container/container.h"

#include "common/byte_io.h"
#include "common/byte_sink.h"
#include "common/error.h"

namespace zok::core {

void write_header(ByteSink& output, const Options& options) {
  output.write(kMagic, sizeof kMagic);
  output.put(flags_byte(options.useDictionary, options.useEOLcoding));
}

HeaderProbe probe_header(ByteSource& input) {
  input.seek(0);
  HeaderProbe probe;
  for (char expected : kMagic) {
    if (input.get() != static_cast<unsigned char>(expected)) return probe;
  }
  probe.transformed = true;
  const int flags = input.get();
  // The 0xFF of a file that ends after the magic passes the version test; locate_body then refuses
  // the file as too short.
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

std::optional<Options> read_header(ByteSource& input) {
  const HeaderProbe probe = probe_header(input);
  if (!probe.transformed) return std::nullopt;
  if (!flags_supported(probe.flags)) fail_newer_version();
  return options_from_flags(probe.flags);
}

BodyBounds locate_body(ByteSource& input) {
  BodyBounds bounds;
  bounds.fileSize = input.size();
  // Three bytes "ZOK" alone have no room for a flags byte, let alone a trailer.
  if (bounds.fileSize < kHeaderSize) fail_corrupt();
  input.seek(bounds.fileSize - kTrailerSize);
  unsigned char tail[kTrailerSize];
  if (!input.read(tail, kTrailerSize)) fail_corrupt();
  const std::uint32_t trailer = load_u32le(tail);
  if (!looks_like_trailer(trailer, bounds.fileSize)) {
    bounds.bodyEnd = bounds.fileSize;
    return bounds;
  }
  const std::int64_t N = trailer_stream_length(trailer);
  // A stream that would overlap the header comes from no encoder.
  if (N > bounds.fileSize - kHeaderSize - kTrailerSize) fail_corrupt();
  bounds.hasTrailer = true;
  // In a file of 100 bytes, trailer 0xFFFFFFF5 gives N = 10: the body ends at 86, the stream fills
  // 86 to 95 and the trailer 96 to 99. The check above keeps bodyEnd at kHeaderSize or more.
  bounds.bodyEnd = bounds.fileSize - kTrailerSize - N;
  bounds.streamLength = N;
  return bounds;
}

}  // namespace zok::core
