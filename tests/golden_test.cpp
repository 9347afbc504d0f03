// Golden digests: the SHA-256 of every byte zok writes for a fixed, committed set of inputs
// under every option set, of the progress lines, of the compiled dictionaries and of what
// the decoder makes of the fuzz seeds. Any change to the output format, however small,
// fails here; a change meant to alter output renews tests/data/golden/digests.txt with
//   ZOK_UPDATE_GOLDEN=1 build/release/tests/golden_tests
// and says why in its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/byte_tables.h"
#include "common/control_bytes.h"
#include "common/error.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/word_table.h"
#include "sample_inputs.h"
#include "sha256.h"
#include "transform_harness.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::sha256_hex;

const fs::path kGoldenDir = fs::path(ZOK_TEST_DATA_DIR) / "golden";
const fs::path kDigestFile = kGoldenDir / "digests.txt";
const fs::path kDecodeDir = kGoldenDir / "decode";

// The eight option sets by their command-line spelling.
struct OptionSet {
  const char* name;
  Options options;
};
const OptionSet kOptionSets[] = {
    {"none", {true, true, true}},   {"-e", {true, false, true}},
    {"-t", {true, true, false}},    {"-e-t", {true, false, false}},
    {"-d", {false, true, true}},    {"-d-e", {false, false, true}},
    {"-d-t", {false, true, false}}, {"-d-e-t", {false, false, false}},
};

// A small linear congruential generator: the same sequence on every machine.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : x_(seed) {}
  std::uint32_t next() {
    x_ = x_ * 1664525u + 1013904223u;
    return x_ >> 8;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint32_t x_;
};

// Prose from the fixture lexicon's words: one-, two- and three-byte codewords, words that
// only begin with a dictionary word, every capitalisation, sentence ends followed by each
// byte that keeps a sentence start, and lines wrapped near 72 columns.
std::string lexicon_prose(std::uint32_t seed, int words, const char* lineEnd) {
  const WordTable& table = test::TestDictionary::get().table();
  static const char* const kAfterWord[] = {" ",   " ",   " ",   " ",  ", ",   ". ",  ".\t",
                                           ".\"", "? '", "! (", "; ", " -- ", ".  ", ":\t"};
  Lcg rng(seed);
  std::string out;
  std::size_t lineStart = 0;
  for (int i = 0; i < words; ++i) {
    std::string word(table.word(rng.below(table.n_strings())));
    const std::uint32_t kind = rng.below(100);
    if (kind < 12) {
      word[0] = static_cast<char>(word[0] - 32);
    } else if (kind < 16) {
      for (char& ch : word) ch = static_cast<char>(ch - 32);
    } else if (kind < 22) {
      word += "ing";  // a dictionary word plus a literal rest
    } else if (kind < 24) {
      word = "zq" + word;  // no dictionary beginning
    }
    out += word;
    if (out.size() - lineStart > 72) {
      out += lineEnd;
      lineStart = out.size();
    } else {
      out += kAfterWord[rng.below(std::size(kAfterWord))];
    }
  }
  return out;
}

std::string random_bytes(std::uint32_t seed, std::size_t n) {
  Lcg rng(seed);
  std::string out(n, '\0');
  for (char& ch : out) ch = static_cast<char>(rng.next());
  return out;
}

// Text and binary in alternation, as in an archive of mixed files.
std::string binary_mix() {
  const std::string prose = read_file(kGoldenDir / "prose.txt");
  return prose.substr(0, 3000) + random_bytes(7, 2000) + test::with_crlf(prose.substr(3000, 3000)) +
         random_bytes(8, 300) + "\x01\x02 short binary. " + prose.substr(6000, 1500) +
         random_bytes(9, 9) + "The end.\n";
}

std::string utf8_text() {
  return test::repeat(
      "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
      "e, na\xc3\xaf"
      "ve \xe2\x80\x9cquotes\xe2\x80\x9d and \xe2\x82\xac 5 \xe2\x80\x94 the end.\n",
      40);
}

