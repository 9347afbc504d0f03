#include "common/byte_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/error.h"

namespace zok {

void write_bytes(std::FILE* f, const void* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, f) != size) fail_write();
}

bool read_bytes(std::FILE* f, void* data, std::size_t size) {
  if (size == 0) return true;
  if (std::fread(data, 1, size, f) == size) return true;
  if (std::ferror(f)) fail_read();
  return false;
}

void write_u32le(std::FILE* f, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  write_bytes(f, bytes, 4);
}

std::int64_t stream_length(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) fail_read();
  const off_t length = ftello(f);
  if (length < 0) fail_read();
  seek_to(f, 0);
  return length;
}

void seek_to(std::FILE* f, std::int64_t offset) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) fail_read();
}

void require_regular_file(int fd, const char* message, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) fail_dictionary_file(message, path, errno);
  if (S_ISREG(st.st_mode)) return;
  // The system gives no reason for a FIFO or a device.
  if (S_ISDIR(st.st_mode)) fail_dictionary_file(message, path, EISDIR);
  fail_dictionary(message);
}

void flush_output(std::FILE* f) {
  if (std::fflush(f) != 0 || std::ferror(f)) fail_write();
}

}  // namespace zok
