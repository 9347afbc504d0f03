// A sink that compresses what it receives with zstd and keeps only the compressed size:
// the yardstick by which the option chooser compares the transforms of a sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_sink.h"

struct ZSTD_CCtx_s;

namespace zok::core {

class CompressedSizeSink final : public ByteSink {
 public:
  // level is a zstd compression level; windowLog (10 to 27) bounds how far back a match
  // may reach, and so the memory the compressor holds.
  CompressedSizeSink(int level, int windowLog);
  ~CompressedSizeSink() override;

  // Ends the zstd frame: compressedSize() then counts every byte written so far. Bytes
  // written after it start a new frame.
  void flush() override;
  std::int64_t compressedSize() const { return compressed_; }
  // As newly made, with zstd's tables kept: later trials skip their allocation and clearing.
  void restart();

 private:
  static constexpr std::size_t kBlock = 128 * 1024;
  void makeRoom(std::size_t n) override;
  // Hands the buffered bytes to zstd; endFrame also drains it and closes the frame.
  void compress(bool endFrame);

  // Left uncleared: zstd and the encoder write before anything is read, and a trial on a
  // small sample touches only the pages it uses (the chooser makes a sink per trial).
  ZSTD_CCtx_s* context_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t inputSize_ = kBlock;
  std::unique_ptr<std::uint8_t[]> output_;  // scratch: compressed bytes are counted, then dropped
  std::size_t outputSize_;
  std::int64_t compressed_ = 0;
};

}  // namespace zok::core
