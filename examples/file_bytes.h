// Whole files as byte strings, for the example programs.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

inline std::string read_file(const char* name) {
  // Opening at the end lets tellg() give the size, so one read fills the string.
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  std::string bytes;
  if (in) {
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Covers a failed open as well as a short read, which sets failbit.
  if (!in) throw std::runtime_error(std::string("cannot read ") + name);
  return bytes;
}

inline void write_file(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // Without the flush, an error on still-buffered bytes would go unreported in the destructor.
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
    throw std::runtime_error(std::string("cannot write ") + name);
}
