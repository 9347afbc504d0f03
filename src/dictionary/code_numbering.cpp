#include "dictionary/code_numbering.h"

namespace zok::core {
namespace {

const ByteTables& tables() {
  return byte_tables(true);
}

t_code make_code(int first, int second = -1, int third = -1) {
  const auto& sym2codeword = tables().sym2codeword;
  t_code code;
  code.bytes[0] = static_cast<std::uint8_t>(sym2codeword[first]);
  if (second >= 0) code.bytes[1] = static_cast<std::uint8_t>(sym2codeword[second]);
  if (third >= 0) code.bytes[2] = static_cast<std::uint8_t>(sym2codeword[third]);
  return code;
}

}  // namespace

t_code code_index_to_bytes(int index) {
  if (index < kFirstTwoByteIndex) return make_code(index);
  if (index < kFirstThreeByteIndex) {
    // The first two-byte index gives j = 0 and so the symbols kFinalSymbols, 0; every
    // kFinalSymbols indexes the first symbol rises by one.
    const int j = index - kFirstTwoByteIndex;
    return make_code(kFinalSymbols + j / kFinalSymbols, j % kFinalSymbols);
  }
  const int j = index - kFirstThreeByteIndex;
  return make_code(kFinalSymbols + j / kTwoByteCodes,
                   kFinalSymbols + (j / kFinalSymbols) % kPrefixSymbols, j % kFinalSymbols);
}

int code_index_from_bytes(const std::uint8_t* bytes, int* length) {
  // codeword2sym, not symbolOrNone: a byte that is in no codeword counts as symbol 0.
  const auto& codeword2sym = tables().codeword2sym;
  const int s0 = codeword2sym[bytes[0]];
  // A later byte is read only if the symbols before it continue, so a one-byte codeword may end
  // its buffer.
  const int s1 = continues_codeword(s0) ? codeword2sym[bytes[1]] : 0;
  const int s2 = continues_codeword(s0) && continues_codeword(s1) ? codeword2sym[bytes[2]] : 0;
  const Codeword code = parse_codeword(s0, s1, s2);
  if (length != nullptr) *length = code.length;
  return code.index;
}

std::uint32_t pack_code(const t_code& code) {
  return std::uint32_t(code.bytes[0]) | std::uint32_t(code.bytes[1]) << 8 |
         std::uint32_t(code.bytes[2]) << 16 | std::uint32_t(code.bytes[3]) << 24;
}

// Call only while valid() holds: after the last code high equals kSymbols, which is no symbol.
t_code CodeCounter::current() const {
  if (high >= 0) return make_code(high, mid, low);
  if (mid >= 0) return make_code(mid, low);
  return make_code(low);
}

void CodeCounter::advance() {
  if (++low < kFinalSymbols) return;
  low = 0;
  if (mid < 0) {
    mid = kFinalSymbols;
    return;
  }
  if (++mid < kSymbols) return;
  mid = kFinalSymbols;
  high = high < 0 ? kFinalSymbols : high + 1;
}

}  // namespace zok::core
