// Code indexes and their one to three codeword bytes, both ways, and the counter walk
// that hands out codes in lexicon line order.
#pragma once

#include <cstdint>

#include "common/byte_tables.h"
#include "common/codeword.h"

namespace zok::core {

// A codeword's bytes in order, first byte first; bytes behind its length are 0.
struct t_code {
  std::uint8_t bytes[4] = {0, 0, 0, 0};
};

// Number of bytes of the codeword that starts with these bytes (1 to 3).
constexpr int codeword_length(const t_code& code) {
  return parse_codeword(kTablesWithDictionary.symbolOrNone[code.bytes[0]],
                        kTablesWithDictionary.symbolOrNone[code.bytes[1]], 0)
      .length;
}

// index in 0..kCodeSpace-1.
t_code code_index_to_bytes(int index);
// The index of a codeword; continuation bytes are not checked (non-codeword bytes count
// as symbol 0). `length` receives the number of bytes used.
int code_index_from_bytes(const std::uint8_t* bytes, int* length = nullptr);

// The index of a codeword packed as in word_codes, its bytes known to form a codeword.
constexpr int code_index_of_packed(std::uint32_t code) {
  return parse_packed_codeword(code).index;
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

}  // namespace zok::core
