// Code indexes and their one to three codeword bytes, both ways, and the counter walk
// that hands out codes in lexicon line order.
#pragma once

#include <cstdint>

#include "common/byte_tables.h"

namespace zok {

// A codeword's bytes in order, first byte first; bytes behind its length are 0.
struct t_code {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
};

// Number of bytes of the codeword that starts with these bytes (1 to 3).
inline int codeword_length(const t_code& code) {
  if (code.bytes[0] < kFirstPrefixByte) return 1;
  return code.bytes[1] < kFirstPrefixByte ? 2 : 3;
}

// index in 0..kCodeSpace-1.
t_code code_index_to_bytes(int index);
// The index of a codeword; continuation bytes are not checked (non-codeword bytes count
// as symbol 0). `length` receives the number of bytes used.
int code_index_from_bytes(const std::uint8_t* bytes, int* length = nullptr);

// The index of a codeword packed as in word_codes, its bytes known to form a codeword;
// without a branch on its length, which differs from one entry to the next.
inline int code_index_of_packed(std::uint32_t code, const ByteTables& tables) {
  const int s0 = tables.codeword2sym[code & 0xFF];
  const int s1 = tables.codeword2sym[(code >> 8) & 0xFF];
  const int s2 = tables.codeword2sym[(code >> 16) & 0xFF];
  const int two = code_index_of(s0, s1);
  const int three = code_index_of(s0, s1, s2);
  return s0 < kFinalSymbols ? code_index_of(s0) : (s1 < kFinalSymbols ? two : three);
}

// Packs a t_code into the 32-bit word stored in word_codes (first byte lowest) and back.
std::uint32_t pack_code(const t_code& code);
// Inline: every word lookup that finds a codeword ends here.
inline t_code unpack_code(std::uint32_t word) {
  t_code code;
  for (int k = 0; k < 4; ++k) code.bytes[k] = static_cast<std::uint8_t>(word >> (8 * k));
  return code;
}

// Hands out the codes 0, 1, 2, ... without division (low, mid and high symbols).
class CodeCounter {
 public:
  t_code current() const;
  void advance();
  // False once every code of the code space has been handed out.
  bool valid() const { return high < kSymbols; }

 private:
  int low = 0;
  int mid = -1;   // absent
  int high = -1;  // absent
};

}  // namespace zok
