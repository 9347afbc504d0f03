// zokz run for real in a scratch directory: its command line, its files, plain zstd and tar
// on its archives, its refusals and what they leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <zok/zok.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_test_inputs.h"
#include "golden_inputs.h"
#include "sha256.h"
#include "test_files.h"
#include "zok_process.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

std::string describe(const RunResult& r) {
  return "status=" + std::to_string(r.status) + " signal=" + std::to_string(r.signal) +
         "\nstdout:\n" + r.out.substr(0, 2000) + "\nstderr:\n" + r.err;
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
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

class ZokzTest : public ::testing::Test {
 protected:
  ZokzTest() {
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
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }
  // Every file of the working directory: what a run left behind.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(dir()))
      all[entry.path().filename().string()] = read_file(entry.path());
    return all;
  }

  // zokz in the working directory, with the fixture lexicon as its dictionary.
  Invocation zokz_run(const std::vector<std::string>& args) const {
    Invocation run{dir(), args};
    run.program = ZOKZ_BINARY;
    run.env = {{"ZOK_DICT_DIR", dictionary_.string()}};
    return run;
  }
  RunResult zokz(const std::vector<std::string>& args, const std::string& stdinName = "") const {
    Invocation run = zokz_run(args);
    if (!stdinName.empty()) run.stdinFile = path(stdinName);
    return run_zok(run);
  }
  // Names a run left behind in the working directory: hidden ones are temporary files.
  std::vector<std::string> hidden_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir()))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename());
    return names;
  }
  // A text big enough that a run on it is caught while it writes its output.
  void put_long_text(const std::string& name) const {
    std::string text;
    while (text.size() < (40u << 20)) text += prose();
    put(name, text);
  }
  // A shell command line in the working directory; $ZOKZ and $ZOK are the programs, and
  // zokz is first on PATH, as tar needs it.
  RunResult shell(const std::string& command) const {
    Invocation sh{dir(), {"-c", command}};
    sh.program = "/bin/sh";
    const fs::path bin = fs::path(ZOKZ_BINARY).parent_path();
    sh.env = {{"ZOKZ", ZOKZ_BINARY},
              {"ZOK", ZOK_BINARY},
              {"ZOK_DICT_DIR", dictionary_.string()},
              {"PATH", bin.string() + ":/usr/bin:/bin"}};
    return run_zok(sh);
  }
  const fs::path& dictionary() const { return dictionary_; }

 private:
  TempDir scratch_;
  fs::path dictionary_ = scratch_.path() / "dictionary";
};

TEST_F(ZokzTest, FilesGoToDotZstAndComeBackByteForByte) {
  for (const NamedInput& input : archive_inputs()) {
    SCOPED_TRACE(input.name);
    put("in", input.bytes);
    const RunResult packed = zokz({"-q", "in"});
    ASSERT_EQ(packed.status, 0) << describe(packed);
    ASSERT_TRUE(exists("in.zst"));
    EXPECT_TRUE(get("in") == input.bytes) << "the input is kept";
    fs::rename(path("in"), path("original"));
    const RunResult restored = zokz({"-d", "-q", "in.zst"});
    ASSERT_EQ(restored.status, 0) << describe(restored);
    EXPECT_TRUE(get("in") == input.bytes);
    EXPECT_TRUE(exists("in.zst"));
    fs::remove(path("in"));
    fs::remove(path("in.zst"));
    fs::remove(path("original"));
  }
}

// Plain zstd reads the archive: it gives the zok file, which zok restores, or the stored
// original itself.
TEST_F(ZokzTest, PlainZstdGivesTheZokFileOrTheStoredOriginal) {
  put("text", prose());
  put("noise", random_bytes(40000, 3));
  ASSERT_EQ(zokz({"-q", "text", "noise"}).status, 0);
  const RunResult text = shell("zstd -q -d -c text.zst > text.zok && $ZOK -q text.zok text.out");
  ASSERT_EQ(text.status, 0) << describe(text);
  EXPECT_EQ(get("text.zok").compare(0, 3, "ZOK"), 0);
  EXPECT_TRUE(get("text.out") == prose());
  const RunResult noise = shell("zstd -q -d -c noise.zst > noise.out");
  ASSERT_EQ(noise.status, 0) << describe(noise);
  EXPECT_TRUE(get("noise.out") == get("noise"));
}

TEST_F(ZokzTest, WithoutNamesItIsAFilter) {
  put("in", prose());
  const RunResult packed = shell("$ZOKZ < in > in.zst && $ZOKZ -d < in.zst > out");
  ASSERT_EQ(packed.status, 0) << describe(packed);
  EXPECT_TRUE(get("out") == prose());
  EXPECT_TRUE(packed.err.empty()) << packed.err;
  const RunResult dash = shell("cat in | $ZOKZ -c - | $ZOKZ -dc - > out2");
  ASSERT_EQ(dash.status, 0) << describe(dash);
  EXPECT_TRUE(get("out2") == prose());
}

