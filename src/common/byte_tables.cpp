#include "common/byte_tables.h"

namespace zok::core {
namespace {

constexpr bool prefix_symbols_are_the_top_bytes() {
  for (int c = 0; c < 256; ++c) {
    const ByteTables& t = kTablesWithDictionary;
    if (t.addSymbols[c] != 0 && (t.codeword2sym[c] >= kFinalSymbols) != (c >= kFirstPrefixByte))
      return false;
  }
  return true;
}

// Without the dictionary the reserved set is the control bytes alone.
constexpr bool reserved_without_dictionary_are_the_control_bytes() {
  for (int c = 0; c < 256; ++c) {
    if ((kTablesWithoutDictionary.reservedSet[c] != 0) != is_control_byte(c)) return false;
  }
  return true;
}

// A control byte in the body is never read as a codeword byte.
constexpr bool control_bytes_are_no_codeword_bytes() {
  for (int control : kControlBytes) {
    if (kTablesWithDictionary.addSymbols[control] != 0) return false;
  }
  return true;
}

static_assert(control_bytes_are_no_codeword_bytes());
static_assert(text_bytes_never_reserved());
static_assert(kTablesWithDictionary.sym2codeword[kFinalSymbols] == kFirstPrefixByte);
static_assert(kTablesWithDictionary.sym2codeword[kSymbols - 1] == 255);
static_assert(prefix_symbols_are_the_top_bytes());
static_assert(reserved_without_dictionary_are_the_control_bytes());

}  // namespace
}  // namespace zok::core
