// The codeword alphabet: which bytes are codeword bytes, which are escaped in the body,
// and the symbol numbers of the codeword bytes. Two fixed instances, with and without
// the dictionary, built at compile time.
#pragma once

#include <array>

#include "common/control_bytes.h"

namespace zok::core {

inline constexpr int kSymbols = 189;          // codeword bytes
inline constexpr int kFinalSymbols = 167;     // symbols 0..166 end a codeword
inline constexpr int kPrefixSymbols = 22;     // symbols 167..188 are followed by another byte
inline constexpr int kFirstPrefixByte = 234;  // the byte of symbol 167
inline constexpr int kTwoByteCodes = kPrefixSymbols * kFinalSymbols;                      // 3,674
inline constexpr int kFirstTwoByteIndex = kFinalSymbols;                                  // 167
inline constexpr int kFirstThreeByteIndex = kFinalSymbols + kTwoByteCodes;                // 3,841
inline constexpr int kCodeSpace = kFirstThreeByteIndex + kPrefixSymbols * kTwoByteCodes;  // 84,669

// The symbol entry of a byte that is in no codeword.
inline constexpr int kNoSymbol = -1;

struct ByteTables {
  std::array<int, 256> addSymbols{};    // 1 for codeword bytes
  std::array<int, 256> reservedSet{};   // 1 for bytes escaped in the body
  std::array<int, 256> codeword2sym{};  // symbol number of a codeword byte, else 0
  std::array<int, 256> sym2codeword{};  // codeword byte of a symbol number, 189..255 are 0
  // codeword2sym, with kNoSymbol for the bytes that are in no codeword: one load tells
  // both whether a byte may stand in a codeword and what it stands for.
  std::array<int, 256> symbolOrNone{};
};

namespace detail {

constexpr ByteTables make_tables(bool useDictionary) {
  ByteTables t;
  auto& add = t.addSymbols;
  for (int c = 127; c <= 255; ++c) add[c] = 1;
  add[151] = 0;
  for (int c : {35, 38, 60, 61, 62, 64, 94, 95, 123, 124, 125, 126}) add[c] = 1;
  for (int c = 0; c <= 4; ++c) add[c] = 1;
  for (int c = 14; c <= 31; ++c) add[c] = 1;
  // The reserved set is taken before 'A'..'Z' join the codeword bytes: capitals are
  // codeword bytes but never escaped, since the body holds no literal capitals.
  for (int c = 0; c < 256; ++c)
    t.reservedSet[c] = (is_control_byte(c) || (useDictionary && add[c] == 1)) ? 1 : 0;
  for (int c = 'A'; c <= 'Z'; ++c) add[c] = 1;
  int k = 0;
  for (int c = 0; c < 256; ++c) {
    t.symbolOrNone[c] = kNoSymbol;
    if (add[c] == 1) {
      t.codeword2sym[c] = k;
      t.sym2codeword[k] = c;
      t.symbolOrNone[c] = k;
      ++k;
    }
  }
  return t;
}

}  // namespace detail

inline constexpr ByteTables kTablesWithDictionary = detail::make_tables(true);
inline constexpr ByteTables kTablesWithoutDictionary = detail::make_tables(false);

// The tables for a run with or without the dictionary.
constexpr const ByteTables& byte_tables(bool useDictionary) {
  return useDictionary ? kTablesWithDictionary : kTablesWithoutDictionary;
}

// True when no byte of the letters, space, CR and LF is reserved in either mode: the fast
// paths write them without counting them for the raw-stretch rule.
constexpr bool text_bytes_never_reserved() {
  for (int c = 0; c < 256; ++c) {
    const bool text = (c | 32) >= 'a' && (c | 32) <= 'z';
    if ((text || c == ' ' || c == '\r' || c == '\n') && kTablesWithDictionary.reservedSet[c] != 0)
      return false;
  }
  return true;
}

// Below 32 other than LF and CR, or above 127: decides raw stretches.
constexpr bool is_binary_byte(int c) {
  return (c < 32 && c != 10 && c != 13) || c > 127;
}

}  // namespace zok::core
