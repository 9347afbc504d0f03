// Shared plumbing of the fuzz targets: in-memory streams, scratch directories, a test
// dictionary compiled once per process, and the round-trip check every target ends with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/options.h"
#include "dictionary/dictionary.h"

namespace zok::core {
class LookupOracle;
class WordLookup;
class WordTable;
}  // namespace zok::core

namespace zok::core::fuzz {

// Stops the process with a message: libFuzzer records the input as a crash.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

// A fresh directory in memory-backed storage, removed with its files at exit.
std::string scratch_directory(const char* tag);
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
void remove_file(const std::string& path);

// The test lexicon compiled into its own scratch directory, once per process.
const Dictionary& test_dictionary();

// Encodes text into a complete transformed file (header included).
std::string encode_text(std::string_view text, const Options& options, WordLookup* lookup);
// Decodes a transformed file that starts with its header; throws Error when corrupt.
std::string decode_file(std::string_view file, const WordTable* words);
// Decodes into a sink that only counts, so that a hostile file costs no memory here;
// returns the number of bytes restored.
std::int64_t decode_to_sink(std::string_view file, const WordTable* words);

// Encodes text with a fresh lookup over dictionary (or without it when useDictionary is off)
// and requires the decoded file to equal the text.
void require_round_trip(std::string_view text, const Options& options,
                        const Dictionary* dictionary);
// Asks lookup and walk, exact and shorter, for every run of letters of the text (in lower
// case, as the encoder asks) and for every piece of it between NUL bytes, each cut to the
// longest word the encoder asks for; fails on the first answer that differs.
void require_lookup_matches_walk(std::string_view text, WordLookup& lookup, LookupOracle& walk);

// A text made of the words of code indexes below codes (up to a bound), in varied
// capitalisation and with varied separators.
std::string text_from_words(const WordTable& table, std::int32_t codes);

// The word table of a dictionary that must have one; fails with `what` otherwise.
WordTable word_table_or_fail(const Dictionary& dictionary, const char* what);

// True when the error is one a run reports cleanly: a message, standard error or output,
// status 1 or 2.
bool is_clean_error(const Error& error);

}  // namespace zok::core::fuzz