TEST_F(ZokzTest, TarCompressesAndExtractsThroughIt) {
  fs::create_directories(path("tree/sub"));
  write_file(path("tree/a.txt"), prose());
  write_file(path("tree/sub/b.bin"), random_bytes(20000, 4));
  write_file(path("tree/sub/c.txt"), read_file(kGoldenDir / "verse.txt"));
  for (const std::string program : {"zokz", "'zokz -19 -T0'"}) {
    SCOPED_TRACE(program);
    const RunResult made =
        shell("tar -I " + program + " -cf a.tar.zst tree && rm -rf x && " + "mkdir x && tar -I " +
              program + " -xf a.tar.zst -C x && " + "diff -r tree x/tree");
    EXPECT_EQ(made.status, 0) << describe(made);
  }
  const RunResult listed = shell("tar -I zokz -tf a.tar.zst");
  EXPECT_TRUE(contains(listed.out, "tree/sub/b.bin")) << describe(listed);
  // An archive that zstd made extracts through zokz as well.
  const RunResult plain = shell(
      "tar -I zstd -cf p.tar.zst tree && rm -rf y && mkdir y && "
      "tar -I zokz -xf p.tar.zst -C y && diff -r tree y/tree");
  EXPECT_EQ(plain.status, 0) << describe(plain);
}

TEST_F(ZokzTest, AnotherDictionaryIsRefusedNamingBothAndNothingIsWritten) {
  put("in", prose());
  ASSERT_EQ(zokz({"-q", "in"}).status, 0);
  fs::remove(path("in"));
  fs::create_directory(path("other"));
  put("other/zok_lz77.dic", "the\nof\nand\n");
  const RunResult refused = zokz({"-d", "--dict", "other", "in.zst"});
  EXPECT_EQ(refused.status, 1) << describe(refused);
  EXPECT_TRUE(contains(refused.err, "zokz: in.zst: made with dictionary 0x")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "but the dictionary found is 0x")) << refused.err;
  EXPECT_FALSE(exists("in"));
  // ZOK_DICT_DIR naming another dictionary is refused the same way, with nothing written
  // to standard output.
  const RunResult env = shell("ZOK_DICT_DIR=other $ZOKZ -d -c in.zst > out");
  EXPECT_EQ(env.status, 1) << describe(env);
  EXPECT_TRUE(get("out").empty());
}

TEST_F(ZokzTest, DamagedArchivesAreRefusedAndLeaveNothingBehind) {
  put("in", prose() + random_bytes(5000, 5) + prose());
  ASSERT_EQ(zokz({"-q", "in"}).status, 0);
  const std::string archive = get("in.zst");
  fs::remove(path("in"));
  fs::remove(path("in.zst"));
  std::vector<std::string> damaged;
  for (int k = 0; k < 64; ++k) damaged.push_back(archive.substr(0, archive.size() * k / 64));
  for (std::size_t at : {std::size_t{3}, std::size_t{20}, archive.size() / 2, archive.size() - 30,
                         archive.size() - 1}) {
    std::string flipped = archive;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    damaged.push_back(flipped);
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    put("in.zst", damaged[i]);
    const RunResult refused = zokz({"-d", "in.zst"});
    EXPECT_EQ(refused.status, 1) << i << ": " << describe(refused);
    EXPECT_TRUE(contains(refused.err, "zokz: in.zst: ")) << refused.err;
    EXPECT_EQ(files().size(), 1u) << i << ": only the archive is there";
  }
}

// A binary-heavy tar, most of it already compressed, is stored: it comes out no larger
// than zstd alone makes it, but for 0.1% and 64 bytes.
TEST_F(ZokzTest, BinaryHeavyInputIsStoredAndNeverLargerThanZstdAlone) {
  fs::create_directories(path("doc"));
  for (int i = 0; i < 6; ++i)
    write_file(path("doc/f" + std::to_string(i)), prose() + random_bytes(i * 700, i));
  write_file(path("doc/README"), prose().substr(0, 2000));
  const RunResult made = shell(
      "gzip -9 doc/f* && tar -cf doc.tar doc && $ZOKZ -q doc.tar && "
      "zstd -q -19 -c doc.tar > alone.zst && $ZOKZ -l doc.tar.zst");
  ASSERT_EQ(made.status, 0) << describe(made);
  EXPECT_TRUE(contains(made.out, "stored")) << made.out;
  const double alone = static_cast<double>(fs::file_size(path("alone.zst")));
  EXPECT_LE(static_cast<double>(fs::file_size(path("doc.tar.zst"))), alone * 1.001 + 64);
  const RunResult plain = shell("zstd -q -d -c doc.tar.zst | cmp - doc.tar");
  EXPECT_EQ(plain.status, 0) << describe(plain);
}

