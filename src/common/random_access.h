// Reading an input at any offset from any thread: in place when it is in memory, with
// pread when it is a file descriptor. Sources that are neither cannot be shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_source.h"

namespace zok::core {

class RandomAccessInput {
 public:
  // Invalid (valid() false) unless the source is in memory or a file.
  explicit RandomAccessInput(ByteSource& source);
  bool valid() const { return memory_ != nullptr || fd_ >= 0; }
  std::int64_t size() const { return size_; }

  // The bytes [offset, offset + n) (n clamped to the end): in place when the input is in
  // memory, else read into buffer, which holds n bytes. Read failures throw.
  const std::uint8_t* view(std::int64_t offset, std::size_t n, std::uint8_t* buffer) const;
  bool inMemory() const { return memory_ != nullptr; }

 private:
  const std::uint8_t* memory_ = nullptr;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace zok::core
