// The codeword alphabet: which bytes are codeword bytes, which are escaped in the body,
// and the symbol numbers of the codeword bytes. Two fixed instances, with and without
// the dictionary.
#pragma once

#include <array>

namespace zok {

inline constexpr int kSymbols = 189;          // codeword bytes
inline constexpr int kFinalSymbols = 167;     // symbols 0..166 end a codeword
inline constexpr int kPrefixSymbols = 22;     // symbols 167..188 are followed by another byte
inline constexpr int kFirstPrefixByte = 234;  // the byte of symbol 167
inline constexpr int kTwoByteCodes = kPrefixSymbols * kFinalSymbols;                      // 3,674
inline constexpr int kFirstTwoByteIndex = kFinalSymbols;                                  // 167
inline constexpr int kFirstThreeByteIndex = kFinalSymbols + kTwoByteCodes;                // 3,841
inline constexpr int kCodeSpace = kFirstThreeByteIndex + kPrefixSymbols * kTwoByteCodes;  // 84,669

struct ByteTables {
  std::array<int, 256> addSymbols{};    // 1 for codeword bytes
  std::array<int, 256> reservedSet{};   // 1 for bytes escaped in the body
  std::array<int, 256> codeword2sym{};  // symbol number of a codeword byte, else 0
  std::array<int, 256> sym2codeword{};  // codeword byte of a symbol number, 189..255 are 0
};

// Code index of a codeword from the symbols of its bytes: a final symbol alone, or one or
// two prefix symbols followed by a final symbol.
constexpr int code_index_of(int s0) {
  return s0;
}
constexpr int code_index_of(int s0, int s1) {
  return kFirstTwoByteIndex + kFinalSymbols * (s0 - kFinalSymbols) + s1;
}
constexpr int code_index_of(int s0, int s1, int s2) {
  return kFirstThreeByteIndex + kTwoByteCodes * (s0 - kFinalSymbols) +
         kFinalSymbols * (s1 - kFinalSymbols) + s2;
}

// The tables for a run with or without the dictionary; built at compile time.
const ByteTables& byte_tables(bool useDictionary);

// Below 32 other than LF and CR, or above 127: decides raw stretches.
constexpr bool is_binary_byte(int c) {
  return (c < 32 && c != 10 && c != 13) || c > 127;
}

}  // namespace zok