std::string long_lines() {
  std::string out;
  for (int n : {79, 80, 81, 160, 5000}) {
    std::string line;
    while (static_cast<int>(line.size()) < n) line += "the word ";
    out += line.substr(0, static_cast<std::size_t>(n)) + "\n";
  }
  return out;
}

struct NamedInput {
  std::string name;
  std::string bytes;
};

std::vector<NamedInput> fuzz_seeds(const char* corpus) {
  std::vector<NamedInput> seeds;
  for (const auto& entry :
       fs::directory_iterator(fs::path(ZOK_SOURCE_DIR) / "fuzz/corpus" / corpus))
    seeds.push_back(
        {std::string(corpus) + "/" + entry.path().filename().string(), read_file(entry.path())});
  std::sort(seeds.begin(), seeds.end(),
            [](const NamedInput& a, const NamedInput& b) { return a.name < b.name; });
  return seeds;
}

std::vector<NamedInput> golden_inputs() {
  std::vector<NamedInput> inputs;
  for (const test::Input& input : test::sample_inputs())
    inputs.push_back({input.name, input.make()});
  const std::string prose = read_file(kGoldenDir / "prose.txt");
  const std::string verse = read_file(kGoldenDir / "verse.txt");
  const std::vector<NamedInput> more = {
      {"one_byte_255", "\xff"},
      {"magic_Z", "Z"},
      {"magic_ZO", "ZO"},
      {"magic_ZOK", "ZOK"},
      {"magic_ZOK_bad_flags", "ZOK\xfe the rest"},
      {"prose", prose},
      {"prose_crlf", test::with_crlf(prose)},
      {"verse", verse},
      {"verse_crlf", test::with_crlf(verse)},
      {"lexicon_prose", lexicon_prose(1, 20000, "\n")},
      {"lexicon_prose_crlf", lexicon_prose(2, 5000, "\r\n")},
      {"sentence_starts",
       "One.\tTwo.\t\"Three\" four.\"Five\" six.'Seven' eight!\r\nNine?\n\tTen. \t \"' Eleven"},
      {"binary_random", random_bytes(3, 5000)},
      {"binary_mix", binary_mix()},
      {"utf8", utf8_text()},
      {"long_lines", long_lines()},
      {"word_301", std::string(301, 'e') + " " + std::string(302, 'e')},
      {"words_1022_1023_1024",
       std::string(1022, 'w') + " " + std::string(1023, 'w') + " " + std::string(1024, 'w')},
      {"upper_1024", std::string(1024, 'W') + "x"},
      {"first_upper_1024", "W" + std::string(1023, 'w') + "X"},
  };
  inputs.insert(inputs.end(), more.begin(), more.end());
  for (const char* corpus : {"round_trip", "decoder"}) {
    for (NamedInput& seed : fuzz_seeds(corpus)) inputs.push_back(std::move(seed));
  }
  return inputs;
}

// The text of the committed transformed files: verse, dictionary prose with every kind of
// codeword, and a binary stretch.
std::string decode_source() {
  return read_file(kGoldenDir / "verse.txt") + lexicon_prose(5, 400, "\n") +
         "\x01\x02\x80\x90 binary then text again.\r\nThe end.\n";
}

std::string file_name(const OptionSet& set) {
  return std::string(set.name == std::string("none") ? "default" : set.name + 1) + ".zok";
}

// Writes the transformed files that GoldenDecode reads, with the text they restore to.
void write_decode_files() {
  fs::create_directories(kDecodeDir);
  const std::string source = decode_source();
  test::write_file(kDecodeDir / "source.txt", source);
  for (const OptionSet& set : kOptionSets)
    test::write_file(kDecodeDir / file_name(set), test::encode_bytes(source, set.options).bytes);
}

// One line per observable result; the digest file holds them in this order.
using GoldenLines = std::vector<std::string>;

