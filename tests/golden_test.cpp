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
#include "dictionary/load_or_build.h"
#include "dictionary/word_table.h"
#include "golden_inputs.h"
#include "sha256.h"
#include "transform_harness.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::decode_source;
using test::fuzz_seeds;
using test::golden_inputs;
using test::GoldenLines;
using test::kDecodeDir;
using test::kDigestFile;
using test::kGoldenDir;
using test::kOptionSets;
using test::NamedInput;
using test::OptionSet;
using test::read_file;
using test::sha256_hex;

Options options_of(const OptionSet& set) {
  return {set.useDictionary, set.useEOLcoding, set.tryShorter};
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
    test::write_file(kDecodeDir / file_name(set),
                     test::encode_bytes(source, options_of(set)).bytes);
}

void add_transform_lines(GoldenLines& lines, const std::string& prefix, const NamedInput& input,
                         const Dictionary* dictionary, const WordTable* table) {
  for (const OptionSet& set : kOptionSets) {
    const test::Transformed encoded = test::encode_bytes(input.bytes, options_of(set), dictionary);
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
  dictionary = load_or_build(paths, Reporter::silent());
  return read_file(dir.path() / "zok_lz77.mph");
}

GoldenLines compute_golden_lines() {
  GoldenLines lines;
  Dictionary fixture;
  lines.push_back("dictionary test_lexicon " +
                  sha256_hex(compiled_bytes(test::kTestLexicon, fixture)));
  Dictionary standard;
  lines.push_back("dictionary default " +
                  sha256_hex(compiled_bytes(test::kDefaultLexicon, standard)));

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
  test::expect_committed(lines);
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
