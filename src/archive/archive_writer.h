// Makes one zokz archive from one input in memory: the zok switches that compress it best,
// or the input stored as it is when no transform helps, compressed by zstd between zokz's
// header and trailer frames.
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_layout.h"

struct ZSTD_CCtx_s;

namespace zok::zokz {

struct CompressionSettings {
  int level = 19;
  int workers = 1;    // zstd's own workers, at least 1: the frames are the same for any count
  int threads = 1;    // the members of a larger input transformed on up to this many at once
  int windowLog = 0;  // --long: the window, with long-distance matching; 0: zstd's choice
  // The dictionary whose words may be replaced; nullptr: zok runs without one (-d).
  const zok::Dictionary* dictionary = nullptr;
  bool useEOLcoding = true;  // the switches given; with chooseOptions, those that may be tried
  bool tryShorter = true;
  // The switches that compress a sample of the input best, as zok -a chooses them.
  bool chooseOptions = true;
  // The input stored as it is when no transform makes it smaller.
  bool storeWhenLarger = true;
};

struct Archive {
  std::string bytes;
  ArchiveHeader header;
  ArchiveTrailer trailer;
  std::uint64_t originalSize = 0;
  std::uint64_t payloadSize = 0;  // bytes of the payload frames
};

// One input of layout 1, in memory.
Archive make_archive(std::string_view input, const CompressionSettings& settings);

// What an input (or a member) is written as: stored, or transformed with these switches.
struct PayloadChoice {
  bool store = false;      // the sample says that no transform helps
  bool undecided = false;  // too close to call: both may be compressed, the smaller kept
  zok::EncodeOptions options;
};
PayloadChoice choose_payload(std::string_view input, const CompressionSettings& settings);
// The switches of the header byte (or a member's head) for options.
std::uint8_t switches_of(const zok::EncodeOptions& options);

// This thread's compression context, reset and set to the level, workers and window of
// settings, with the content checksum.
ZSTD_CCtx_s* configured_context(const CompressionSettings& settings);
// Throws Refusal for a zstd error code.
void check_zstd(std::size_t code);

// The payload frames of input compressed as make_archive compresses them: with the content
// checksum, and the level, workers and window of settings.
std::string zstd_frames(std::string_view input, const CompressionSettings& settings);

}  // namespace zok::zokz
