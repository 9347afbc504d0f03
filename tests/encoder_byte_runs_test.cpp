// The scanner's block-at-a-time measures against the byte-at-a-time rules they stand for:
// every byte value at every place of a block, and random buffers near their end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "encoder/byte_runs.h"

namespace zok::core {
namespace {

bool plain(int b) {
  return !(b >= 'A' && b <= 'Z') && b != '.' && b != '!' && b != '?' &&
         !(b >= 5 && b <= 12 && b != 9 && b != 10);
}

template <typename Pred>
int run_of(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to, int max,
           Pred pred) {
  int n = 0;
  while (n < max && from + n < to && pred(bytes[from + n])) ++n;
  return n;
}

// Every byte value after 0 to 39 letters, with the end of the readable bytes at every
// distance, so that both the block loop and the byte loop meet it.
TEST(ByteRuns, EveryByteAtEveryPlace) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::vector<std::uint8_t> lower(80, 'q');
      std::vector<std::uint8_t> upper(80, 'Q');
      std::vector<std::uint8_t> text(80, 'x');
      lower[at] = upper[at] = text[at] = static_cast<std::uint8_t>(b);
      for (std::size_t size : {at, at + 1, at + 5, std::size_t{80}}) {
        const int max = 30;
        EXPECT_EQ(lower_run(lower.data(), lower.data() + size, max),
                  run_of(lower, 0, size, max, [](int c) { return c >= 'a' && c <= 'z'; }))
            << b << " at " << at << " of " << size;
        EXPECT_EQ(upper_run(upper.data(), upper.data() + size, max),
                  run_of(upper, 0, size, max, [](int c) { return c >= 'A' && c <= 'Z'; }))
            << b << " at " << at << " of " << size;
        std::vector<std::uint8_t> out(size + 16);
        const auto n = copy_plain_run(out.data(), text.data(), text.data() + size);
        ASSERT_EQ(n, run_of(text, 0, size, 1 << 20, plain)) << b << " at " << at;
        EXPECT_TRUE(std::equal(text.begin(), text.begin() + n, out.begin()));
      }
    }
  }
}

TEST(ByteRuns, RandomTextAndCopies) {
  std::mt19937 rng(7);
  const char* kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .,!?\t\n\x05\x0c\x80\xff";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> bytes(1 + rng() % 200);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
    const std::size_t from = rng() % bytes.size();
    const int max = 1 + static_cast<int>(rng() % 100);
    const std::uint8_t* const end = bytes.data() + bytes.size();
    EXPECT_EQ(lower_run(bytes.data() + from, end, max),
              run_of(bytes, from, bytes.size(), max, [](int c) { return c >= 'a' && c <= 'z'; }));
    std::vector<std::uint8_t> out(bytes.size() + 16);
    const auto n = copy_plain_run(out.data(), bytes.data() + from, end);
    EXPECT_EQ(n, run_of(bytes, from, bytes.size(), 1 << 20, plain));
    // Every byte copied with bit 5 set, which makes letters small.
    std::vector<std::uint8_t> padded = bytes;
    padded.resize(bytes.size() + 32, 'Z');
    std::vector<std::uint8_t> lowered(padded.size() + 32);
    const int len = static_cast<int>(bytes.size() - from);
    EXPECT_EQ(copy_words<true>(lowered.data(), padded.data() + from, len), lowered.data() + len);
    for (int i = 0; i < len; ++i) ASSERT_EQ(lowered[i], padded[from + i] | 0x20);
  }
}

}  // namespace
}  // namespace zok::core
