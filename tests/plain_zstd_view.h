// What any zstd decoder makes of a zokz archive: the payload frames decompressed, the
// skippable frames of the archive's own header (and trailer) passed over. Shared by the
// archive tests of the library and of the program's layout.
#pragma once

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>

namespace zok::test {

inline std::string plain_zstd(const std::string& archive) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  std::string out;
  ZSTD_inBuffer in{archive.data(), archive.size(), 0};
  std::string block(ZSTD_DStreamOutSize(), '\0');
  while (in.pos < in.size) {
    ZSTD_outBuffer buffer{block.data(), block.size(), 0};
    const std::size_t code = ZSTD_decompressStream(context, &buffer, &in);
    EXPECT_FALSE(ZSTD_isError(code)) << ZSTD_getErrorName(code);
    if (ZSTD_isError(code)) break;
    out.append(block.data(), buffer.pos);
  }
  ZSTD_freeDCtx(context);
  return out;
}

// A frame of another writer, as `zstd --no-check` writes a file: its content size declared
// and no checksum, which no frame of an archive lacks (those come from zstd_frames).
inline std::string zstd_frame_unchecked(const std::string& input, int level = 3) {
  std::string out(ZSTD_compressBound(input.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), level);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(ZSTD_isError(size) ? 0 : size);
  return out;
}

}  // namespace zok::test
