// The raw-stretch rule, kept in step by encoder and decoder from the same counts: an
// escaped binary byte opens a stretch of bytes copied as they are while bytes of the
// escaped kind are not outnumbered, and kRawRun text bytes in a row end it.
#pragma once

#include <cstdint>

#include "common/byte_tables.h"

namespace zok::core {

inline constexpr int kRawRun = 10;
// symbolBin starts here, so that a text must show some escaped bytes before any opens a
// stretch.
inline constexpr std::int64_t kSymbolBinStart = 32;

// After the escaped byte c, with the counts including it.
constexpr bool opens_raw_stretch(std::int64_t symbolBin, std::int64_t symbolNoBin, int c) {
  return symbolBin >= symbolNoBin && is_binary_byte(c);
}

// Counts the byte c of an open stretch (rawCount > 0); true when the stretch ends with it.
constexpr bool raw_stretch_ends(int& rawCount, int c) {
  if (is_binary_byte(c)) {
    rawCount = kRawRun;
    return false;
  }
  return --rawCount == 0;
}

}  // namespace zok::core
