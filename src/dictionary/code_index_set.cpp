#include "dictionary/code_index_set.h"

#include <algorithm>

#include "common/codeword.h"

namespace zok::core {

CodeIndexSet::CodeIndexSet(const std::uint8_t* bytes, std::size_t size)
    : bits_(kHeldSpace / 64 + 1, 0), ranks_(bits_.size(), 0) {
  const auto at = [&](std::size_t i) { return i < size ? unsigned{bytes[i]} : 0u; };
  for (std::size_t i = 0; i < size; ++i) {
    // Not whole: beyond every code index.
    const std::uint32_t index = kPackedIndex.of(bytes[i], at(i + 1), at(i + 2)).index;
    if (index < kHeldSpace) bits_[index / 64] |= std::uint64_t(1) << (index % 64);
  }
  for (std::size_t w = 0; w < bits_.size(); ++w) {
    ranks_[w] = count_;
    count_ += static_cast<std::uint32_t>(std::popcount(bits_[w]));
  }
}

ZeroedArray<std::uint32_t> CodeIndexSet::kept(const ZeroedArray<std::uint32_t>& table) const {
  ZeroedArray<std::uint32_t> kept(count_);
  const std::size_t end = std::min<std::size_t>(table.size(), kHeldSpace);
  for (std::uint32_t index = 0; index < end; ++index)
    if (holds(index)) kept[rank(index)] = table[index];
  return kept;
}

}  // namespace zok::core
