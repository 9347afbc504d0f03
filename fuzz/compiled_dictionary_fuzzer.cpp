// Any bytes as zok_lz77.mph: refused with the compiled file's two messages, or loaded into a
// dictionary with which a fixed text and the dictionary's own words round-trip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/reporter.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"

using namespace zok;

namespace {

constexpr std::string_view kFixedText =
    "The Quick brown fox, THE LAZY dog.\nIt was the best of times; it was the worst\r\n"
    "of times: AbCd camelCase ABCdef 1984 e-mail \x01\x02\xff words\n";

bool refusal(const Error& error) {
  const std::string_view message = error.what();
  return message == "Error in MPH-FSA file." || message == "Error in automat file.";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DictionaryPaths paths{fuzz::scratch_directory("compiled")};
  fuzz::write_file(paths.compiled(), data, size);  // no lexicon beside it: never rebuilt
  Dictionary dictionary;
  try {
    dictionary = load_fsa(paths, Reporter::silent());
  } catch (const Error& error) {
    if (!refusal(error)) fuzz::fail("unexpected refusal:", error.what());
    return 0;
  }
  std::optional<WordTable> table;
  try {
    table.emplace(dictionary);
  } catch (const Error& error) {
    fuzz::fail("a dictionary that passed validation has no word table:", error.what());
  }
  Options options;
  fuzz::require_round_trip(kFixedText, options, &dictionary);
  fuzz::require_round_trip(fuzz::text_from_words(*table, dictionary.n_strings), options,
                           &dictionary);
  options.tryShorter = false;
  options.useEOLcoding = false;
  fuzz::require_round_trip(fuzz::text_from_words(*table, dictionary.n_strings), options,
                           &dictionary);
  return 0;
}
