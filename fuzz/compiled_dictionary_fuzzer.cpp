// Any bytes as zok_lz77.mph: refused with the compiled file's two messages, or loaded into a
// dictionary with which a fixed text and the dictionary's own words round-trip and whose
// word lookup answers as the reference walk (lookup_oracle.h) does. Each input
// is also tried once repaired: its records given the structure, counts, totals and
// codewords of a valid file, so that the walks meet automata that no build writes (words
// of any bytes, shared and unshared branches) instead of stopping at the validation.
//
// Every file is loaded a second time as the command line loads it, with the records of
// validation in a cache directory (validation_stamp.h): a file that passed gets its record
// and is loaded through it, which must find what validation found; the record of the last
// file that passed is also put under the name of each later file, where it speaks for other
// bytes and must change nothing. Loaded through its record for decoding, a file gets the word
// table that the full pass gives.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/reporter.h"
#include "dictionary/code_index_set.h"
#include "dictionary/code_numbering.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/dictionary_fingerprint.h"
#include "dictionary/dictionary_validation.h"
#include "dictionary/perfect_hash.h"
#include "dictionary/validation_stamp.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "fuzz_support.h"
#include "lookup_oracle.h"

using namespace zok::core;

namespace {

constexpr std::string_view kFixedText =
    "The Quick brown fox, THE LAZY dog.\nIt was the best of times; it was the worst\r\n"
    "of times: AbCd camelCase ABCdef 1984 e-mail \x01\x02\xff words\n";

bool refusal(const Error& error) {
  const std::string_view message = error.what();
  return message == "Error in MPH-FSA file." || message == "Error in automat file.";
}

bool starts_state(const std::vector<fsa_record>& fsa, std::uint32_t index) {
  return index == 0 || last(fsa[index - 1].transition);
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The input's records made into a well-formed automaton (targets below their state and at a
// state start, labels ascending, no dead ends), with the counts of make_mph, the word count
// and n_chars that follow, and distinct codewords. Empty when there is nothing to repair.
std::string repaired(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxRecords = 2048;
  if (size < 12) return {};
  const std::size_t n = std::min((size - 4) / 8, kMaxRecords);
  std::vector<fsa_record> fsa(n);
  std::copy_n(data + 4, n * sizeof(fsa_record), reinterpret_cast<std::uint8_t*>(fsa.data()));
  std::uint32_t first = 1;
  for (std::uint32_t j = 1; j < n; ++j) {
    const std::uint32_t t = fsa[j].transition;
    int lbl = std::max(label(t), 1);
    if (j != first && lbl <= label(fsa[j - 1].transition)) {
      lbl = label(fsa[j - 1].transition) + 1;
      if (lbl > 255) {  // no room for a greater label: start a new state here
        fsa[j - 1].transition |= kLastBit;
        first = j;
        lbl = std::max(label(t), 1);
      }
    }
    std::uint32_t to = target(t);
    if (to >= first || !starts_state(fsa, to)) to = 0;
    const bool isLast = last(t) || j + 1 == n;
    std::uint32_t fixed = static_cast<std::uint32_t>(lbl) | (to << kTargetShift);
    if (isLast) fixed |= kLastBit;
    if (terminal(t) || to == 0) fixed |= kTerminalBit;
    fsa[j].transition = fixed;
    if (isLast) first = j + 1;
  }
  std::uint32_t start = target(fsa[0].transition);
  if (start == 0 || start >= n || !starts_state(fsa, start)) {
    start = static_cast<std::uint32_t>(n - 1);
    while (!starts_state(fsa, start)) --start;
  }
  fsa[0] = {kLastBit | (start << kTargetShift), 0};
  make_mph(fsa);

  // Words and their bytes from every state, in index order (targets lie below).
  std::vector<std::uint64_t> words(n, 0), chars(n, 0);
  std::uint64_t w = 0, c = 0;
  first = 1;
  for (std::uint32_t j = 1; j < n; ++j) {
    const std::uint32_t t = fsa[j].transition;
    const std::uint32_t to = target(t);
    const std::uint64_t mine = (terminal(t) ? 1 : 0) + words[to];
    w = std::min<std::uint64_t>(w + mine, 1u << 20);
    c = std::min<std::uint64_t>(c + mine + chars[to], 1u << 30);
    if (last(t)) {
      words[first] = w;
      chars[first] = c;
      w = c = 0;
      first = j + 1;
    }
  }
  const std::uint64_t D = words[start];
  if (D == 0 || D >= 80000) return {};
  const std::uint32_t n_strings = static_cast<std::uint32_t>(D) + data[0] % 4;
  const std::uint32_t n_chars = static_cast<std::uint32_t>(chars[start] + D);
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(n));
  out.append(reinterpret_cast<const char*>(fsa.data()), n * sizeof(fsa_record));
  put_u32(out, n_strings);
  put_u32(out, n_chars);
  const std::uint32_t shift = data[1];
  for (std::uint32_t h = 0; h < n_strings; ++h) {
    const int index = static_cast<int>((h + shift) % n_strings);
    put_u32(out, h < D ? pack_code(code_index_to_bytes(index)) : 0);
  }
  return out;
}

// The checks of a dictionary that passed validation.
void check_dictionary(const Dictionary& dictionary) {
  const WordTable table = fuzz::word_table_or_fail(
      dictionary, "a dictionary that passed validation has no word table:");
  if (table.n_strings() < dictionary.n_strings) {
    // More lines than words, as earlier builds left a repeated word: no code index from the
    // word count on leads to a word, and the dictionary encodes nothing more.
    for (std::int32_t index = table.n_strings(); index < dictionary.n_strings; ++index) {
      if (!table.word(index).empty()) fuzz::fail("a code index past the words has a word");
    }
    try {
      WordLookup lookup(dictionary);
    } catch (const Error&) {
      return;
    }
    fuzz::fail("a dictionary with more lines than words was taken to encode");
  }
  // Every word of the table, and its text, asked of the lookup and the reference walk.
  std::string words;
  for (std::int32_t index = 0; index < dictionary.n_strings; ++index)
    (words += table.word(index)) += '\0';
  WordLookup lookup(dictionary);
  LookupOracle walk(dictionary);
  fuzz::require_lookup_matches_walk(words, lookup, walk);
  fuzz::require_lookup_matches_walk(fuzz::text_from_words(table, dictionary.n_strings), lookup,
                                    walk);
  Options options;
  fuzz::require_round_trip(kFixedText, options, &dictionary);
  fuzz::require_round_trip(fuzz::text_from_words(table, dictionary.n_strings), options,
                           &dictionary);
  options.tryShorter = false;
  options.useEOLcoding = false;
  fuzz::require_round_trip(fuzz::text_from_words(table, dictionary.n_strings), options,
                           &dictionary);
}

bool same_summary(const AutomatonSummary& a, const AutomatonSummary& b) {
  return a.words == b.words && a.word_chars == b.word_chars && a.depth == b.depth;
}

// What a load gave: the dictionary, or the message it was refused with.
struct Loaded {
  std::optional<Dictionary> dictionary;
  std::string refusal;
};

template <class Load>
Loaded load_by(Load&& how) {
  Loaded loaded;
  try {
    loaded.dictionary = how();
  } catch (const Error& error) {
    if (!refusal(error)) fuzz::fail("unexpected refusal:", error.what());
    loaded.refusal = error.what();
  }
  return loaded;
}

// The cache directory of the command line's records, the fuzzer's own and private to it,
// and the record of the last file that passed.
class Records {
 public:
  Records() : zok_(fuzz::scratch_directory("cache")) {
    ::setenv("XDG_CACHE_HOME", zok_.c_str(), 1);
    zok_ += "/zok";
  }

