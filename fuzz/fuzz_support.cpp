#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "driver/exit_status.h"
#include "encoder/encoder.h"
#include "lookup_checks.h"
#include "lookup_oracle.h"

namespace zok::core::fuzz {

namespace {

// Directories made by this process; removed when it exits normally.
std::vector<std::string>& scratch_list() {
  static std::vector<std::string> list;
  return list;
}

void remove_scratch() {
  for (const std::string& dir : scratch_list()) {
    // The error_code overload reports failure instead of throwing, so one directory that cannot be
    // removed does not stop the rest.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string scratch_root() {
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";  // builds fsync: keep them in RAM
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A non-empty environment variable wins over the path compiled in through the macro of the same
// name.
std::string lexicon_source() {
  const char* path = std::getenv("ZOK_FUZZ_LEXICON");
  return path != nullptr && *path != '\0' ? path : ZOK_FUZZ_LEXICON;
}

// Counts what the decoder writes and stops a run whose output outgrows any encoder's.
class BoundedSink final : public BlockSink {
 public:
  explicit BoundedSink(std::int64_t limit) : BlockSink(64 * 1024), limit_(limit) {}

 private:
  void handOn(const std::uint8_t*, std::size_t) override {
    if (written() > limit_) fail("decoded output out of all proportion to the input");
  }
  std::int64_t limit_;
};

int flags_of(std::string_view file) {
  // The cast keeps a flags byte of 0x80 or more from turning negative where char is signed.
  return file.size() > 3 ? static_cast<unsigned char>(file[3]) : 0xFF;
}

// Changes the half-open range from..to, cut off at the end of the word; bytes outside a-z stay as
// they are.
void upper_case(std::string& word, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < word.size(); ++i) {
    if (word[i] >= 'a' && word[i] <= 'z') word[i] = static_cast<char>(word[i] - 32);
  }
}

}  // namespace

// abort runs no exit handlers, so a failing run leaves its scratch directories behind. detail
// needs no closing NUL, since its length is passed to the format.
void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

WordTable word_table_or_fail(const Dictionary& dictionary, const char* what) {
  try {
    return WordTable(dictionary);
  } catch (const Error& error) {
    fail(what, error.what());
  }
}

std::string scratch_directory(const char* tag) {
  std::string pattern = scratch_root() + "/zok-fuzz-" + tag + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so from here on pattern is the real directory
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch directory", pattern);
  // empty() constructs the list before the handler is registered, so at exit the handler runs
  // before the list is destroyed. The list never shrinks, so this happens once.
  if (scratch_list().empty()) std::atexit(remove_scratch);
  scratch_list().push_back(pattern);
  return pattern;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot create", path);
  // An empty file is valid and skips fwrite, so data may be null then.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write; it also reports
  // errors that only show when buffered bytes are flushed.
  if (std::fclose(f) != 0 || !ok) fail("cannot write", path);
}

void remove_file(const std::string& path) {
  ::unlink(path.c_str());
}

const Dictionary& test_dictionary() {
  static const Dictionary dictionary = [] {
    std::ifstream in(lexicon_source(), std::ios::binary);
    if (!in) fail("cannot read the test lexicon", lexicon_source());
    const std::string lexicon((std::istreambuf_iterator<char>(in)), {});
    DictionaryPaths paths;
    // The lexicon is copied into a directory of its own, so load_or_build is pointed there and not
    // at the source's directory.
    paths.directory = scratch_directory("lexicon");
    write_file(paths.lexicon(), reinterpret_cast<const std::uint8_t*>(lexicon.data()),
               lexicon.size());
    try {
      return load_or_build(paths, Reporter::silent());
    } catch (const Error& error) {
      fail("the test lexicon does not compile:", error.what());
    }
  }();
  return dictionary;
}

std::string encode_text(std::string_view text, const Options& options, WordLookup* lookup) {
  MemorySource in(text.data(), text.size());
  std::string out;
  try {
    StringSink sink(out);
    encode(in, sink, options, lookup, Reporter::silent());
  } catch (const Error& error) {
    fail("encoding failed:", error.what());
  }
  return out;
}

std::string decode_file(std::string_view file, const WordTable* words) {
  if (!flags_supported(flags_of(file))) fail("decode_file needs supported flags");
  MemorySource in(file.data(), file.size());
  std::string out;
  StringSink sink(out);
  decode(in, sink, options_from_flags(flags_of(file)), words, Reporter::silent());
  // Bytes may still be buffered in the sink, so they are pushed into out before it is returned.
  sink.flush();
  return out;
}

// Does not test the flags as decode_file does, so callers must do it first. The limit grows with
// the input: a file of 10 bytes may restore 310 * 10 + 4096 = 7196 bytes.
std::int64_t decode_to_sink(std::string_view file, const WordTable* words) {
  MemorySource in(file.data(), file.size());
  // No token restores more than a word of 301 bytes and a space.
  BoundedSink sink(310 * static_cast<std::int64_t>(file.size()) + 4096);
  decode(in, sink, options_from_flags(flags_of(file)), words, Reporter::silent());
  sink.flush();
  return sink.written();
}

void require_round_trip(std::string_view text, const Options& options,
                        const Dictionary* dictionary) {
  std::optional<WordLookup> lookup;
  std::optional<WordTable> table;
  if (options.useDictionary && dictionary != nullptr) {
    lookup.emplace(*dictionary);
    table.emplace(*dictionary);
  }
  const std::string file = encode_text(text, options, lookup ? &*lookup : nullptr);
  std::string back;
  try {
    back = decode_file(file, table ? &*table : nullptr);
  } catch (const Error& error) {
    fail("an encoded file does not decode:", error.what());
  }
  if (back != text) fail("round trip changed the text");
}

namespace {

void require_same_answer(const std::string& word, WordLookup& lookup, LookupOracle& walk) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const int len = static_cast<int>(word.size());
  for (const bool tryShorter : {true, false}) {
    // Both sides start from the same marker code, so a lookup that returns 0 but still writes to
    // its code is caught by the comparison too.
    t_code expected = unpack_code(0x01020304);
    t_code got = expected;
    const int n = walk.check_string(bytes, expected, len, tryShorter);
    if (check_string(lookup, bytes, got, len, tryShorter) != n ||
        pack_code(got) != pack_code(expected))
      fail("the word lookup differs from the walk for", word);
  }
}

}  // namespace

void require_lookup_matches_walk(std::string_view text, WordLookup& lookup, LookupOracle& walk) {
  constexpr std::size_t kLongestWord = 1023;  // the scanner cuts longer words
  std::string letters;
  std::string piece;
  const auto ask = [&](std::string& word) {
    if (!word.empty()) require_same_answer(word, lookup, walk);
    word.clear();
  };
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    // Setting bit 5 folds A-Z onto a-z, and no other byte lands in that range: '@' gives 0x60 and
    // '[' gives 0x7B.
    const bool letter = (c | 32) >= 'a' && (c | 32) <= 'z';
    // The full run is asked before the letter is added, so 1024 letters are asked as 1023 and then
    // 1.
    if (!letter || letters.size() == kLongestWord) ask(letters);
    if (letter) letters += static_cast<char>(c | 32);
    if (c == 0 || piece.size() == kLongestWord) ask(piece);
    if (c != 0) piece += ch;
  }
  // A run that reaches the end of the text has no byte after it to trigger the question.
  ask(letters);
  ask(piece);
}

