// Any bytes as a transformed file: the decoder restores something or refuses the file with
// a clear error, and never crashes, hangs, reads outside memory or allocates from a claim.
// Inputs that do not start with the magic get it put in front, so the fuzzer works on the
// flags byte and what follows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "container/container.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"

using namespace zok::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const WordTable table(fuzz::test_dictionary());
  std::string file(reinterpret_cast<const char*>(data), size);
  if (file.compare(0, 3, "ZOK") != 0) file.insert(0, "ZOK");
  const int flags = file.size() > 3 ? static_cast<unsigned char>(file[3]) : 0xFF;
  if (!flags_supported(flags)) return 0;  // the driver refuses these before decoding
  try {
    fuzz::decode_to_sink(file, &table);
  } catch (const Error& error) {
    if (!fuzz::is_clean_error(error)) fuzz::fail("unclear decoder error:", error.what());
  }
  return 0;
}