  // Loaded with records, as a command-line run loads it; for decoding when code_hashes is
  // given.
  Loaded load(const DictionaryPaths& paths, ZeroedArray<std::uint32_t>* code_hashes = nullptr,
              const CodeIndexSet* held = nullptr) const {
    DictionaryPaths stamped = paths;
    stamped.stampValidation = true;
    return load_by([&] {
      std::optional<Dictionary> d =
          load_compiled_if_present(stamped, Reporter::silent(), code_hashes, held);
      if (!d) fuzz::fail("the compiled file is gone");
      return std::move(*d);
    });
  }
  // The last record that was written, under the name of the file at path.
  void put_last_for(const std::string& path) const {
    if (last_.empty()) return;
    const std::string name = stamp_of(path, 0).name();
    fuzz::write_file(zok_ + "/" + name, reinterpret_cast<const std::uint8_t*>(last_.data()),
                     last_.size());
  }
  // Records the file at path as validated; it is older than it is, so that it counts as
  // settled.
  void record(const std::string& path, const Dictionary& dictionary) {
    const ValidationStamp stamp = stamp_of(path, std::time(nullptr) + 60);
    stamp.write(dictionary, *dictionary.validated);
    const std::optional<AutomatonSummary> taken = stamp.read(dictionary);
    if (!taken || !same_summary(*taken, *dictionary.validated))
      fuzz::fail("a record just written is not taken");
    std::FILE* f = std::fopen((zok_ + "/" + stamp.name()).c_str(), "rb");
    if (f == nullptr) fuzz::fail("a record just written is not there");
    char text[128];
    last_.assign(text, std::fread(text, 1, sizeof text, f));
    std::fclose(f);
  }

