// Range coder and EOL model: exact stream bytes, carries, buffer growth, the context
// formula at its band edges and the count halving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "driver/exit_status.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decision {
  std::uint32_t count0;
  std::uint32_t count1;
  int bit;
};

Bytes stream_of(RangeEncoder& coder) {
  coder.finishEncoding();
  return Bytes(coder.data(), coder.data() + coder.size());
}

Bytes encode_decisions(const std::vector<Decision>& decisions) {
  RangeEncoder coder;
  coder.startEncoding();
  for (const Decision& d : decisions) coder.encodeBit(d.count0, d.count1, d.bit);
  return stream_of(coder);
}

// Decodes every decision and checks its outcome; the stream must last exactly that long.
void expect_decodes(const Bytes& stream, const std::vector<Decision>& decisions) {
  RangeDecoder decoder;
  decoder.startDecoding(stream.data(), static_cast<std::uint32_t>(stream.size()));
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    ASSERT_EQ(decoder.decodeBit(decisions[i].count0, decisions[i].count1), decisions[i].bit)
        << "decision " << i;
  }
}

// Deterministic decisions with varied counts, outcomes drawn with their own odds.
std::vector<Decision> pseudo_random_decisions(int n) {
  std::vector<Decision> out;
  std::uint32_t x = 12345;
  auto next = [&x] {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x >> 8;
  };
  for (int i = 0; i < n; ++i) {
    const std::uint32_t c0 = next() % 2000 + 1;
    const std::uint32_t c1 = next() % 2000 + 1;
    const int bit = next() % (c0 + c1) < c1 ? 1 : 0;
    out.push_back({c0, c1, bit});
  }
  return out;
}

