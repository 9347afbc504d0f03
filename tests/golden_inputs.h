// The golden inputs and the committed digests of what zok makes of them, shared by the
// golden test of the internal transforms and the one of the public library. Plain types
// only, so that a test of the public header can use them without the internal headers.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zok::test {

inline const std::filesystem::path kGoldenDir = std::filesystem::path(ZOK_TEST_DATA_DIR) / "golden";
inline const std::filesystem::path kDigestFile = kGoldenDir / "digests.txt";
// Committed transformed files, sound and damaged; see the files.txt of each.
inline const std::filesystem::path kDecodeOkDir =
    std::filesystem::path(ZOK_TEST_DATA_DIR) / "decode-ok";
inline const std::filesystem::path kDecodeBadDir =
    std::filesystem::path(ZOK_TEST_DATA_DIR) / "decode-bad";
inline const std::filesystem::path kTestLexicon =
    std::filesystem::path(ZOK_TEST_DATA_DIR) / "test_lexicon.dic";
inline const std::filesystem::path kDefaultLexicon =
    std::filesystem::path(ZOK_SOURCE_DIR) / "zok_lz77.dic";

// The eight option sets by their command-line spelling.
struct OptionSet {
  const char* name;
  bool useDictionary;
  bool useEOLcoding;
  bool tryShorter;
};
inline constexpr OptionSet kOptionSets[] = {
    {"none", true, true, true},   {"-e", true, false, true},       {"-t", true, true, false},
    {"-e-t", true, false, false}, {"-d", false, true, true},       {"-d-e", false, false, true},
    {"-d-t", false, true, false}, {"-d-e-t", false, false, false},
};

struct NamedInput {
  std::string name;
  std::string bytes;
};

// Every input the golden digests cover with the fixture lexicon, in the digest file's
// order: the sample inputs, generated and committed texts, the fuzz seeds.
std::vector<NamedInput> golden_inputs();
// The seeds of one fuzz corpus ("round_trip", "decoder"), sorted by name.
std::vector<NamedInput> fuzz_seeds(const char* corpus);

// A committed transformed file of kDecodeOkDir and the text it restores.
struct StoredFile {
  std::string name;
  bool defaultLexicon;  // encoded with zok_lz77.dic, else with the fixture lexicon
  std::string bytes;
  std::string text;
};
std::vector<StoredFile> stored_files();

// A committed damaged file of kDecodeBadDir and how decoding it with the fixture ends.
struct DamagedFile {
  std::string name;
  std::string bytes;
  int status;           // the command line's exit status
  bool errorLineFirst;  // the line "error" comes before the message
  std::string message;
};
std::vector<DamagedFile> damaged_files();

// The names of the files of a directory that end in ".zok", sorted.
std::vector<std::string> zok_files_in(const std::filesystem::path& directory);

// One line per observable result:
//   <input> <options> <encoded file> <encoding lines> <decoding lines>
//   decode <file> <status> <decoded bytes> <decoding lines|message>
//   dictionary <lexicon> <compiled file>
// with SHA-256 digests; inputs run with the default lexicon carry the prefix "default:".
using GoldenLines = std::vector<std::string>;

// The lines of tests/data/golden/digests.txt, comments left out.
GoldenLines committed_golden_lines();
// Lines by their key, the first two fields.
std::map<std::string, std::string> by_key(const GoldenLines& lines);
// One failure per line of got that differs from, or is missing in, the committed lines.
void expect_committed(const GoldenLines& got);

}  // namespace zok::test
