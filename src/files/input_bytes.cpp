#include "files/input_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/error.h"

namespace zok::files {

std::string read_all(int fd) {
  std::string bytes;
  std::size_t held = 0;
  for (;;) {
    if (bytes.size() - held < 65536) bytes.resize(std::max<std::size_t>(2 * bytes.size(), 1 << 20));
    const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) core::fail_read();
    held += static_cast<std::size_t>(n);
  }
  bytes.resize(held);
  return bytes;
}

InputBytes::InputBytes(const std::string& name) {
  if (name == "-") {
    held_ = read_all(STDIN_FILENO);
    return;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) core::fail_open(name, errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* mapped =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      mapped_ =
          std::string_view(static_cast<const char*>(mapped), static_cast<std::size_t>(st.st_size));
      ::close(fd);
      return;
    }
  }
  try {
    held_ = read_all(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

InputBytes::~InputBytes() {
  if (!mapped_.empty()) ::munmap(const_cast<char*>(mapped_.data()), mapped_.size());
}

}  // namespace zok::files
