// Any bytes under any options: encoding is deterministic, decoding gives the bytes back, and
// the word lookup answers as the reference walk does for the words of the text and for its
// pieces between NUL bytes. The first input byte selects the options (bit 0 dictionary,
// bit 1 EOL coding, bit 2 try shorter); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"
#include "lookup_oracle.h"

using namespace zok::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Options options;
  options.useDictionary = (data[0] & 1) != 0;
  options.useEOLcoding = (data[0] & 2) != 0;
  options.tryShorter = (data[0] & 4) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const Dictionary& dictionary = fuzz::test_dictionary();
  // One lookup lives across all inputs, so its cache holds the words of every run before;
  // what it holds must never change what is written.
  static WordLookup seasoned(dictionary);
  static const WordTable table(dictionary);
  WordLookup fresh(dictionary);
  static LookupOracle walk(dictionary);
  fuzz::require_lookup_matches_walk(text, seasoned, walk);

  const std::string file = fuzz::encode_text(text, options, &seasoned);
  if (fuzz::encode_text(text, options, &fresh) != file) fuzz::fail("encoding is not deterministic");
  std::string back;
  try {
    back = fuzz::decode_file(file, &table);
  } catch (const Error& error) {
    fuzz::fail("an encoded file does not decode:", error.what());
  }
  if (back != text) fuzz::fail("the round trip changed the text");
  return 0;
}
