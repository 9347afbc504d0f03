#include "common/byte_tables.h"

namespace zok {
namespace {

constexpr ByteTables make_tables(bool useDictionary) {
  ByteTables t;
  auto& add = t.addSymbols;
  for (int c = 127; c <= 255; ++c) add[c] = 1;
  add[151] = 0;
  for (int c : {35, 38, 60, 61, 62, 64, 94, 95, 123, 124, 125, 126}) add[c] = 1;
  for (int c = 0; c <= 4; ++c) add[c] = 1;
  for (int c = 14; c <= 31; ++c) add[c] = 1;
  // The reserved set is taken before 'A'..'Z' join the codeword bytes: capitals are
  // codeword bytes but never escaped, since the body holds no literal capitals.
  for (int c = 0; c < 256; ++c) {
    const bool control = c == 5 || c == 6 || c == 7 || c == 8 || c == 11 || c == 12;
    t.reservedSet[c] = (control || (useDictionary && add[c] == 1)) ? 1 : 0;
  }
  for (int c = 'A'; c <= 'Z'; ++c) add[c] = 1;
  int k = 0;
  for (int c = 0; c < 256; ++c) {
    if (add[c] == 1) {
      t.codeword2sym[c] = k;
      t.sym2codeword[k] = c;
      ++k;
    }
  }
  return t;
}

constexpr ByteTables kWithDictionary = make_tables(true);
constexpr ByteTables kWithoutDictionary = make_tables(false);

static_assert(kWithDictionary.sym2codeword[kFinalSymbols] == kFirstPrefixByte);
static_assert(kWithDictionary.sym2codeword[kSymbols - 1] == 255);

}  // namespace

const ByteTables& byte_tables(bool useDictionary) {
  return useDictionary ? kWithDictionary : kWithoutDictionary;
}

}  // namespace zok
