#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dictionary/code_index_set.h"
#include "dictionary/code_numbering.h"

namespace zok::core {
namespace {

std::vector<int> bytes_of(const t_code& code) {
  return std::vector<int>(code.bytes, code.bytes + codeword_length(code));
}

TEST(CodeNumbering, KnownIndexesAndTheirBytes) {
  const struct {
    int index;
    std::vector<int> bytes;
  } cases[] = {
      {0, {0}},
      {28, {64}},
      {29, {'A'}},
      {54, {'Z'}},
      {166, {233}},
      {167, {234, 0}},
      {333, {234, 233}},
      {334, {235, 0}},
      {3840, {255, 233}},
      {3841, {234, 234, 0}},
      {84668, {255, 255, 233}},
  };
  for (const auto& c : cases) {
    const t_code code = code_index_to_bytes(c.index);
    EXPECT_EQ(bytes_of(code), c.bytes) << "index " << c.index;
    int length = 0;
    EXPECT_EQ(code_index_from_bytes(code.bytes, &length), c.index);
    EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
  }
}

// Every code both ways, and the division-free walk against the closed form, line by line;
// bytes behind the codeword stay 0 so that the stored table is deterministic.
TEST(CodeNumbering, EveryIndexRoundTripsAndTheCounterWalkAgrees) {
  CodeCounter counter;
  for (int index = 0; index < kCodeSpace; ++index) {
    ASSERT_TRUE(counter.valid()) << index;
    const t_code code = code_index_to_bytes(index);
    const t_code walked = counter.current();
    ASSERT_EQ(pack_code(walked), pack_code(code)) << index;
    for (int b = codeword_length(code); b < 4; ++b) ASSERT_EQ(code.bytes[b], 0) << index;
    int length = 0;
    ASSERT_EQ(code_index_from_bytes(code.bytes, &length), index);
    ASSERT_EQ(length, index < 167 ? 1 : index < 3841 ? 2 : 3);
    counter.advance();
  }
  EXPECT_FALSE(counter.valid());
}

// The codeword that would start at each byte, whole with the bytes after the input taken
// as 0; a byte in no codeword adds nothing. Ranks follow the indexes.
TEST(CodeIndexSet, HoldsTheCodewordAtEveryByte) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> held;  // ascending
  } cases[] = {
      {{'A'}, {29}},  {{234, 233}, {166, 333}}, {{255, 255, 233}, {166, 3840, 84668}},
      {{234}, {167}}, {{'a', 'A', 'a'}, {29}},  {{}, {}},
  };
  for (const auto& c : cases) {
    const CodeIndexSet set(c.bytes.data(), c.bytes.size());
    std::vector<std::uint32_t> held;
    for (std::uint32_t index = 0; index < kCodeSpace + 10u; ++index) {
      if (!set.holds(index)) continue;
      EXPECT_EQ(set.rank(index), held.size()) << index;
      held.push_back(index);
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(set.count(), c.held.size());
    ZeroedArray<std::uint32_t> table(kCodeSpace);
    for (std::uint32_t index = 0; index < kCodeSpace; ++index) table[index] = index + 7;
    const ZeroedArray<std::uint32_t> kept = set.kept(table);
    ASSERT_EQ(kept.size(), c.held.size());
    for (std::size_t i = 0; i < c.held.size(); ++i) EXPECT_EQ(kept[i], c.held[i] + 7);
  }
}

TEST(CodeNumbering, PackKeepsTheFirstByteLowest) {
  const t_code code = code_index_to_bytes(3841);
  EXPECT_EQ(pack_code(code), 0x00EAEAu);
  EXPECT_EQ(pack_code(unpack_code(0x11EAEAu)), 0x11EAEAu);
  EXPECT_EQ(bytes_of(unpack_code(0x11EAEAu)), (std::vector<int>{234, 234, 0x11}));
}

TEST(CodeNumbering, ContinuationBytesAreNotChecked) {
  // Byte 'a' is no codeword byte: as a continuation it counts as symbol 0.
  const std::uint8_t two[] = {234, 'a', 0};
  EXPECT_EQ(code_index_from_bytes(two), 167);
  const std::uint8_t three[] = {234, 234, 'a'};
  EXPECT_EQ(code_index_from_bytes(three), 3841);
}

// The parser that the decoder, validation and the word table share, and its table form,
// against the reading of a codeword byte by byte, for every possible three bytes: the
// length, the first fault met in reading order, and the index of every whole codeword.
TEST(CodeNumbering, ParserAgreesWithByteByByteReadingForEveryThreeBytes) {
  const ByteTables& t = byte_tables(true);
  for (std::uint32_t packed = 0; packed < (1u << 24); ++packed) {
    const int b[3] = {static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                      static_cast<int>(packed >> 16)};
    int length = 1;
    CodewordFault fault =
        t.addSymbols[b[0]] != 0 ? CodewordFault::None : CodewordFault::NotACodewordByte;
    while (fault == CodewordFault::None && length < 3 && t.codeword2sym[b[length - 1]] >= 167) {
      if (t.addSymbols[b[length]] == 0) fault = CodewordFault::NotACodewordByte;
      ++length;
    }
    if (fault == CodewordFault::None && length == 3 && t.codeword2sym[b[2]] >= 167)
      fault = CodewordFault::ThirdByteIsAPrefix;
    const Codeword code = parse_packed_codeword(packed);
    ASSERT_EQ(code.fault, fault) << std::hex << packed;
    ASSERT_EQ(code.whole, fault == CodewordFault::None) << std::hex << packed;
    // The table form, as the passes over a dictionary's codes read them.
    ASSERT_EQ(kPackedIndex(packed) < PackedIndex::kNotWhole, code.whole) << std::hex << packed;
    if (fault != CodewordFault::None) continue;
    ASSERT_EQ(kPackedIndex(packed), static_cast<std::uint32_t>(code.index)) << std::hex << packed;
    ASSERT_EQ(code.length, length) << std::hex << packed;
    const std::uint32_t mask = ~0u >> (32 - 8 * length);
    ASSERT_EQ(pack_code(code_index_to_bytes(code.index)), packed & mask) << std::hex << packed;
  }
}

}  // namespace
}  // namespace zok::core
