#include "common/byte_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/byte_io.h"

namespace zok::core {

void ByteSink::write(const void* data, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (n >= kLargeWrite) {
    writeLarge(in, n);
  } else {
    copy(in, n);
  }
}

void ByteSink::copy(const std::uint8_t* in, std::size_t n) {
  while (n > 0) {
    if (next_ == end_) makeRoom(1);
    const std::size_t take = std::min(n, static_cast<std::size_t>(end_ - next_));
    std::memcpy(next_, in, take);
    next_ += take;
    in += take;
    n -= take;
  }
}

BlockSink::BlockSink(std::size_t blockSize) : buffer_(blockSize) {
  setBuffer(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
}

void BlockSink::handOnBlock() {
  const std::size_t n = static_cast<std::size_t>(next_ - begin_);
  handedOn_ += static_cast<std::int64_t>(n);
  next_ = begin_;
  if (n > 0) handOn(begin_, n);
}

void BlockSink::makeRoom(std::size_t n) {
  handOnBlock();
  if (n > buffer_.size()) {
    // Growing discards the old contents, which is harmless only because the block was just handed
    // on; the cursors must then follow the new memory.
    buffer_.reserve(n);
    setBuffer(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
  }
}

void BlockSink::writeLarge(const std::uint8_t* data, std::size_t n) {
  handOnBlock();
  handedOn_ += static_cast<std::int64_t>(n);
  handOn(data, n);
}

void FileSink::handOn(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd_, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      fail_write();
    }
    // write(2) may accept fewer bytes than asked, so the loop continues from there.
    data += done;
    n -= static_cast<std::size_t>(done);
  }
}

}  // namespace zok::core