void add_transform_lines(GoldenLines& lines, const std::string& prefix, const NamedInput& input,
                         const Dictionary* dictionary, const WordTable* table) {
  for (const OptionSet& set : kOptionSets) {
    const test::Transformed encoded = test::encode_bytes(input.bytes, set.options, dictionary);
    const test::Decoded decoded = test::decode_bytes(encoded.bytes, table);
    // The round trip is checked here; the digests pin the bytes on the way.
    EXPECT_EQ(decoded.status, 0) << prefix << input.name << " " << set.name << ": "
                                 << decoded.message;
    EXPECT_TRUE(decoded.bytes == input.bytes) << prefix << input.name << " " << set.name;
    lines.push_back(prefix + input.name + " " + set.name + " " + sha256_hex(encoded.bytes) + " " +
                    sha256_hex(encoded.log) + " " + sha256_hex(decoded.log));
  }
}

// What the decoder does with a file: the restored bytes, the lines, the error.
void add_decode_line(GoldenLines& lines, const NamedInput& file) {
  const test::Decoded decoded = test::decode_bytes(file.bytes);
  lines.push_back("decode " + file.name + " " + std::to_string(decoded.status) + " " +
                  sha256_hex(decoded.bytes) + " " +
                  sha256_hex(decoded.log + "|" + decoded.message));
}

// Compiles a lexicon in a scratch directory and returns the compiled file's bytes.
std::string compiled_bytes(const fs::path& lexicon, Dictionary& dictionary) {
  test::TempDir dir;
  fs::copy_file(lexicon, dir.path() / "zok_lz77.dic");
  DictionaryPaths paths;
  paths.directory = dir.path().string();
  dictionary = load_fsa(paths, Reporter::silent());
  return read_file(dir.path() / "zok_lz77.mph");
}

GoldenLines compute_golden_lines() {
  GoldenLines lines;
  Dictionary fixture;
  lines.push_back(
      "dictionary test_lexicon " +
      sha256_hex(compiled_bytes(kGoldenDir.parent_path() / "test_lexicon.dic", fixture)));
  Dictionary standard;
  lines.push_back("dictionary default " +
                  sha256_hex(compiled_bytes(fs::path(ZOK_SOURCE_DIR) / "zok_lz77.dic", standard)));

  for (const NamedInput& input : golden_inputs())
    add_transform_lines(lines, "", input, nullptr, nullptr);
  // The shipped lexicon on real prose: mostly three-byte codewords.
  const WordTable standardTable(standard);
  for (const char* name : {"prose.txt", "verse.txt"}) {
    add_transform_lines(lines, "default:", {name, read_file(kGoldenDir / name)}, &standard,
                        &standardTable);
  }
  for (const NamedInput& file : fuzz_seeds("decoder")) add_decode_line(lines, file);
  return lines;
}

std::map<std::string, std::string> by_key(const GoldenLines& lines) {
  std::map<std::string, std::string> keyed;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    // The key is the first two fields: input and options, or kind and name.
    const std::size_t at = line.find(' ', line.find(' ') + 1);
    keyed[line.substr(0, at)] = line;
  }
  return keyed;
}

TEST(Golden, EveryOutputMatchesItsDigest) {
  const GoldenLines lines = compute_golden_lines();
  if (std::getenv("ZOK_UPDATE_GOLDEN") != nullptr) {
    std::string text =
        "# SHA-256 digests of zok's output on the golden inputs; see tests/golden_test.cpp.\n"
        "# <input> <options> <encoded file> <encoding lines> <decoding lines>\n"
        "# decode <file> <status> <decoded bytes> <decoding lines|message>\n";
    for (const std::string& line : lines) text += line + "\n";
    test::write_file(kDigestFile, text);
    write_decode_files();
    GTEST_SKIP() << "wrote " << kDigestFile;
  }
  std::string committed = read_file(kDigestFile);
  ASSERT_FALSE(committed.empty()) << "missing " << kDigestFile;
  GoldenLines expected;
  for (std::size_t start = 0; start < committed.size();) {
    const std::size_t end = committed.find('\n', start);
    expected.push_back(committed.substr(start, end - start));
    start = end == std::string::npos ? committed.size() : end + 1;
  }
  const auto want = by_key(expected);
  const auto got = by_key(lines);
  int shown = 0;
  for (const auto& [key, line] : got) {
    const auto it = want.find(key);
    if (it == want.end()) {
      ADD_FAILURE() << "no digest committed for " << key;
    } else if (it->second != line) {
      if (++shown <= 20)
        ADD_FAILURE() << "changed: " << key << "\n  was " << it->second << "\n  now " << line;
    }
  }
  for (const auto& [key, line] : want) {
    if (got.find(key) == got.end()) ADD_FAILURE() << "input no longer tested: " << key;
  }
  EXPECT_EQ(shown, 0) << shown << " outputs differ from their committed digests";
}