 private:
  static ValidationStamp stamp_of(const std::string& path, std::time_t now) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<ValidationStamp> stamp = fd >= 0 ? ValidationStamp::of(fd, now) : std::nullopt;
    if (fd >= 0) ::close(fd);
    if (!stamp) fuzz::fail("no record for", path);
    return *stamp;
  }

  std::string zok_;  // $XDG_CACHE_HOME/zok
  std::string last_;
};

std::span<const std::byte> record_bytes(const Dictionary& dictionary) {
  return std::as_bytes(std::span<const fsa_record>(dictionary.fsa));
}

void check_compiled(const DictionaryPaths& paths, Records& records, const std::uint8_t* data,
                    std::size_t size) {
  fuzz::write_file(paths.compiled(), data, size);  // no lexicon beside it: never rebuilt
  const Loaded plain = load_by([&] { return load_compiled_file(paths.compiled()); });
  // Another file's record changes nothing.
  records.put_last_for(paths.compiled());
  for (const bool decoding : {false, true}) {
    ZeroedArray<std::uint32_t> table;
    const Loaded stale = records.load(paths, decoding ? &table : nullptr);
    if (stale.refusal != plain.refusal ||
        (plain.dictionary &&
         !same_summary(*stale.dictionary->validated, *plain.dictionary->validated)))
      fuzz::fail("a record of other bytes changed the load");
  }
  if (!plain.dictionary) return;
  check_dictionary(*plain.dictionary);
  records.record(paths.compiled(), *plain.dictionary);
  // The same bytes as the load checked above: what the record says is all that may differ.
  ZeroedArray<std::uint32_t> through;
  const Loaded stamped = records.load(paths, &through);
  if (!stamped.dictionary ||
      !same_summary(*stamped.dictionary->validated, *plain.dictionary->validated) ||
      !std::ranges::equal(record_bytes(*stamped.dictionary), record_bytes(*plain.dictionary)) ||
      stamped.dictionary->n_strings != plain.dictionary->n_strings ||
      stamped.dictionary->n_chars != plain.dictionary->n_chars ||
      stamped.dictionary->fingerprint != dictionary_fingerprint(*plain.dictionary))
    fuzz::fail("the load through a record differs");
  // The decoder's table, made through the record, is the full pass's.
  ZeroedArray<std::uint32_t> full;
  validate_dictionary(*plain.dictionary, &full);
  if (through.size() != full.size()) fuzz::fail("the table made through a record differs");
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (through[i] != full[i]) fuzz::fail("the table made through a record differs");
  }
  // Made for the code indexes of one input alone (these bytes): their entries, at their
  // ranks.
  const CodeIndexSet held(data, size);
  ZeroedArray<std::uint32_t> some;
  if (!records.load(paths, &some, &held).dictionary || some.size() != held.count())
    fuzz::fail("the table made for some indexes through a record differs");
  for (std::uint32_t index = 0; index < full.size() && index < CodeIndexSet::kHeldSpace; ++index) {
    if (held.holds(index) && some[held.rank(index)] != full[index])
      fuzz::fail("the table made for some indexes through a record differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DictionaryPaths paths{fuzz::scratch_directory("compiled")};
  static Records records;
  check_compiled(paths, records, data, size);
  const std::string fixed = repaired(data, size);
  if (!fixed.empty()) {
    check_compiled(paths, records, reinterpret_cast<const std::uint8_t*>(fixed.data()),
                   fixed.size());
  }
  return 0;
}
