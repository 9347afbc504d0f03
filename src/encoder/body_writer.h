// Output of the forward transform: bytes to the body, counted, with the last four kept so
// the end of the file can be checked against the reader's trailer test.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "common/byte_sink.h"

namespace zok {

class BodyWriter {
 public:
  BodyWriter(ByteSink& output, std::int64_t alreadyWritten, std::uint32_t lastFour)
      : output_(output), written_(alreadyWritten), lastFour_(lastFour) {}

  void put(int byte) {
    output_.put(byte);
    ++written_;
    // The last four bytes as a little-endian number, as a reader would see a trailer.
    lastFour_ = (lastFour_ >> 8) | (static_cast<std::uint32_t>(byte & 0xFF) << 24);
  }
  void putBlock(const std::uint8_t* data, std::uint32_t size) {
    output_.write(data, size);
    written_ += size;
    if (size >= 4) {
      lastFour_ = load_u32le(data + size - 4);
    } else {
      for (std::uint32_t i = 0; i < size; ++i) {
        lastFour_ = (lastFour_ >> 8) | (static_cast<std::uint32_t>(data[i]) << 24);
      }
    }
  }
  void putU32le(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) put(static_cast<int>((value >> (8 * i)) & 0xFF));
  }

  // Pushes the buffered bytes out, so that a full disk is found before success is reported.
  void flush() { output_.flush(); }

  std::int64_t written() const { return written_; }
  std::uint32_t lastFour() const { return lastFour_; }
  int lastByte() const { return static_cast<int>(lastFour_ >> 24); }

 private:
  ByteSink& output_;
  std::int64_t written_;
  std::uint32_t lastFour_;
};

}  // namespace zok