std::uint64_t fnv1a(const Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(RangeCoder, FirstLineEndVectors) {
  // One line end with fresh counts, then the line-end type: LF is the upper half.
  RangeEncoder lf;
  lf.startEncoding();
  lf.encodeBit(1, 1, 1);
  lf.encodeHalf(1);
  EXPECT_EQ(stream_of(lf), (Bytes{0x00, 0xBF, 0xFF, 0xFF, 0xFE}));

  // CR LF: three 0xFF held back and only released by the last flush step.
  RangeEncoder crlf;
  crlf.startEncoding();
  crlf.encodeBit(1, 1, 1);
  crlf.encodeHalf(0);
  EXPECT_EQ(stream_of(crlf), (Bytes{0x00, 0x7F, 0xFF, 0xFF, 0xFF}));

  const Bytes lfStream{0x00, 0xBF, 0xFF, 0xFF, 0xFE};
  RangeDecoder d1;
  d1.startDecoding(lfStream.data(), 5);
  EXPECT_EQ(d1.decodeBit(1, 1), 1);
  EXPECT_EQ(d1.decodeHalf(), 1);
  const Bytes crlfStream{0x00, 0x7F, 0xFF, 0xFF, 0xFF};
  RangeDecoder d2;
  d2.startDecoding(crlfStream.data(), 5);
  EXPECT_EQ(d2.decodeBit(1, 1), 1);
  EXPECT_EQ(d2.decodeHalf(), 0);
}

TEST(RangeCoder, NoDecisionsGiveFiveBytes) {
  RangeEncoder coder;
  coder.startEncoding();
  EXPECT_EQ(stream_of(coder), (Bytes{0, 0, 0, 0, 0}));
}

TEST(RangeCoder, CarryTurnsHeldBackBytesIntoZeros) {
  // 0x7F and two held-back 0xFF become 0x80 0x00 0x00 when the last decision carries.
  const std::vector<Decision> decisions{{1, 1, 1}, {3, 32763, 0}, {5, 32761, 0}, {100, 2, 1}};
  const Bytes stream = encode_decisions(decisions);
  EXPECT_EQ(stream, (Bytes{0x00, 0x80, 0x00, 0x00, 0x1C, 0x69, 0x69, 0x4C, 0x00}));
  expect_decodes(stream, decisions);
}

TEST(RangeCoder, StreamGrowsPastItsFirstBuffers) {
  // Over 25,000 bytes: the buffer doubles at 10,240 and at 20,480 bytes.
  const std::vector<Decision> decisions = pseudo_random_decisions(250000);
  const Bytes stream = encode_decisions(decisions);
  ASSERT_EQ(stream.size(), 25448u);
  EXPECT_EQ(stream[0], 0x00);
  EXPECT_EQ(fnv1a(stream), 0x10e1af21907df25dull);
  expect_decodes(stream, decisions);
}

TEST(RangeCoder, DecoderReadsExactlyTheWholeStream) {
  const std::vector<Decision> decisions = pseudo_random_decisions(5000);
  const Bytes stream = encode_decisions(decisions);
  expect_decodes(stream, decisions);

  // One byte short: the renormalisation that needs the last byte finds the end.
  const Bytes shorter(stream.begin(), stream.end() - 1);
  try {
    expect_decodes(shorter, decisions);
    FAIL() << "a shortened stream decoded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "File is corrupted!");
    EXPECT_EQ(e.kind(), ErrorKind::EolStreamEnded);
    EXPECT_EQ(cli::message_stream(e.kind()), cli::Stream::Out);
    EXPECT_EQ(cli::exit_status(e.kind()), cli::kExitFailure);
  }
}

TEST(RangeCoder, StreamShorterThanFiveBytesFailsAtStart) {
  const Bytes stream{0x00, 0xBF, 0xFF, 0xFF};
  RangeDecoder decoder;
  try {
    decoder.startDecoding(stream.data(), 4);
    FAIL() << "a 4-byte stream was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "File is corrupted!");
    EXPECT_EQ(cli::exit_status(e.kind()), cli::kExitFailure);
  }
}

TEST(RangeCoder, ExtremeCountsRoundTrip) {
  std::vector<Decision> decisions;
  for (int i = 0; i < 3000; ++i) {
    decisions.push_back({32766, 1, i % 97 == 0 ? 1 : 0});
    decisions.push_back({1, 32766, i % 89 == 0 ? 0 : 1});
  }
  expect_decodes(encode_decisions(decisions), decisions);
}

struct ContextCase {
  std::int64_t L;
  int prev;
  int next;
  int expected;
};

// The division by reciprocal is exact for every total, at the ranges where a floor is
// most easily missed: just below and at each multiple near the top, and the extremes.
TEST(RangeCoder, ReciprocalDivisionIsExact) {
  std::uint32_t x = 12345;
  for (std::uint32_t d = 2; d <= 32767; ++d) {  // a total of two counts of at least 1
    const std::uint32_t top = 0xFFFFFFFFu / d * d;
    std::vector<std::uint32_t> ranges = {0, 1, d - 1, d, 1u << 24, 0xFFFFFFFFu, top, top - 1};
    for (int i = 0; i < 8; ++i) {
      x = x * 1664525u + 1013904223u;
      ranges.push_back(x);
    }
    for (const std::uint32_t n : ranges) {
      ASSERT_EQ(RangeEncoder::divide_by_reciprocal(n, kReciprocals[d]), n / d) << n << " / " << d;
    }
  }
}

// A coder that divides by reciprocals writes the stream of the one that divides.
TEST(RangeCoder, ReciprocalCoderWritesTheSameStream) {
  RangeEncoder dividing;
  RangeEncoder multiplying;
  dividing.startEncoding();
  multiplying.startEncoding();
  std::uint32_t x = 99;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    const std::uint32_t count0 = 1 + (x >> 8) % 30000;
    const std::uint32_t count1 = 1 + (x >> 3) % (32767 - count0);
    const int bit = (x >> 30) == 0 ? 1 : 0;
    dividing.encodeBit(count0, count1, bit);
    multiplying.encodeBitByReciprocal(count0, count1, bit, kReciprocals[count0 + count1]);
  }
  dividing.finishEncoding();
  multiplying.finishEncoding();
  ASSERT_EQ(dividing.size(), multiplying.size());
  EXPECT_EQ(0, std::memcmp(dividing.data(), multiplying.data(), dividing.size()));
}

