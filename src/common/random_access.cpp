#include "common/random_access.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/byte_io.h"
#include "common/error.h"

namespace zok::core {

RandomAccessInput::RandomAccessInput(ByteSource& source)
    : memory_(source.wholeInMemory()), fd_(memory_ == nullptr ? source.descriptor() : -1) {
  if (valid()) size_ = source.size();
}

const std::uint8_t* RandomAccessInput::view(std::int64_t offset, std::size_t n,
                                            std::uint8_t* buffer) const {
  n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(n), size_ - offset));
  if (memory_ != nullptr) return memory_ + offset;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, buffer + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_read();
    if (got == 0) fail_read_cut_short();
    done += static_cast<std::size_t>(got);
  }
  return buffer;
}

}  // namespace zok::core
