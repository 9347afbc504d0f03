// Makes one zokz archive from one input in memory: the zok switches that compress it best,
// or the input stored as it is when no transform helps, compressed by zstd between zokz's
// header and trailer frames.
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_layout.h"

namespace zok::archiving {

struct Archive {
  std::string bytes;
  ArchiveHeader header;
  ArchiveTrailer trailer;
  std::uint64_t originalSize = 0;
  std::uint64_t payloadSize = 0;  // bytes of the payload frames
};

// The archive of input as the public zok::archive() makes it; the level is one that the
// header can hold (the caller checks it).
Archive make_archive(std::string_view input, const ArchiveOptions& options);

// The payload frames of input compressed as make_archive compresses them: with the content
// checksum, and the level, threads and window of options.
std::string zstd_frames(std::string_view input, const ArchiveOptions& options);

}  // namespace zok::archiving
