// The code indexes that a transformed input may call for: one for the codeword that would
// start at each of its bytes. A decoding run of a small input keeps the hash numbers of
// these alone, instead of a table over every code index.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_tables.h"
#include "common/zeroed_array.h"

namespace zok::core {

class CodeIndexSet {
 public:
  static constexpr std::uint32_t kHeldSpace = kCodeSpace;  // every codeword's index is below

  // From every byte of the input, the bytes after its end taken as 0: the codeword a
  // decoder reads at any place is made of the bytes there, whole, so its index is among
  // these (the 0 bytes only add indexes nobody asks for).
  CodeIndexSet(const std::uint8_t* bytes, std::size_t size);

  bool holds(std::uint32_t index) const { return holds(bits_.data(), index); }
  // The same on the set's bits, for a loop that keeps them in a register: an index from
  // kHeldSpace up, which no word holds, reads the bit of kHeldSpace, which is never set.
  static bool holds(const std::uint64_t* bits, std::uint32_t index) {
    const std::uint32_t at = std::min(index, kHeldSpace);
    return ((bits[at / 64] >> (at % 64)) & 1) != 0;
  }
  const std::uint64_t* bits() const { return bits_.data(); }
  // The place of a held index among those held, from 0 up in index order.
  std::uint32_t rank(std::uint32_t index) const {
    const std::uint64_t below = bits_[index / 64] & ((std::uint64_t(1) << (index % 64)) - 1);
    return ranks_[index / 64] + static_cast<std::uint32_t>(std::popcount(below));
  }
  std::uint32_t count() const { return count_; }
  // The entries of a table over every code index that the set holds, each at its rank.
  ZeroedArray<std::uint32_t> kept(const ZeroedArray<std::uint32_t>& table) const;

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> ranks_;  // indexes held below each word of bits_
  std::uint32_t count_ = 0;
};

}  // namespace zok::core
