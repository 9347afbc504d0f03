#include <gtest/gtest.h>

#include <vector>

#include "dictionary/code_numbering.h"

namespace zok {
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

}  // namespace
}  // namespace zok