TEST(EolContext, BandEdges) {
  const ContextCase cases[] = {
      // Line length bands of five; 80 and above share band 16.
      {1, 'a', ' ', 75},
      {4, 'a', ' ', 75},
      {5, 'a', ' ', 145},
      {79, 'a', ' ', 75 + 70 * 15},
      {80, 'a', ' ', 75 + 70 * 16},
      {100000, 'a', ' ', 75 + 70 * 16},
      // Previous character: letter pairs share a band, everything else is band 13.
      {1, 'b', ' ', 75},
      {1, 'c', ' ', 80},
      {1, 'y', ' ', 75 + 5 * 12},
      {1, 'z', ' ', 75 + 5 * 12},
      {1, 'A', ' ', 75 + 5 * 13},
      {1, '\n', ' ', 75 + 5 * 13},
      {1, '\r', ' ', 75 + 5 * 13},
      {1, 0, ' ', 75 + 5 * 13},
      {1, 200, ' ', 75 + 5 * 13},
      // Next character: 32..63 and CR/LF, 64..95, 96..255, controls and the end.
      {1, 'a', '\n', 75},
      {1, 'a', '\r', 75},
      {1, 'a', '?', 75},
      {1, 'a', '@', 76},
      {1, 'a', '_', 76},
      {1, 'a', '`', 77},
      {1, 'a', 127, 77},
      {1, 'a', 128, 77},
      {1, 'a', 255, 77},
      {1, 'a', '\t', 78},
      {1, 'a', 0, 78},
      {1, 'a', 31, 78},
      {1, 'a', -1, 78},
      // The largest context the formula reaches.
      {80, 0, -1, 1263},
  };
  for (const ContextCase& c : cases) {
    EXPECT_EQ(EolModel::eolContext(c.L, c.prev, c.next), c.expected)
        << "L=" << c.L << " p=" << c.prev << " n=" << c.next;
  }
}

TEST(EolModel, HalvesAtThe8192ndSpaceOfAContext) {
  EolModel model;
  model.InitOrder1();
  RangeEncoder coder;
  coder.startEncoding();
  const int k = EolModel::eolContext(12, 'e', 'x');
  for (int i = 0; i < 8191; ++i) model.encode(coder, k, 0);
  EXPECT_EQ(model.zeros(k), 32765);
  EXPECT_EQ(model.ones(k), 1);
  model.encode(coder, k, 0);
  EXPECT_EQ(model.zeros(k), 16385);
  EXPECT_EQ(model.ones(k), 1);
  // Only the context that was used moved.
  EXPECT_EQ(model.zeros(k + 1), 1);
  EXPECT_EQ(model.ones(k - 1), 1);
}

TEST(EolModel, HalvingRoundsUpBothCounts) {
  EolModel model;
  model.InitOrder1();
  RangeEncoder coder;
  coder.startEncoding();
  const int k = 500;
  // 4,096 line ends and 4,095 spaces: 16,385 + 16,381 = 32,766; one more line end passes.
  for (int i = 0; i < 4096; ++i) model.encode(coder, k, 1);
  for (int i = 0; i < 4095; ++i) model.encode(coder, k, 0);
  ASSERT_EQ(model.ones(k), 16385);
  ASSERT_EQ(model.zeros(k), 16381);
  model.encode(coder, k, 1);
  EXPECT_EQ(model.ones(k), (16389 + 1) / 2);
  EXPECT_EQ(model.zeros(k), (16381 + 1) / 2);
}

TEST(EolModel, DecoderLearnsInStepWithTheEncoder) {
  // Outcomes with structure, over a few contexts, long enough to halve some of them.
  std::vector<std::pair<int, int>> decisions;
  for (int i = 0; i < 60000; ++i) {
    const int k = 75 + (i % 7) * 70;
    decisions.push_back({k, (i % 7 == 3 || i % 13 == 0) ? 1 : 0});
  }
  EolModel encoderModel;
  encoderModel.InitOrder1();
  RangeEncoder coder;
  coder.startEncoding();
  for (auto [k, bit] : decisions) encoderModel.encode(coder, k, bit);
  const Bytes stream = stream_of(coder);

  EolModel decoderModel;
  decoderModel.InitOrder1();
  RangeDecoder decoder;
  decoder.startDecoding(stream.data(), static_cast<std::uint32_t>(stream.size()));
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    ASSERT_EQ(decoderModel.decode(decoder, decisions[i].first), decisions[i].second) << i;
  }
  for (int k = 0; k < EolModel::kContexts; ++k) {
    ASSERT_EQ(decoderModel.zeros(k), encoderModel.zeros(k)) << k;
    ASSERT_EQ(decoderModel.ones(k), encoderModel.ones(k)) << k;
  }
}

}  // namespace
}  // namespace zok::core
