// Makes one zokz archive from one input in memory: the zok switches that compress it best,
// or the input stored as it is when no transform helps, compressed by zstd after zokz's
// header frame (layout 3), or between its header and trailer frames (layout 1).
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_layout.h"

struct ZSTD_CCtx_s;

namespace zok::archiving {

struct Archive {
  std::string bytes;
  ArchiveHeader header;
  ArchiveTrailer trailer;
  std::uint64_t originalSize = 0;
  std::uint64_t payloadSize = 0;  // bytes of the payload frames
};

// The archive of input as the public zok::archive() makes it, in layout 3; the level is one
// that the header can hold (the caller checks it). Layout 1 (kFormatVersion) is the same
// payload as earlier releases wrote it, for the tests and fuzz seeds that read it.
Archive make_archive(std::string_view input, const ArchiveOptions& options,
                     std::uint8_t version = kCompactVersion);

// What an input (or a member) is written as: stored, or transformed with these switches.
struct PayloadChoice {
  bool store = false;      // the sample says that no transform helps
  bool undecided = false;  // too close to call: both may be compressed, the smaller kept
  zok::EncodeOptions options;
};
PayloadChoice choose_payload(std::string_view input, const ArchiveOptions& options);
// The choice without a sample (chooseOptions off): the switches given.
PayloadChoice given_payload(const ArchiveOptions& options);
// The choice that a sample's measure gives.
PayloadChoice measured_payload(const zok::OptionChoice& measured, const ArchiveOptions& options);
// The switches of the header byte (or a member's head) for options.
std::uint8_t switches_of(const zok::EncodeOptions& options);

// The threads of ArchiveOptions::threads: zstd's own workers, and the members transformed
// at once. 0 is every core, and any count below one works alone.
int zstd_workers(int threads);
// This thread's compression context, reset and set to the level, workers and window of
// options (the window no larger than an input of inputSize needs), with the content checksum.
inline constexpr std::uint64_t kSizeUnknown = ~std::uint64_t{0};
ZSTD_CCtx_s* configured_context(const ArchiveOptions& options,
                                std::uint64_t inputSize = kSizeUnknown);
// Throws Refusal for a zstd error code.
void check_zstd(std::size_t code);

// How zstd is told of the input's size. A stored input is compressed as `zstd FILE`
// compresses it, its size announced, so that a stored archive is that file and 24 bytes; a
// zok file as a stream, as a pipe into zstd gives it: zstd then picks its parameters for an
// input of unknown size, which compress small zok files better.
enum class InputSize { Announced, Streamed };

// The payload frames of input compressed as make_archive compresses them: with the content
// checksum, and the level, threads and window of options.
std::string zstd_frames(std::string_view input, const ArchiveOptions& options,
                        InputSize size = InputSize::Streamed);

}  // namespace zok::archiving
