// The inputs that the library's and the program's archive tests share: prose, verse,
// CR LF, nothing, bytes no compressor shrinks, and text around such bytes.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "golden_inputs.h"
#include "test_files.h"

namespace zok::test {

inline std::string prose() {
  return read_file(kGoldenDir / "prose.txt");
}

// Bytes that no compressor shrinks, as a gzip member inside a tar is to zstd.
inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

inline std::vector<NamedInput> archive_inputs() {
  return {{"prose", prose()},
          {"verse", read_file(kGoldenDir / "verse.txt")},
          {"crlf", with_crlf(prose())},
          {"empty", ""},
          {"random", random_bytes(40000, 1)},
          {"mixed", prose() + random_bytes(30000, 2) + prose()}};
}

}  // namespace zok::test
