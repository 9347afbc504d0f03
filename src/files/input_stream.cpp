#include "files/input_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/error.h"

namespace zok::files {

InputStream::InputStream(const std::string& name) {
  if (name == "-") {
    fd_ = STDIN_FILENO;
    standardInput_ = true;
  } else {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) core::fail_open(name, errno);
  }
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) opened_ = st;
}

InputStream::~InputStream() {
  if (!standardInput_ && fd_ >= 0) ::close(fd_);
}

std::size_t InputStream::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) core::fail_read();
    if (n == 0 && capacity > 0) ended_ = true;
    read_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

std::uint64_t InputStream::skip(std::uint64_t n) {
  if (!opened_ || standardInput_) {
    std::uint64_t skipped = 0;
    char block[65536];
    while (skipped < n) {
      const std::size_t got =
          read(block, static_cast<std::size_t>(std::min<std::uint64_t>(n - skipped, sizeof block)));
      if (got == 0) break;
      skipped += got;
    }
    return skipped;
  }
  const auto size = static_cast<std::uint64_t>(opened_->st_size);
  const std::uint64_t moved = std::min(n, size > read_ ? size - read_ : 0);
  if (::lseek(fd_, static_cast<off_t>(moved), SEEK_CUR) < 0) core::fail_read();
  read_ += moved;
  if (moved < n) ended_ = true;
  return moved;
}

bool InputStream::changed() const {
  if (!opened_) return false;
  struct stat now;
  if (::fstat(fd_, &now) != 0) return true;
  const struct stat& then = *opened_;
  return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != then.st_mtim.tv_nsec ||
         (ended_ && read_ != static_cast<std::uint64_t>(then.st_size));
}

}  // namespace zok::files
