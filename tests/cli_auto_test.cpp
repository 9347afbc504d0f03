// zok -a through the real program: the progress line, the flags byte of the file it
// writes, the round trip, and the same bytes as the chosen options given by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zok_process.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::RunResult;

const fs::path kFixtures = fs::path(ZOK_TEST_DATA_DIR) / "auto";

// One working directory with the default lexicon for every run of a test.
class CliAuto : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(ZOK_SOURCE_DIR) / "zok_lz77.dic", dir_.path() / "zok_lz77.dic");
  }
  RunResult run(const std::vector<std::string>& args) const {
    return test::run_zok(dir_.path(), args);
  }
  std::string get(const std::string& name) const { return read_file(dir_.path() / name); }

  test::TempDir dir_;
};

std::vector<std::string> with_files(std::vector<std::string> options, const std::string& in,
                                    const std::string& out) {
  options.push_back(in);
  options.push_back(out);
  return options;
}

TEST_F(CliAuto, EncodesWithTheChosenOptions) {
  struct Case {
    const char* file;
    std::vector<std::string> given;
    std::vector<std::vector<std::string>> accepted;  // the choices its sizes allow
    int flags;
  };
  const std::vector<Case> cases = {
      {"verse.txt", {}, {{}}, 0xFF},
      {"manual.txt", {}, {{"-e"}, {"-e", "-t"}}, 0xDF},
      {"mail.txt", {}, {{"-e"}, {"-e", "-t"}}, 0xDF},
      {"german.txt", {}, {{"-d", "-e"}}, 0x9F},
      {"verse.txt", {"-e"}, {{"-e"}}, 0xDF},  // a given option stays, whatever wins
      {"manual.txt", {"-d"}, {{"-d", "-e"}}, 0x9F},
  };
  for (const Case& c : cases) {
    const std::string input = (kFixtures / c.file).string();
    std::vector<std::string> options = c.given;
    options.insert(options.begin(), "-a");
    SCOPED_TRACE(testing::PrintToString(options) + " " + c.file);
    const RunResult encoded = run(with_files(options, input, "auto.zok"));
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
    const std::string file = get("auto.zok");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(file[3]), c.flags);

    // The line names one of the accepted sets, and those options by hand write the
    // same file.
    bool matched = false;
    for (const std::vector<std::string>& set : c.accepted) {
      std::string spelled;
      for (const std::string& o : set) spelled += (spelled.empty() ? "" : " ") + o;
      if (encoded.out.find("\nAuto: " + (set.empty() ? "default" : spelled) + " (sample ") ==
          std::string::npos)
        continue;
      matched = true;
      ASSERT_EQ(run(with_files(set, input, "by-hand.zok")).status, 0);
      EXPECT_TRUE(get("by-hand.zok") == file);
    }
    EXPECT_TRUE(matched) << encoded.out;
    EXPECT_LT(encoded.out.find("\nAuto: "), encoded.out.find("\nEncoding file ("));

    const RunResult decoded = run({"auto.zok", "back.txt"});
    ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_TRUE(get("back.txt") == read_file(input));
  }
}

// Decoding ignores -a like the other options; -a with -d needs no dictionary at all.
TEST_F(CliAuto, DecodingAndNoDictionary) {
  const std::string input = (kFixtures / "german.txt").string();
  fs::remove(dir_.path() / "zok_lz77.dic");
  const RunResult encoded = run({"-a", "-d", input, "g.zok"});
  ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
  EXPECT_EQ(encoded.out.find("Loading dictionary"), std::string::npos);
  EXPECT_NE(encoded.out.find("\nAuto: -d -e (sample 0.0 MB, zstd estimate "), std::string::npos)
      << encoded.out;

  const RunResult decoded = run({"-a", "g.zok", "g.txt"});
  ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
  EXPECT_EQ(decoded.out.find("Auto:"), std::string::npos);
  EXPECT_TRUE(get("g.txt") == read_file(input));
}

}  // namespace
}  // namespace zok
