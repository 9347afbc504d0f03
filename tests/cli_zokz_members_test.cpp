// zokz run for real on inputs of several members: round trips through files and pipes,
// the same archive for every thread count, per-member choices in a tar of text and
// binaries, damage on standard output and to a file, inputs that change while they are
// read, and the layout 1 archives of an earlier release.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive_test_inputs.h"
#include "golden_inputs.h"
#include "sha256.h"
#include "test_files.h"
#include "zok_process.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMember = std::size_t{1} << 22;

std::string describe(const RunResult& r) {
  return "status=" + std::to_string(r.status) + "\nstderr:\n" + r.err;
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

std::string prose_of(std::size_t n) {
  const std::string one = prose();
  std::string text;
  while (text.size() < n) text += one;
  text.resize(n);
  return text;
}

// Words of the fixture lexicon in a random order, in lines: text that a strong level
// compresses slowly, unlike prose repeated.
std::string random_words(std::size_t n, unsigned seed) {
  std::vector<std::string> words;
  std::istringstream lexicon(read_file(kTestLexicon));
  for (std::string word; std::getline(lexicon, word);) words.push_back(word);
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) {
    text += words[random() % words.size()];
    text += random() % 12 == 0 ? '\n' : ' ';
  }
  return text;
}

class ZokzMembersTest : public ::testing::Test {
 protected:
  ZokzMembersTest() {
    fs::create_directory(dictionary_);
    fs::copy_file(kTestLexicon, dictionary_ / "zok_lz77.dic");
    fs::create_directory(dir());
  }
  fs::path dir() const { return scratch_.path() / "work"; }
  fs::path path(const std::string& name) const { return dir() / name; }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(path(name), bytes);
  }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const { return fs::exists(path(name)); }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir()))
      all.push_back(entry.path().filename().string());
    return all;
  }
  RunResult shell(const std::string& command) const {
    Invocation sh{dir(), {"-c", command}};
    sh.program = "/bin/sh";
    const fs::path bin = fs::path(ZOKZ_BINARY).parent_path();
    sh.env = {{"ZOKZ", ZOKZ_BINARY},
              {"ZOK_DICT_DIR", dictionary_.string()},
              {"PATH", bin.string() + ":/usr/bin:/bin"}};
    return run_zok(sh);
  }

 private:
  TempDir scratch_;
  fs::path dictionary_ = scratch_.path() / "dictionary";
};

TEST_F(ZokzMembersTest, FilesAndPipesComeBackAndTheArchiveIsTheSameForEveryThreadCount) {
  const std::string original = prose_of(kMember + 1) + random_bytes(kMember, 1) + prose_of(300000);
  put("in", original);
  const RunResult made = shell(
      "$ZOKZ -q -3 -T1 -c in > t1.zst && $ZOKZ -q -3 -T2 -c in > t2.zst && "
      "$ZOKZ -q -3 -T8 in -o t8.zst && cat in | $ZOKZ -q -3 -T2 > piped.zst && "
      "cmp t1.zst t2.zst && cmp t1.zst t8.zst && cmp t1.zst piped.zst && zstd -q -t t1.zst && "
      "$ZOKZ -q -d -c t1.zst > out1 && $ZOKZ -q -d -T8 -c < t8.zst > out8 && "
      "$ZOKZ -q -d t2.zst -o out2 && $ZOKZ -q -t t1.zst");
  ASSERT_EQ(made.status, 0) << describe(made);
  for (const char* name : {"out1", "out2", "out8"}) EXPECT_TRUE(get(name) == original) << name;
}

TEST_F(ZokzMembersTest, ATarOfTextAndBinariesTransformsTheTextAndStoresTheRest) {
  fs::create_directories(path("tree"));
  write_file(path("tree/book.txt"), prose_of(9000000));
  write_file(path("tree/blob.bin"), random_bytes(9000000, 2));
  const RunResult made = shell(
      "tar -cf docs.tar tree && $ZOKZ -q -3 docs.tar && $ZOKZ -l -v docs.tar.zst && "
      "rm -rf tree && tar -I zokz -xf docs.tar.zst");
  ASSERT_EQ(made.status, 0) << describe(made);
  EXPECT_TRUE(contains(made.out, "  member 1 ")) << made.out;
  EXPECT_TRUE(contains(made.out, " zok ")) << made.out;
  EXPECT_TRUE(contains(made.out, " stored ")) << made.out;
  EXPECT_TRUE(get("tree/book.txt") == prose_of(9000000));
  EXPECT_TRUE(get("tree/blob.bin") == random_bytes(9000000, 2));
}

TEST_F(ZokzMembersTest, DamageInAMemberLeavesOnlyTheMembersBeforeItOnStdoutAndNoFile) {
  const std::string original = prose_of(3 * kMember + 100000);
  put("in", original);
  ASSERT_EQ(shell("$ZOKZ -q -3 in").status, 0);
  std::string damaged = get("in.zst");
  damaged[damaged.size() - 3000] ^= 0x20;  // in the last member's compressed bytes
  put("bad.zst", damaged);
  const RunResult toStdout = shell("$ZOKZ -q -d -c bad.zst > out");
  EXPECT_EQ(toStdout.status, 1) << describe(toStdout);
  EXPECT_TRUE(contains(toStdout.err, "zokz: bad.zst: ")) << toStdout.err;
  const std::string written = get("out");
  EXPECT_LT(written.size(), original.size());
  EXPECT_GT(written.size(), kMember) << "the members before the damage are written";
  EXPECT_TRUE(original.compare(0, written.size(), written) == 0) << "nothing unverified";

  const RunResult toFile = shell("$ZOKZ -q -d bad.zst -o restored");
  EXPECT_EQ(toFile.status, 1) << describe(toFile);
  EXPECT_FALSE(exists("restored"));
}

// The input is touched while zokz reads it (the strongest level on 12 MiB of text takes
// seconds): the run fails, --rm keeps the input and no archive is left under the output's
// name.
TEST_F(ZokzMembersTest, AnInputThatChangesWhileItIsReadIsRefusedAndKept) {
  put("in", random_words(3 * kMember, 3));
  const RunResult run =
      shell("$ZOKZ -q --ultra -22 -T1 --rm in & pid=$!; sleep 0.3; touch in; wait $pid");
  EXPECT_EQ(run.status, 1) << describe(run);
  EXPECT_TRUE(contains(run.err, "zokz: in: file changed as we read it")) << run.err;
  EXPECT_TRUE(exists("in"));
  for (const std::string& name : names()) EXPECT_EQ(name.find(".zst"), std::string::npos) << name;
}

TEST_F(ZokzMembersTest, Layout1ArchivesOfAnEarlierReleaseRestore) {
  const fs::path dir = fs::path(ZOK_TEST_DATA_DIR) / "archive-layout1";
  std::istringstream sums(read_file(dir / "SHA256SUMS"));
  std::string digest, name;
  while (sums >> digest >> name) {
    SCOPED_TRACE(name);
    fs::copy_file(dir / name, path(name));
    const RunResult restored = shell("$ZOKZ -q -d -c " + name + " > restored");
    ASSERT_EQ(restored.status, 0) << describe(restored);
    EXPECT_EQ(sha256_hex(get("restored")), digest);
  }
}

}  // namespace
}  // namespace zok::test
