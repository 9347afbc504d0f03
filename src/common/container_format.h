// Layout rules of a transformed file shared by the writer and the reader: the flags
// byte and the trailer test that tells a trailer from the end of a body.
//   "ZOK" | flags | body | [EOL stream of N bytes] | [trailer: ~N, 32-bit LE]
#pragma once

#include <cstdint>

#include "common/control_bytes.h"
#include "common/options.h"

namespace zok {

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

class ByteSink;
// "ZOK" and the flags byte of the options; tryShorter is not recorded.
void write_header(ByteSink& output, const Options& options);

// The EOL stream length a trailer value stands for.
constexpr std::uint32_t trailer_stream_length(std::uint32_t trailer) {
  return 0xFFFFFFFFu - trailer;
}

// A reader takes the last four bytes of a file of `fileLength` bytes for a trailer when
// the stream length they give is below the file length.
constexpr bool looks_like_trailer(std::uint32_t lastFour, std::int64_t fileLength) {
  return static_cast<std::int64_t>(trailer_stream_length(lastFour)) < fileLength;
}

}  // namespace zok
