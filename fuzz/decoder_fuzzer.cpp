// Any bytes as a transformed file: the decoder restores something or refuses the file with
// a clear error, and never crashes, hangs, reads outside memory or allocates from a claim.
// Inputs that do not start with the magic get it put in front, so the fuzzer works on the
// flags byte and what follows. A word table that holds the code indexes of the file's own
// bytes alone, as the command line makes for a small file, gives the same text or the same
// refusal as the table over every index.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "container/container.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary_validation.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"

using namespace zok::core;

namespace {

// The text, or the refusal's message.
std::string outcome(const std::string& file, const WordTable& table) {
  try {
    return "restored: " + fuzz::decode_file(file, &table);
  } catch (const Error& error) {
    if (!fuzz::is_clean_error(error)) fuzz::fail("unclear decoder error:", error.what());
    return std::string("refused: ") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Dictionary& dictionary = fuzz::test_dictionary();
  static const WordTable table(dictionary);
  static const ZeroedArray<std::uint32_t> every = [] {
    ZeroedArray<std::uint32_t> hashes;
    validate_dictionary(dictionary, &hashes);
    return hashes;
  }();
  std::string file(reinterpret_cast<const char*>(data), size);
  if (file.compare(0, 3, "ZOK") != 0) file.insert(0, "ZOK");
  const int flags = file.size() > 3 ? static_cast<unsigned char>(file[3]) : 0xFF;
  if (!flags_supported(flags)) return 0;  // the driver refuses these before decoding
  try {
    fuzz::decode_to_sink(file, &table);
  } catch (const Error& error) {
    if (!fuzz::is_clean_error(error)) fuzz::fail("unclear decoder error:", error.what());
  }
  if (file.size() <= static_cast<std::size_t>(kHeaderSize)) return 0;
  const auto held = std::make_shared<const CodeIndexSet>(
      reinterpret_cast<const std::uint8_t*>(file.data()) + kHeaderSize, file.size() - kHeaderSize);
  const WordTable small(dictionary, held->kept(every), held);
  if (outcome(file, small) != outcome(file, table))
    fuzz::fail("the table of the file's own code indexes decodes otherwise");
  return 0;
}