// Files written by an earlier build decode to their text: encoder and decoder changed in
// step would pass every round trip and still break every file already stored.
TEST(GoldenDecode, CommittedFilesRestoreTheirText) {
  const std::string source = read_file(kDecodeDir / "source.txt");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(source, decode_source()) << "the generator of the committed text changed";
  for (const OptionSet& set : kOptionSets) {
    SCOPED_TRACE(file_name(set));
    const std::string file = read_file(kDecodeDir / file_name(set));
    ASSERT_FALSE(file.empty());
    const test::Decoded decoded = test::decode_bytes(file);
    EXPECT_EQ(decoded.status, 0) << decoded.message;
    EXPECT_TRUE(decoded.bytes == source);
  }
}

// The offset of the first codeword of two or more bytes in a body written with the
// dictionary and without EOL coding, where every byte from 234 up starts or continues one.
std::size_t first_long_codeword(const std::string& file) {
  for (std::size_t i = 5; i + 2 < file.size(); ++i) {
    const auto b = static_cast<unsigned char>(file[i]);
    const auto before = static_cast<unsigned char>(file[i - 1]);
    if (b >= kFirstPrefixByte && before < kFirstPrefixByte && before != CHAR_ESCAPE) return i;
  }
  return std::string::npos;
}

std::size_t first_three_byte_codeword(const std::string& file) {
  for (std::size_t i = first_long_codeword(file); i + 2 < file.size(); ++i) {
    const auto b = static_cast<unsigned char>(file[i]);
    const auto before = static_cast<unsigned char>(file[i - 1]);
    if (b >= kFirstPrefixByte && before < kFirstPrefixByte && before != CHAR_ESCAPE &&
        static_cast<unsigned char>(file[i + 1]) >= kFirstPrefixByte)
      return i;
  }
  return std::string::npos;
}

struct Damage {
  const char* name;
  const char* file;
  std::function<void(std::string&)> apply;
  int status;
  bool printsError;  // "error" among the lines before the message
};

TEST(GoldenDecode, DamagedFilesAreRefused) {
  const std::vector<Damage> damages = {
      {"second_codeword_byte_not_a_codeword_byte", "e.zok",
       [](std::string& f) { f[first_long_codeword(f) + 1] = 'a'; }, kExitCorrupt, false},
      {"third_codeword_byte_a_prefix_byte", "e.zok",
       [](std::string& f) { f[first_three_byte_codeword(f) + 2] = static_cast<char>(0xF0); },
       kExitCorrupt, true},
      {"body_ends_inside_a_codeword", "e.zok",
       [](std::string& f) { f.resize(first_three_byte_codeword(f) + 2); }, kExitCorrupt, false},
      {"stream_longer_than_the_file", "default.zok",
       [](std::string& f) {
         test::put_u32(f, f.size() - 4, ~static_cast<std::uint32_t>(f.size()));
       },
       kExitCorrupt, false},
      {"stream_cut_short", "d.zok",
       [](std::string& f) {
         const std::uint32_t n = ~test::u32_at(f, f.size() - 4);
         f.erase(f.size() - 4 - n, n - 2);
         test::put_u32(f, f.size() - 4, ~2u);
       },
       kExitFailure, false},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string file = read_file(kDecodeDir / damage.file);
    ASSERT_FALSE(file.empty());
    damage.apply(file);
    const test::Decoded decoded = test::decode_bytes(file);
    EXPECT_EQ(decoded.status, damage.status);
    EXPECT_EQ(decoded.message, "File is corrupted!");
    EXPECT_EQ(decoded.log.find("error\n") != std::string::npos, damage.printsError) << decoded.log;
  }
}

}  // namespace
}  // namespace zok
