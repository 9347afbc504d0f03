// Any bytes under any options: an encode on several threads with tiny segments writes the
// bytes and the progress text of the encode on one. The first input byte selects the
// options (bit 0 dictionary, bit 1 EOL coding, bit 2 try shorter), the second the threads
// (2 to 9, low three bits) and the segment size (1 to 32 bytes, the others); the rest is
// the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/error.h"
#include "common/reporter.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder.h"
#include "fuzz_support.h"

using namespace zok::core;

namespace {

struct Encoded {
  std::string file;
  std::string text;  // the progress text
};

void keep_text(const void* context, const char* text, std::size_t size) {
  static_cast<std::string*>(const_cast<void*>(context))->append(text, size);
}

Encoded encode_with_text(std::string_view input, const Options& options, WordLookup* lookup) {
  MemorySource in(input.data(), input.size());
  Encoded out;
  try {
    StringSink sink(out.file);
    encode(in, sink, options, lookup, Reporter::calling(keep_text, &out.text));
  } catch (const Error& error) {
    fuzz::fail("encoding failed:", error.what());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Options options;
  options.useDictionary = (data[0] & 1) != 0;
  options.useEOLcoding = (data[0] & 2) != 0;
  options.tryShorter = (data[0] & 4) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  static WordLookup lookup(fuzz::test_dictionary());
  WordLookup* words = options.useDictionary ? &lookup : nullptr;
  const Encoded serial = encode_with_text(text, options, words);
  options.threads = 2 + (data[1] & 7);
  options.segmentBytes = 1 + (data[1] >> 3);
  const Encoded parallel = encode_with_text(text, options, words);
  if (parallel.file != serial.file) fuzz::fail("threads changed the encoded bytes");
  if (parallel.text != serial.text) fuzz::fail("threads changed the progress text");
  return 0;
}
