// The inputs that the library's and the program's archive tests share: prose, verse,
// CR LF, nothing, bytes no compressor shrinks, text around such bytes, and prose of any
// length for archives of several members.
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

// The members' size, as zokz writes them.
inline constexpr std::size_t kArchiveMember = std::size_t{1} << 22;

// Prose repeated to n bytes: text of any number of members.
inline std::string prose_of(std::size_t n) {
  const std::string one = prose();
  std::string text;
  while (text.size() < n) text += one;
  text.resize(n);
  return text;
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
