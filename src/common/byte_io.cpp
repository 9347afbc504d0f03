#include "common/byte_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/error.h"

namespace zok::core {

std::string temporary_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

void write_bytes(std::FILE* f, const void* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, f) != size) fail_write();
}

void require_regular_file(int fd, const char* message, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) fail_dictionary_file(message, path, errno);
  if (S_ISREG(st.st_mode)) return;
  // The system gives no reason for a FIFO or a device.
  if (S_ISDIR(st.st_mode)) fail_dictionary_file(message, path, EISDIR);
  fail_dictionary(message);
}

}  // namespace zok::core