TEST_F(ZokzTest, ThreadsGiveTheSameBytesAsOneThread) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("f" + std::to_string(i));
    put(names.back(), prose().substr(0, 4000 + 3000 * i) + random_bytes(100 * i, i));
  }
  std::string big;
  while (big.size() < (3 << 20)) big += prose();
  put("big", big);
  names.push_back("big");
  std::vector<std::string> one = {"-q", "-3", "-T1", "-c"};
  one.insert(one.end(), names.begin(), names.end());
  std::vector<std::string> many = one;
  many[2] = "-T0";
  const RunResult a = zokz(one);
  const RunResult b = zokz(many);
  ASSERT_EQ(a.status, 0) << describe(a);
  ASSERT_EQ(b.status, 0) << describe(b);
  EXPECT_TRUE(a.out == b.out);
  // One file per output, messages in the order of the inputs.
  const RunResult files = zokz({"-3", "-T4", "f0", "f1", "f2", "f3"});
  ASSERT_EQ(files.status, 0) << describe(files);
  std::size_t last = 0;
  for (const char* name : {"zokz: f0:", "zokz: f1:", "zokz: f2:", "zokz: f3:"}) {
    const std::size_t at = files.err.find(name);
    ASSERT_NE(at, std::string::npos) << files.err;
    EXPECT_GE(at, last);
    last = at;
  }
  // Concatenated archives restore to the concatenated inputs.
  put("cat.zst", a.out);
  const RunResult restored = zokz({"-d", "-c", "cat.zst"});
  std::string expected;
  for (const std::string& name : names) expected += get(name);
  EXPECT_TRUE(restored.out == expected);
}

