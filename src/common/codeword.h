// Reading a codeword: its length from its first bytes, the validity of each byte and its
// code index, from the symbols of its bytes. One parser for everything that reads
// codewords: the decoder's tokens, the validation of a compiled dictionary, the decoder's
// word table and the lengths the encoder's lookup hands out.
#pragma once

#include <cstdint>

#include "common/byte_tables.h"

namespace zok::core {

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

// A codeword byte of a prefix symbol is followed by another byte of the same codeword.
constexpr bool continues_codeword(int symbol) {
  return symbol >= kFinalSymbols;
}

enum class CodewordFault : std::uint8_t {
  None,
  NotACodewordByte,    // a byte of the codeword is in no codeword (symbol kNoSymbol)
  ThirdByteIsAPrefix,  // three bytes and the last would call for a fourth
};

struct Codeword {
  int length;           // 1 to 3 bytes, from the first two symbols
  int index;            // the code index; meaningful when whole
  bool whole;           // every byte a codeword byte, and the last a final symbol
  CodewordFault fault;  // the first fault in reading order; None when whole
};

// The codeword whose bytes have the symbols s0, s1, s2 (symbolOrNone entries); those past
// its length are not looked at but for the index, which then ignores them. Without a
// branch: whether a codeword goes on is a coin toss from one to the next. A caller that
// only asks whether it is whole pays nothing for the fault.
constexpr Codeword parse_codeword(int s0, int s1, int s2) {
  const unsigned second = continues_codeword(s0);
  const unsigned third = second & unsigned{continues_codeword(s1)};
  const unsigned notByte =
      unsigned{s0 < 0} | (second & unsigned{s1 < 0}) | (third & unsigned{s2 < 0});
  const unsigned prefixThird = third & unsigned{continues_codeword(s2)};
  const CodewordFault fault = notByte       ? CodewordFault::NotACodewordByte
                              : prefixThird ? CodewordFault::ThirdByteIsAPrefix
                                            : CodewordFault::None;
  const int index2 = code_index_of(s0, s1);
  const int index3 = code_index_of(s0, s1, s2);
  return {1 + static_cast<int>(second + third), third ? index3 : (second ? index2 : s0),
          (notByte | prefixThird) == 0, fault};
}

// The same for a codeword packed into a 32-bit word, first byte lowest (word_codes).
constexpr Codeword parse_packed_codeword(std::uint32_t code,
                                         const ByteTables& tables = kTablesWithDictionary) {
  return parse_codeword(tables.symbolOrNone[code & 0xFF], tables.symbolOrNone[(code >> 8) & 0xFF],
                        tables.symbolOrNone[(code >> 16) & 0xFF]);
}

// The code index of a packed codeword by table loads and no branch, for passes over every
// code of a dictionary: kNotWhole or more when the codeword is not whole. The length in
// bytes less one selects the tables; each byte adds its share of the index there, and a
// byte that may not stand where it is adds kNotWhole, more than any sum of shares.
class PackedIndex {
 public:
  static constexpr std::uint32_t kNotWhole = std::uint32_t(1) << 24;

  constexpr PackedIndex() {
    const auto& symbol = kTablesWithDictionary.symbolOrNone;
    for (int b = 0; b < 256; ++b) {
      const int s = symbol[b];
      const bool final = s >= 0 && !continues_codeword(s);
      const bool prefix = s >= 0 && continues_codeword(s);
      prefix_[b] = prefix ? 1 : 0;
      share_[0][0][b] = final ? static_cast<std::uint32_t>(s) : kNotWhole;
      share_[1][0][b] = static_cast<std::uint32_t>(code_index_of(s, 0));
      share_[2][0][b] = static_cast<std::uint32_t>(code_index_of(s, kFinalSymbols, 0));
      share_[1][1][b] = final ? static_cast<std::uint32_t>(s) : kNotWhole;
      share_[2][1][b] = static_cast<std::uint32_t>(code_index_of(kFinalSymbols, s, 0) -
                                                   code_index_of(kFinalSymbols, kFinalSymbols, 0));
      share_[2][2][b] = final ? static_cast<std::uint32_t>(s) : kNotWhole;
    }
  }

  constexpr std::uint32_t operator()(std::uint32_t code) const {
    return of(code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF).index;
  }

  // The codeword whose bytes are b0, b1, b2, those past its length ignored: its index as
  // above and its length in bytes.
  struct Parsed {
    std::uint32_t index;
    std::uint32_t length;
  };
  constexpr Parsed of(unsigned b0, unsigned b1, unsigned b2) const {
    const unsigned more = prefix_[b0];
    const unsigned k = more + (more & prefix_[b1]);
    return {share_[k][0][b0] + share_[k][1][b1] + share_[k][2][b2], k + 1};
  }

 private:
  // [bytes - 1][byte][value]; the shares of bytes past the codeword stay 0.
  std::uint32_t share_[3][3][256] = {};
  std::uint8_t prefix_[256] = {};
};
inline constexpr PackedIndex kPackedIndex{};

static_assert(parse_packed_codeword(0x00).index == 0);
static_assert(parse_packed_codeword(0xE9).index == kFirstTwoByteIndex - 1);
static_assert(parse_packed_codeword(0x00EA).length == 2);
static_assert(parse_packed_codeword(0x00EA).index == kFirstTwoByteIndex);
static_assert(parse_packed_codeword(0x00EAEA).index == kFirstThreeByteIndex);
static_assert(parse_packed_codeword(0xE9FFFF).index == kCodeSpace - 1);
static_assert(parse_packed_codeword(0xEAEAEA).fault == CodewordFault::ThirdByteIsAPrefix);
static_assert(parse_packed_codeword(0x20EA).fault == CodewordFault::NotACodewordByte);
static_assert(parse_packed_codeword(0x2000).fault == CodewordFault::None);  // one byte: 0x20 unread
static_assert(kPackedIndex(0x00EAEA) == kFirstThreeByteIndex);
static_assert(kPackedIndex(0xE9FFFF) == kCodeSpace - 1);
static_assert(kPackedIndex(0x20EA) >= PackedIndex::kNotWhole);
static_assert(kPackedIndex(0xEAEAEA) >= PackedIndex::kNotWhole);

}  // namespace zok::core
