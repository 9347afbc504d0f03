#include "common/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/byte_io.h"
#include "common/error.h"

namespace zok::core {

bool ByteSource::read(void* data, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    if (!fill()) return false;
    const std::size_t take = std::min(n, available());
    std::memcpy(out, next_, take);
    next_ += take;
    out += take;
    n -= take;
  }
  return true;
}

void ByteSource::seek(std::int64_t offset) {
  if (offset >= windowStart_ && offset <= windowStart_ + (end_ - begin_)) {
    next_ = begin_ + (offset - windowStart_);
    return;
  }
  // Loaded on the next read; an empty window remembers where that starts.
  setWindow(nullptr, nullptr, offset);
}

MemorySource::MemorySource(const void* data, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(data)), size_(size) {
  setWindow(data_, data_ + size_, 0, true);
}

bool MemorySource::load(std::int64_t offset) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= size_) return false;
  setWindow(data_ + offset, data_ + size_, offset, true);
  return true;
}

FileSource::FileSource(int fd) : fd_(fd), buffer_(new std::uint8_t[kBlock]) {}

std::int64_t FileSource::size() {
  if (size_ >= 0) return size_;
  // A regular file's size leaves the offset alone: the progress line reads it as the
  // share of the input read.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) return size_ = st.st_size;
  // A block device reports its size only this way.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) fail_read();
  fdOffset_ = end;
  return size_ = end;
}

void FileSource::reportProgress(std::int64_t offset) {
  fdOffset_ = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset ? offset : -1;
}

// Fills the block, or reads up to the end of the file: a short read is no end.
bool FileSource::load(std::int64_t offset) {
  const bool sized = size_ >= 0;
  if (sized && offset >= size_) return false;
  const std::size_t want =
      sized ? static_cast<std::size_t>(std::min<std::int64_t>(kBlock, size_ - offset)) : kBlock;
  if (offset != fdOffset_) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail_read();
    fdOffset_ = offset;
  }
  std::size_t got = 0;
  bool atEnd = sized && offset + static_cast<std::int64_t>(want) == size_;
  while (got < want) {
    const ssize_t n = ::read(fd_, buffer_.get() + got, want - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      fdOffset_ += n;
    } else if (n == 0) {
      if (sized) fail_read_cut_short();
      atEnd = true;
      break;
    } else if (errno != EINTR) {
      fail_read();
    }
  }
  if (got == 0) return false;
  setWindow(buffer_.get(), buffer_.get() + got, offset, atEnd);
  return true;
}

}  // namespace zok::core
