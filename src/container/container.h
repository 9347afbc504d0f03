// The layout of a transformed file, in one place for every writer and reader of it:
//   "ZOK" | flags | body | [EOL stream of N bytes] | [trailer: 0xFFFFFFFF - N, 32-bit LE]
// The encoder writes the header and the end of the file through the functions below, the
// decoder finds the body and the stream through locate_body, and the command line and the
// library tell a transformed file from a text through read_header.
#pragma once

#include <cstdint>
#include <optional>

#include "common/byte_source.h"
#include "common/options.h"

namespace zok::core {

class ByteSink;

// --- Header
inline constexpr char kMagic[3] = {'Z', 'O', 'K'};
inline constexpr int kFlagDictionary = 0x40;
inline constexpr int kFlagEol = 0x20;
inline constexpr int kFlagVersionBits = 0x1F;  // all set in every file this version reads
inline constexpr int kHeaderSize = 4;
inline constexpr int kTrailerSize = 4;

constexpr int flags_byte(bool useDictionary, bool useEOLcoding) {
  return 0xFF & ~(useDictionary ? 0 : kFlagDictionary) & ~(useEOLcoding ? 0 : kFlagEol);
}

// The four header bytes as a little-endian number: the last four bytes of a file that
// holds only its header, as the trailer test reads them.
constexpr std::uint32_t header_word(const Options& options) {
  return static_cast<std::uint32_t>(kMagic[0]) | static_cast<std::uint32_t>(kMagic[1]) << 8 |
         static_cast<std::uint32_t>(kMagic[2]) << 16 |
         static_cast<std::uint32_t>(flags_byte(options.useDictionary, options.useEOLcoding)) << 24;
}

// "ZOK" and the flags byte of the options; tryShorter is not recorded.
void write_header(ByteSink& output, const Options& options);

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

// The switches to decode the input with, or none when it is not a transformed file (it
// is then encoded). A flags byte that a later version wrote is refused with
// ErrorKind::NewerVersion, "File encoded by a newer ZOK version!".
std::optional<Options> read_header(ByteSource& input);

// --- Trailer
// The EOL stream length a trailer value stands for, and back.
constexpr std::uint32_t trailer_stream_length(std::uint32_t trailer) {
  return 0xFFFFFFFFu - trailer;
}
constexpr std::uint32_t trailer_for_stream(std::uint32_t streamLength) {
  return 0xFFFFFFFFu - streamLength;
}
// A trailer for a stream of length 0: "the body ends here, and no stream follows".
inline constexpr std::uint32_t kGuardTrailer = trailer_for_stream(0);

// A reader takes the last four bytes of a file of `fileLength` bytes for a trailer when
// the stream length they give is below the file length.
constexpr bool looks_like_trailer(std::uint32_t lastFour, std::int64_t fileLength) {
  return static_cast<std::int64_t>(trailer_stream_length(lastFour)) < fileLength;
}

// --- End of the file, written after the last body byte. `out` puts bytes and blocks and
// knows what it has written (BodyWriter).

// The EOL stream and its trailer, when the EOL coding has coded at least one line end.
template <class Writer>
void write_eol_stream(Writer& out, const std::uint8_t* stream, std::uint32_t streamLength) {
  out.putBlock(stream, streamLength);
  out.putU32le(trailer_for_stream(streamLength));
}

// A file without an EOL stream ends with its body, whose last four bytes a reader tests as
// a trailer. They pass the test only when the last body byte, the trailer's high byte, is
// 255, or in a file of more than 2^24 bytes; the guard trailer then says that the body ends
// before it. A body ending in 255 always gets it, even in a short file where the test would
// fail: files written so far have it there, and the bytes of a file for given options and
// dictionary stay the same.
template <class Writer>
bool needs_guard_trailer(const Writer& out) {
  const bool bodyEndsIn255 = out.written() > kHeaderSize && out.lastByte() == 255;
  return bodyEndsIn255 || looks_like_trailer(out.lastFour(), out.written());
}

template <class Writer>
void write_guard_trailer_if_needed(Writer& out) {
  if (needs_guard_trailer(out)) out.putU32le(kGuardTrailer);
}

// --- Reading the end of the file
// Where the body of a transformed file ends and what follows it. The body starts at
// kHeaderSize.
struct BodyBounds {
  std::int64_t fileSize = 0;
  std::int64_t bodyEnd = 0;       // offset of the first byte past the body
  bool hasTrailer = false;        // the last four bytes are a trailer (maybe the guard)
  std::int64_t streamLength = 0;  // bytes of the EOL stream, at bodyEnd; 0 for none
};

// Reads the trailer test from the last four bytes. A file too short for a header, or a
// trailer whose stream would overlap the header, comes from no encoder: "File is
// corrupted!".
BodyBounds locate_body(ByteSource& input);

}  // namespace zok::core
