// Byte I/O on buffered stdio streams, with read and write failures turned into errors.
// The transforms read and write one byte at a time; these stay inline and unlocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"

namespace zok {

// The next byte, or EOF at the end; a failing stream is an error, not an end.
inline int read_byte(std::FILE* f) {
  const int c = getc_unlocked(f);
  if (c == EOF && std::ferror(f)) [[unlikely]]
    fail_read();
  return c;
}

inline void write_byte(std::FILE* f, int c) {
  if (putc_unlocked(c, f) == EOF) [[unlikely]]
    fail_write();
}

void write_bytes(std::FILE* f, const void* data, std::size_t size);
// Reads exactly size bytes; false when the stream ends first.
bool read_bytes(std::FILE* f, void* data, std::size_t size);
void write_u32le(std::FILE* f, std::uint32_t value);

// Length of a seekable stream; leaves the position at offset 0.
std::int64_t stream_length(std::FILE* f);
void seek_to(std::FILE* f, std::int64_t offset);
// Flushes and reports a failed flush as a write error.
void flush_output(std::FILE* f);

// Ends the run with a dictionary error (message, path and the reason) unless fd is a
// regular file: a directory, a FIFO or a device is refused before anything is read.
void require_regular_file(int fd, const char* message, const std::string& path);

inline std::uint32_t load_u32le(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace zok
