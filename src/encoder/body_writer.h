// Output of the forward transform: bytes written straight into the sink's block through a
// cursor of its own, tokens of a word at a time, and the last four bytes of the file at
// the end, to check them against the reader's trailer test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_sink.h"

namespace zok::core {

class BodyWriter {
 public:
  // The largest token: a word of 1,023 letters after a sentence end and up to 63 bytes
  // that keep its start, with its flags, or 1,024 bytes copied as they stand, plus the
  // slack of the copies that move eight or sixteen bytes at a time.
  static constexpr std::size_t kMaxToken = 1024 + 128;

  // lastFour: the last four bytes already in the sink (the header), as a little-endian
  // number; alreadyWritten: how many bytes the file has so far.
  BodyWriter(ByteSink& output, std::int64_t alreadyWritten, std::uint32_t lastFour)
      : output_(output), writtenBefore_(alreadyWritten - output.written()), tailBefore_(lastFour) {
    reload();
  }

  void put(int byte) {
    if (next_ == end_) [[unlikely]] {
      putAtBlockEnd(byte);
      return;
    }
    *next_++ = static_cast<std::uint8_t>(byte);
  }

  // Writes a token of at most kMaxToken bytes: write(out) stores it from out on and
  // returns its end, and may store bytes past the end within kMaxToken. The token goes
  // straight into the sink's block while it has room for any token, else to a scratch
  // buffer whose bytes are put one by one, so that the sink hands its block on at the
  // same byte as if every byte had been put.
  template <typename Write>
  void writeToken(Write write) {
    if (static_cast<std::size_t>(end_ - next_) >= kMaxToken) [[likely]] {
      next_ = write(next_);
      return;
    }
    const std::uint8_t* const tokenEnd = write(scratch_);
    for (const std::uint8_t* b = scratch_; b != tokenEnd; ++b) put(*b);
  }

  // For a writer that keeps the cursor in a local: it may write a token of up to
  // kMaxToken bytes at the cursor while that many bytes are left before blockEnd().
  std::uint8_t* cursor() const { return next_; }
  std::uint8_t* blockEnd() const { return end_; }
  void setCursor(std::uint8_t* at) { next_ = at; }

  void putBlock(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (next_ == end_) {
        putAtBlockEnd(*data++);
        --size;
        continue;
      }
      const std::size_t n = std::min(size, static_cast<std::size_t>(end_ - next_));
      std::memcpy(next_, data, n);
      next_ += n;
      data += n;
      size -= n;
    }
  }
  void putU32le(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) put(static_cast<int>((value >> (8 * i)) & 0xFF));
  }

  // Pushes the buffered bytes out, so that a full disk is found before success is reported.
  void flush() {
    sync();
    const std::uint32_t tail = lastFour();
    output_.flush();
    tailBefore_ = tail;
    reload();
  }

  std::int64_t written() const { return writtenBefore_ + output_.written() + (next_ - synced_); }
  // The last four bytes written, header included, as a little-endian number, the way a
  // reader would take them for a trailer.
  std::uint32_t lastFour() const {
    std::uint32_t tail = tailBefore_;
    const std::uint8_t* from = next_ - regionStart_ >= 4 ? next_ - 4 : regionStart_;
    for (const std::uint8_t* b = from; b != next_; ++b)
      tail = (tail >> 8) | std::uint32_t{*b} << 24;
    return tail;
  }
  int lastByte() const { return static_cast<int>(lastFour() >> 24); }

 private:
  // Tells the sink how far the cursor got.
  void sync() {
    output_.advance(static_cast<std::size_t>(next_ - synced_));
    synced_ = next_;
  }
  void reload() {
    synced_ = next_ = regionStart_ = output_.reserve(0);
    end_ = next_ + output_.room();
  }
  // The block is full: the sink hands it on as it puts the byte, and the bytes written
  // into it so far can no longer be read back.
  void putAtBlockEnd(int byte) {
    sync();
    tailBefore_ = (lastFour() >> 8) | static_cast<std::uint32_t>(byte & 0xFF) << 24;
    output_.put(byte);
    reload();
  }

  ByteSink& output_;
  std::int64_t writtenBefore_;           // bytes of the file that the sink's count leaves out
  std::uint32_t tailBefore_;             // the last four bytes before regionStart_
  std::uint8_t* regionStart_ = nullptr;  // first byte written since the last reload
  std::uint8_t* synced_ = nullptr;       // the sink's own cursor
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint8_t scratch_[kMaxToken];
};

}  // namespace zok::core