TEST_F(ZokzTest, OutputsAndInputsAreHandledAsZstdHandlesThem) {
  put("in", prose());
  put("in.zst", "earlier");
  RunResult r = zokz({"in"});
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "zokz: in: in.zst already exists; not overwritten (use -f)"))
      << r.err;
  EXPECT_EQ(get("in.zst"), "earlier");
  r = zokz({"-f", "--rm", "in"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_FALSE(exists("in"));
  EXPECT_TRUE(contains(r.err, "zokz: in: ")) << r.err;
  r = zokz({"-d", "-o", "back.txt", "in.zst"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(get("back.txt") == prose());
  put("plain.txt", "x");
  r = zokz({"-d", "plain.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "zokz: plain.txt: unknown suffix (expected .zst); ignored")) << r.err;
  r = zokz({"-d", "plain.txt", "-c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "zokz: plain.txt: not a zokz archive")) << r.err;
  r = zokz({"-x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "zokz: unknown option -x")) << r.err;
  r = zokz({"-t", "in.zst"});
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_FALSE(exists("in"));
}

// Two runs that write the same name: the one that completes second finds the other's
// output there and, without -f, leaves it as it is, refused as an output that existed
// before the run would be.
TEST_F(ZokzTest, AnOutputThatAppearsDuringTheRunIsReplacedOnlyWithForce) {
  put_long_text("long");
  ASSERT_EQ(zokz({"-q", "long"}).status, 0);
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "without -f");
    fs::remove(path("same"));
    std::vector<std::string> args = {"-q", "-d", "long.zst", "-o", "same"};
    if (force) args.insert(args.begin(), "-f");
    Process running(zokz_run(args));
    while (!running.writes_unnamed_file_in(dir()) && running.running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // All at once, as the other run's output would appear.
    put("meanwhile", "written meanwhile");
    fs::rename(path("meanwhile"), path("same"));
    const RunResult r = running.wait();
    if (force) {
      EXPECT_EQ(r.status, 0) << describe(r);
      EXPECT_TRUE(get("same") == get("long"));
    } else {
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_TRUE(contains(r.err, "zokz: long.zst: same already exists; not overwritten (use -f)"))
          << r.err;
      EXPECT_TRUE(get("same") == "written meanwhile");
    }
    EXPECT_TRUE(hidden_files().empty());
  }
}

// SIGKILL runs no handler: a restore killed half-way must not have named its output yet.
TEST_F(ZokzTest, KilledRestoreLeavesNothing) {
  put_long_text("long");
  ASSERT_EQ(zokz({"-q", "long"}).status, 0);
  Process running(zokz_run({"-q", "-d", "long.zst", "-o", "back"}));
  while (!running.writes_unnamed_file_in(dir()) && running.running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(running.pid(), SIGKILL);
  const RunResult r = running.wait();
  ASSERT_EQ(r.signal, SIGKILL) << "the run ended before the signal\n" << describe(r);
  EXPECT_FALSE(exists("back"));
  EXPECT_TRUE(hidden_files().empty());
}

// The level and window that the help and the manual page call the defaults are the
// library's: a default changed in one place only fails here.
TEST_F(ZokzTest, HelpAndManualNameTheLibrarysDefaults) {
  const std::string level = std::to_string(zok::ArchiveOptions{}.level);
  const std::string window = std::to_string(zok::UnarchiveOptions{}.windowLogMax);
  const RunResult help = zokz({"--help"});
  EXPECT_TRUE(contains(help.out, "(default " + level + ")")) << help.out;
  EXPECT_TRUE(contains(help.out, "2^# bytes (default " + window + ")")) << help.out;
  const std::string page = read_file(fs::path(ZOK_SOURCE_DIR) / "man" / "zokz.1");
  EXPECT_TRUE(contains(page, ".B " + level + "\nis the default."));
  EXPECT_TRUE(contains(page, "(default " + window + ")"));
  EXPECT_TRUE(contains(page, "larger than 2^" + window + " needs"));
}

// An input that cannot be read is named with the system's reason, and nothing is written.
TEST_F(ZokzTest, AnUnreadableInputIsNamedWithItsReason) {
  const RunResult r = shell("\"$ZOKZ\" -c < . > out.zst");
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "zokz: standard input: cannot read: Is a directory")) << r.err;
  EXPECT_EQ(get("out.zst"), "");
}

TEST_F(ZokzTest, ListsWhatArchivesHold) {
  put("text", prose());
  put("noise", random_bytes(30000, 6));
  ASSERT_EQ(zokz({"-q", "text", "noise"}).status, 0);
  const RunResult listed = zokz({"-l", "text.zst", "noise.zst"});
  ASSERT_EQ(listed.status, 0) << describe(listed);
  EXPECT_TRUE(contains(listed.out, "Payload")) << listed.out;
  EXPECT_TRUE(contains(listed.out, " " + std::to_string(prose().size()) + " ")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "stored")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "zok ")) << listed.out;
}

TEST_F(ZokzTest, RefusesToWriteCompressedDataToATerminal) {
  put("in", prose());
  // script gives the run a terminal as its standard output.
  const RunResult r = shell("script -qec \"$ZOKZ -c in\" /dev/null");
  EXPECT_NE(r.status, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "will not write compressed data to a terminal")) << describe(r);
}

// ---- inputs of several members ----

TEST_F(ZokzTest, FilesAndPipesComeBackAndTheArchiveIsTheSameForEveryThreadCount) {
  const std::string original =
      prose_of(kArchiveMember + 1) + random_bytes(kArchiveMember, 1) + prose_of(300000);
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

TEST_F(ZokzTest, ATarOfTextAndBinariesTransformsTheTextAndStoresTheRest) {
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

TEST_F(ZokzTest, DamageInAMemberLeavesOnlyTheMembersBeforeItOnStdoutAndNoFile) {
  const std::string original = prose_of(3 * kArchiveMember + 100000);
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
  EXPECT_GT(written.size(), kArchiveMember) << "the members before the damage are written";
  EXPECT_TRUE(original.compare(0, written.size(), written) == 0) << "nothing unverified";

  const RunResult toFile = shell("$ZOKZ -q -d bad.zst -o restored");
  EXPECT_EQ(toFile.status, 1) << describe(toFile);
  EXPECT_FALSE(exists("restored"));
}

// The input is touched while zokz reads it (the strongest level on 12 MiB of text takes
// seconds): the run fails, --rm keeps the input and no archive is left under the output's
// name.
TEST_F(ZokzTest, AnInputThatChangesWhileItIsReadIsRefusedAndKept) {
  put("in", random_words(3 * kArchiveMember, 3));
  const RunResult run =
      shell("$ZOKZ -q --ultra -22 -T1 --rm in & pid=$!; sleep 0.3; touch in; wait $pid");
  EXPECT_EQ(run.status, 1) << describe(run);
  EXPECT_TRUE(contains(run.err, "zokz: in: file changed as we read it")) << run.err;
  EXPECT_TRUE(exists("in"));
  for (const auto& [name, bytes] : files()) EXPECT_EQ(name.find(".zst"), std::string::npos) << name;
}

TEST_F(ZokzTest, Layout1ArchivesOfAnEarlierReleaseRestore) {
  const fs::path layout1 = fs::path(ZOK_TEST_DATA_DIR) / "archive-layout1";
  std::istringstream sums(read_file(layout1 / "SHA256SUMS"));
  std::string digest, name;
  while (sums >> digest >> name) {
    SCOPED_TRACE(name);
    fs::copy_file(layout1 / name, path(name));
    const RunResult restored = shell("$ZOKZ -q -d -c " + name + " > restored");
    ASSERT_EQ(restored.status, 0) << describe(restored);
    EXPECT_EQ(sha256_hex(get("restored")), digest);
  }
}

}  // namespace
}  // namespace zok::test