std::string text_from_words(const WordTable& table, std::int32_t codes) {
  constexpr std::int64_t kMaxWords = 2000;
  constexpr const char* kSeparators[] = {" ", "\n", ", ", ". ", "\r\n", ""};
  std::string text;
  std::int64_t used = 0;
  for (std::int32_t index = 0; used < kMaxWords && index < codes; ++index) {
    std::string word(table.word(index));
    // Empty words are not counted, so they neither shift the pattern nor use up the bound.
    if (word.empty()) continue;
    // Words 0 to 3 of "house" would read house, HOUSE, House, hoUse. As 4 and 6 are both even,
    // even-numbered words only meet the separators at even places and odd ones the others; word 5
    // gets the empty one and runs into word 6.
    switch (used % 4) {
      case 1:  // ALL UPPER
        upper_case(word, 0, word.size());
        break;
      case 2:  // First upper
        upper_case(word, 0, 1);
        break;
      case 3:  // camelCase
        upper_case(word, word.size() / 2, word.size() / 2 + 1);
        break;
      default:
        break;
    }
    text += word;
    text += kSeparators[used % 6];
    ++used;
  }
  return text;
}

bool is_clean_error(const Error& error) {
  const std::string_view message = error.what();
  const int status = zok::cli::exit_status(error.kind());
  return !message.empty() && (status == zok::cli::kExitFailure || status == zok::cli::kExitCorrupt);
}

}  // namespace zok::core::fuzz
