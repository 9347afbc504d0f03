// The layout of the compiled dictionary file zok_lz77.mph, for its writer and its reader:
//   aut_size | aut_size records (transition, count) | n_strings | n_chars | n_strings codes
// every number 32-bit little-endian. Records and codes lie in the file as in memory, each
// at an offset that is a multiple of 4, so that the file's bytes are read in place.
#pragma once

#include <bit>
#include <cstdint>

#include "dictionary/dictionary.h"

namespace zok::core {

static_assert(std::endian::native == std::endian::little);

// Limits a reader checks before it trusts a count; no build exceeds them.
inline constexpr std::uint32_t kMaxCompiledStrings = kMaxAutSize;
inline constexpr std::uint32_t kMaxCompiledChars = 1u << 28;

// Where each part of a file with these counts lies.
struct CompiledLayout {
  std::uint32_t aut_size = 0;
  std::uint32_t n_strings = 0;

  static constexpr std::uint64_t autSizeAt() { return 0; }
  static constexpr std::uint64_t recordsAt() { return 4; }
  constexpr std::uint64_t nStringsAt() const { return recordsAt() + 8 * std::uint64_t{aut_size}; }
  constexpr std::uint64_t nCharsAt() const { return nStringsAt() + 4; }
  constexpr std::uint64_t codesAt() const { return nCharsAt() + 4; }
  constexpr std::uint64_t fileSize() const { return codesAt() + 4 * std::uint64_t{n_strings}; }
};
static_assert(sizeof(fsa_record) == 8);
// The counts alone, with no record and no code.
inline constexpr std::uint64_t kMinCompiledSize = CompiledLayout{}.fileSize();

}  // namespace zok::core
