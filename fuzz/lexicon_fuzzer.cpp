// Any bytes as zok_lz77.dic: refused with a clear message on standard error (status 1), or
// compiled into a dictionary with which a fixed text, the lexicon's words and the lexicon
// itself round-trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/reporter.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_table.h"
#include "driver/exit_status.h"
#include "fuzz_support.h"

using namespace zok::core;

namespace {

// Mixes capitalisation styles, both line endings, digits, a hyphen, control bytes and a byte above
// 127.
constexpr std::string_view kFixedText =
    "The Quick brown fox, THE LAZY dog.\nIt was the best of times; it was the worst\r\n"
    "of times: AbCd camelCase ABCdef 1984 e-mail \x01\x02\xff words\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DictionaryPaths paths{fuzz::scratch_directory("lexicon-build")};
  fuzz::remove_file(paths.compiled());
  fuzz::remove_file(paths.temporary());
  fuzz::write_file(paths.lexicon(), data, size);
  Dictionary dictionary;
  try {
    dictionary = load_or_build(paths, Reporter::silent());
  } catch (const Error& error) {
    if (zok::cli::message_stream(error.kind()) != zok::cli::Stream::Err ||
        zok::cli::exit_status(error.kind()) != zok::cli::kExitFailure ||
        std::string_view(error.what()).empty()) {
      fuzz::fail("unclear lexicon refusal:", error.what());
    }
    return 0;
  }
  const WordTable table =
      fuzz::word_table_or_fail(dictionary, "a compiled lexicon has no word table:");
  Options options;
  const std::string_view lexicon(reinterpret_cast<const char*>(data), size);
  fuzz::require_round_trip(kFixedText, options, &dictionary);
  fuzz::require_round_trip(lexicon, options, &dictionary);
  fuzz::require_round_trip(fuzz::text_from_words(table, dictionary.n_strings), options,
                           &dictionary);
  options.tryShorter = false;
  fuzz::require_round_trip(fuzz::text_from_words(table, dictionary.n_strings), options,
                           &dictionary);
  return 0;
}
