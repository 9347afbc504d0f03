// Small file helpers outside the transforms' block I/O: checked stdio writes for the
// compiled dictionary, the regular-file check of dictionary files, the directory for
// temporary files, little-endian numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"

namespace zok::core {

// Writes every byte or fails with a write error.
void write_bytes(std::FILE* f, const void* data, std::size_t size);

// Ends the run with a dictionary error (message, path and the reason) unless fd is a
// regular file: a directory, a FIFO or a device is refused before anything is read.
void require_regular_file(int fd, const char* message, const std::string& path);

// Where temporary files go: TMPDIR, or /tmp when it is unset or empty.
std::string temporary_directory();

inline std::uint32_t load_u32le(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace zok::core
