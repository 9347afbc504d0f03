// The inputs that the library's and the program's archive tests share: prose, verse,
// CR LF, nothing, bytes no compressor shrinks, text around such bytes, and prose of any
// length for archives of several members.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// Whatever was written before a refusal is the original's first members, whole (members: the
// library's MemberInfo or the reader's own heads).
template <class Member>
void expect_verified_prefix(const std::string& written, const std::string& original,
                            const std::vector<Member>& members) {
  std::uint64_t boundary = 0;
  bool atBoundary = written.empty();
  for (const Member& member : members) {
    boundary += member.originalSize;
    atBoundary = atBoundary || boundary == written.size();
  }
  EXPECT_TRUE(atBoundary) << written.size() << " bytes written is not a member boundary";
  EXPECT_TRUE(original.compare(0, written.size(), written) == 0)
      << "what was written is not the original";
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
