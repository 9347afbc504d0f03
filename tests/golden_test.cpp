// Golden digests: the SHA-256 of every byte zok writes for a fixed, committed set of inputs
// under every option set, of the progress lines, of the compiled dictionaries and of what
// the decoder makes of the fuzz seeds. Any change to the output format, however small,
// fails here; a change meant to alter output, or one that adds inputs, renews
// tests/data/golden/digests.txt with
//   ZOK_UPDATE_GOLDEN=1 build/release/tests/golden_tests
// and says why in its commit.
//
// Beside the digests, committed transformed files that must keep decoding
// (tests/data/decode-ok/) and damaged ones that must keep being refused
// (tests/data/decode-bad/). No switch rewrites them: a change to one of them is a commit
// of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_table.h"
#include "golden_inputs.h"
#include "sha256.h"
#include "transform_harness.h"

namespace zok::core {
namespace {

namespace fs = std::filesystem;
using test::fuzz_seeds;
using test::golden_inputs;
using test::GoldenLines;
using test::kDecodeBadDir;
using test::kDecodeOkDir;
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
    GTEST_SKIP() << "wrote " << kDigestFile;
  }
  test::expect_committed(lines);
}

// Files written by earlier builds decode to their text: encoder and decoder changed in
// step would pass every round trip and still break every file already stored.
TEST(GoldenDecode, CommittedFilesRestoreTheirText) {
  const WordTable& standard = test::DefaultDictionary::get().table();
  for (const test::StoredFile& file : test::stored_files()) {
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(file.text.empty());
    const test::Decoded decoded =
        test::decode_bytes(file.bytes, file.defaultLexicon ? &standard : nullptr);
    EXPECT_EQ(decoded.status, 0) << decoded.message;
    EXPECT_TRUE(decoded.bytes == file.text);
  }
}

// Damaged files, each named for its fault, are refused as their table says.
TEST(GoldenDecode, DamagedFilesAreRefused) {
  for (const test::DamagedFile& file : test::damaged_files()) {
    SCOPED_TRACE(file.name);
    const test::Decoded decoded = test::decode_bytes(file.bytes);
    EXPECT_EQ(decoded.status, file.status);
    EXPECT_EQ(decoded.message, file.message);
    EXPECT_EQ(decoded.log.find("error\n") != std::string::npos, file.errorLineFirst) << decoded.log;
  }
}

// A file put into either directory without a line in its table would be tested by nobody.
TEST(GoldenDecode, EveryCommittedFileIsInItsTable) {
  std::vector<std::string> stored;
  for (const test::StoredFile& file : test::stored_files()) stored.push_back(file.name);
  std::vector<std::string> damaged;
  for (const test::DamagedFile& file : test::damaged_files()) damaged.push_back(file.name);
  std::sort(stored.begin(), stored.end());
  std::sort(damaged.begin(), damaged.end());
  EXPECT_EQ(stored, test::zok_files_in(kDecodeOkDir));
  EXPECT_EQ(damaged, test::zok_files_in(kDecodeBadDir));
}

}  // namespace
}  // namespace zok::core
