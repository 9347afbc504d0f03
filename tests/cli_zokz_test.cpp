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
#include "common/thread_count.h"
#include "golden_inputs.h"
#include "sha256.h"
#include "test_files.h"
#include "zok_process.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// Failure text for the assertions. Standard output is cut to 2,000 bytes because a run with -c can
// put a whole archive there, while standard error is kept in full since it carries the refusal
// messages the tests look for.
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
  std::map<std::string, std::string> files() const { return files_in(dir()); }

  // zokz in the working directory, with the fixture lexicon as its dictionary.
  Invocation zokz_run(const std::vector<std::string>& args) const {
    Invocation run{dir(), args};
    run.program = ZOKZ_BINARY;
    run.env = {{"ZOK_DICT_DIR", dictionary_.string()}};
    return run;
  }
  RunResult zokz(const std::vector<std::string>& args, const std::string& stdinName = "",
                 const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    Invocation run = zokz_run(args);
    run.env.insert(run.env.end(), env.begin(), env.end());
    if (!stdinName.empty()) run.stdinFile = path(stdinName);
    return run_zok(run);
  }
  // Names a run left behind in the working directory: hidden ones are temporary files.
  std::vector<std::string> hidden_files() const { return hidden_files_in(dir()); }
  // A text big enough that a run on it is caught while it writes its output.
  void put_long_text(const std::string& name) const { put(name, prose_of(40u << 20)); }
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
  // scratch_ must stay declared before dictionary_, because members are initialised in declaration
  // order and the initialiser of dictionary_ calls scratch_.path().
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
    // With the input moved away, an "in" found after the next run can only have come from the
    // archive, and no existing file stands in the way of the output.
    fs::rename(path("in"), path("original"));
    const RunResult restored = zokz({"-d", "-q", "in.zst"});
    ASSERT_EQ(restored.status, 0) << describe(restored);
    EXPECT_TRUE(get("in") == input.bytes);
    EXPECT_TRUE(exists("in.zst"));
    // The next input reuses these names, and a leftover in.zst would stop its compression, since
    // an existing output is not overwritten without -f.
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
  // Two steps for text: zstd removes the outer layer and leaves a zok file, then zok restores the
  // original. The noise below needs the first step alone, because it was stored as it is.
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
  // Neither command has -q, so the empty standard error checked below shows that a filter reports
  // nothing by itself.
  const RunResult packed = shell("$ZOKZ < in > in.zst && $ZOKZ -d < in.zst > out");
  ASSERT_EQ(packed.status, 0) << describe(packed);
  EXPECT_TRUE(get("out") == prose());
  EXPECT_TRUE(packed.err.empty()) << packed.err;
  // A lone "-" names standard input, and -dc joins two options in one argument. A failure of the
  // first zokz would not show in the status of the pipeline, so the comparison of out2 is what
  // catches it.
  const RunResult dash = shell("cat in | $ZOKZ -c - | $ZOKZ -dc - > out2");
  ASSERT_EQ(dash.status, 0) << describe(dash);
  EXPECT_TRUE(get("out2") == prose());
}

TEST_F(ZokzTest, TarCompressesAndExtractsThroughIt) {
  fs::create_directories(path("tree/sub"));
  write_file(path("tree/a.txt"), prose());
  write_file(path("tree/sub/b.bin"), random_bytes(20000, 4));
  write_file(path("tree/sub/c.txt"), read_file(kGoldenDir / "verse.txt"));
  // The inner quotes keep the program and its options one shell word, which tar splits itself. For
  // extraction tar adds -d, so the second form runs as zokz -19 -T0 -d and must accept compression
  // options there.
  for (const std::string program : {"zokz", "'zokz -19 -T0'"}) {
    SCOPED_TRACE(program);
    const RunResult made =
        shell("tar -I " + program + " -cf a.tar.zst tree && rm -rf x && " + "mkdir x && tar -I " +
              program + " -xf a.tar.zst -C x && " + "diff -r tree x/tree");
    EXPECT_EQ(made.status, 0) << describe(made);
  }
  // Lists the archive left by the last pass of the loop, the one made with options.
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
  // The input has to go before the refusal is tried, or the check that no "in" was written would
  // prove nothing.
  fs::remove(path("in"));
  fs::create_directory(path("other"));
  // A valid but different three-word lexicon under the expected file name, so that the refusal
  // comes from the mismatch and not from a missing dictionary.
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
  // Truncations at 64 even steps, from the empty file up to 63/64 of the archive, never the whole.
  // An archive of 6,400 bytes would be cut to 0, 100, 200 and so on up to 6,300.
  for (int k = 0; k < 64; ++k) damaged.push_back(archive.substr(0, archive.size() * k / 64));
  // One damaged byte in each of five places: inside the four-byte magic number at the start of the
  // first frame, soon after it, in the middle, near the end and at the very last byte.
  for (std::size_t at : {std::size_t{3}, std::size_t{20}, archive.size() / 2, archive.size() - 30,
                         archive.size() - 1}) {
    std::string flipped = archive;
    // XOR with a single bit changes the byte whatever its value was, so no copy can equal the
    // intact archive.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    damaged.push_back(flipped);
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    put("in.zst", damaged[i]);
    const RunResult refused = zokz({"-d", "in.zst"});
    EXPECT_EQ(refused.status, 1) << i << ": " << describe(refused);
    EXPECT_TRUE(contains(refused.err, "zokz: in.zst: ")) << refused.err;
    // Counting the whole directory catches partial output and temporary files under any name,
    // which a check for "in" alone would miss.
    EXPECT_EQ(files().size(), 1u) << i << ": only the archive is there";
  }
}

// A binary-heavy tar, most of it already compressed, is stored: it comes out no larger
// than zstd alone makes it, but for 0.1% and 64 bytes.
TEST_F(ZokzTest, BinaryHeavyInputIsStoredAndNeverLargerThanZstdAlone) {
  fs::create_directories(path("doc"));
  // f0 gets no random bytes and f5 gets 3,500, so the members differ in size and in how well they
  // compress.
  for (int i = 0; i < 6; ++i)
    write_file(path("doc/f" + std::to_string(i)), prose() + random_bytes(i * 700, i));
  write_file(path("doc/README"), prose().substr(0, 2000));
  // The pattern doc/f* leaves README uncompressed, so the tar holds six gzip files and a little
  // plain text. The commands before the last are quiet, which leaves the listing from -l as the
  // output searched for "stored".
  const RunResult made = shell(
      "gzip -9 doc/f* && tar -cf doc.tar doc && $ZOKZ -q doc.tar && "
      "zstd -q -19 -c doc.tar > alone.zst && $ZOKZ -l doc.tar.zst");
  ASSERT_EQ(made.status, 0) << describe(made);
  EXPECT_TRUE(contains(made.out, "stored")) << made.out;
  const double alone = static_cast<double>(fs::file_size(path("alone.zst")));
  // For a zstd result of 100,000 bytes the limit is 100,164. The sum is done in double because the
  // factor is fractional.
  EXPECT_LE(static_cast<double>(fs::file_size(path("doc.tar.zst"))), alone * 1.001 + 64);
  const RunResult plain = shell("zstd -q -d -c doc.tar.zst | cmp - doc.tar");
  EXPECT_EQ(plain.status, 0) << describe(plain);
}

TEST_F(ZokzTest, ThreadsGiveTheSameBytesAsOneThread) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back(std::string("f").append(std::to_string(i)));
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

// Many inputs to standard output run at once from -T2 on, each output held until the inputs
// before it are written; what comes out is the serial run's, byte for byte, with the same
// lines on standard error and the same status, whatever happens to each input: refused
// before any work, refused in the middle (what the library handed on of it stays), an
// output past what an input may hold ahead of its turn, standard input among the files.
TEST_F(ZokzTest, ManyInputsToStandardOutputGiveTheSerialRunsBytesMessagesAndStatus) {
  std::vector<std::string> small;
  for (int i = 0; i < 24; ++i) {
    small.push_back(std::string("t").append(std::to_string(i)));
    put(small.back(), prose().substr(0, 500 + 700 * i) + (i % 5 == 0 ? random_bytes(900, i) : ""));
  }
  put("empty", "");
  put("over", prose_of(3 << 20));          // its original is more than an input holds
  put("noise", random_bytes(2 << 20, 7));  // stored: its archive is
  fs::create_directory(path("sub"));
  const std::vector<std::string> archived = {"t0", "t1",   "t2",    "t3",
                                             "t4", "over", "noise", "empty"};
  std::vector<std::string> make = {"-q", "-3", "-T1", "-k"};
  make.insert(make.end(), archived.begin(), archived.end());
  ASSERT_EQ(zokz(make).status, 0);
  // Damage in the last member of an archive of three, after a whole archive in the same file:
  // that archive and the members before the damage are written, then the refusal.
  put("multi", prose_of(2 * kArchiveMember + 5000));
  ASSERT_EQ(zokz({"-q", "-3", "-T1", "multi"}).status, 0);
  // Small as an archive, and members all the same: it waits for its turn to take the threads.
  ASSERT_LT(fs::file_size(path("multi.zst")), std::uintmax_t{1} << 20);
  std::string damaged = get("multi.zst");
  damaged[damaged.size() - 300] ^= 0x20;
  put("bad.zst", get("t1.zst") + damaged);
  put("plain.txt", prose());
  // Large archives, which run two at once with the members' threads: one damaged likewise.
  put("words", random_words(2 * kArchiveMember + 5000, 5));
  ASSERT_EQ(zokz({"-q", "-3", "-T1", "-k", "words"}).status, 0);
  ASSERT_GT(fs::file_size(path("words.zst")), std::uintmax_t{1} << 20);
  damaged = get("words.zst");
  damaged[damaged.size() - 3000] ^= 0x20;
  put("badwords.zst", damaged);

  std::vector<std::string> compress = {"-v",   "-3",  "-c",    "t5", "missing",
                                       "over", "sub", "noise", "-",  "empty"};
  compress.insert(compress.end(), small.begin() + 6, small.end());
  std::vector<std::string> restore = {"-v",        "-d",           "-c",        "t0.zst",
                                      "words.zst", "badwords.zst", "words.zst", "bad.zst",
                                      "t2.zst",    "plain.txt",    "over.zst",  "-",
                                      "noise.zst", "missing.zst",  "empty.zst", "t3.zst"};
  const struct {
    std::vector<std::string> args;
    std::string stdinName;
    int status;
    std::string refusal;  // a line of the serial run's
  } cases[] = {
      {compress, "t4", 1, "zokz: sub: is a directory; ignored\n"},
      {restore, "t4.zst", 1, "zokz: badwords.zst: "},
      {{"-q", "-dcf", "t0.zst", "plain.txt", "multi.zst", "t1.zst", "multi.zst", "t2.zst"},
       "",
       0,
       ""},
      {{"-qq", "-dc", "t0.zst", "bad.zst", "t1.zst", "t2.zst"}, "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> serial = {"-T1"};
    serial.insert(serial.end(), c.args.begin(), c.args.end());
    const RunResult one = zokz(serial, c.stdinName);
    EXPECT_EQ(one.status, c.status) << describe(one);
    EXPECT_TRUE(contains(one.err, c.refusal)) << one.err;
    for (const char* threads : {"-T2", "-T8"}) {
      std::vector<std::string> parallel = serial;
      parallel[0] = threads;
      const RunResult many = zokz(parallel, c.stdinName);
      EXPECT_EQ(many.status, one.status) << threads << describe(many);
      EXPECT_TRUE(many.out == one.out) << threads << ": other bytes on standard output";
      EXPECT_EQ(many.err, one.err) << threads;
    }
  }
  // Standard output that takes nothing: each input's failure at its turn, as the serial run
  // meets it at its writes.
  const std::string toFull = " -q -dc t0.zst t1.zst multi.zst t2.zst t3.zst >/dev/full";
  const RunResult fullOne = shell("$ZOKZ -T1" + toFull);
  EXPECT_EQ(fullOne.status, 1) << describe(fullOne);
  EXPECT_TRUE(contains(fullOne.err, "zokz: t0.zst: ")) << fullOne.err;
  for (const char* threads : {" -T2", " -T8"}) {
    const RunResult fullMany = shell(std::string("$ZOKZ") + threads + toFull);
    EXPECT_EQ(fullMany.status, fullOne.status) << threads << describe(fullMany);
    EXPECT_EQ(fullMany.err, fullOne.err) << threads;
  }
  // The serial run itself: every input's bytes in order, and of the damaged one what passed.
  const RunResult back = zokz({"-T1", "-q", "-d", "-c", "t0.zst", "bad.zst", "t2.zst"});
  EXPECT_EQ(back.status, 1) << describe(back);
  const std::string before = get("t0") + get("t1");
  const std::string written = back.out.substr(0, back.out.size() - get("t2").size());
  EXPECT_TRUE(back.out.compare(0, before.size(), before) == 0);
  EXPECT_GT(written.size(), before.size() + kArchiveMember) << "the members before the damage";
  EXPECT_LT(written.size(), before.size() + get("multi").size());
  EXPECT_TRUE(get("multi").compare(0, written.size() - before.size(), written, before.size()) == 0);
  EXPECT_TRUE(back.out.compare(written.size(), std::string::npos, get("t2")) == 0);
}

// Into files, the outputs are completed as the inputs finish, on whichever thread: the
// files, the messages and the status are still the serial run's, with -f over outputs
// there before, refusals in the middle, --rm, and an input that is another input's output.
TEST_F(ZokzTest, ManyInputsIntoFilesGiveTheSerialRunsFilesMessagesAndStatus) {
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(std::string("m").append(std::to_string(i)));
    put(texts.back(), prose().substr(0, 300 + 150 * i) + std::to_string(i));
  }
  std::vector<std::string> make = {"-q", "-k", "-T1"};
  make.insert(make.end(), texts.begin(), texts.end());
  ASSERT_EQ(zokz(make).status, 0);
  // a.zst.zst is an archive of a.zst: restored, it gives a.zst back, which the same run
  // restores and, with --rm, removes just before.
  const std::string a = prose_of(6u << 20);  // restored slower than a.zst.zst
  put("a", a);
  ASSERT_EQ(zokz({"-q", "-k", "a"}).status, 0);
  const std::string aArchive = get("a.zst");
  const RunResult twice = zokz({"-q", "-c", "a.zst"});
  ASSERT_EQ(twice.status, 0) << describe(twice);
  put("a.zst.zst", twice.out);
  fs::remove(path("a"));
  std::string damaged = get("m20.zst");
  damaged[damaged.size() / 2] ^= 0x20;
  put("m20.zst", damaged);
  fs::create_directory(path("out"));
  for (int i = 0; i < 40; i += 3) write_file(path("out") / texts[i], "stale");
  const std::map<std::string, std::string> start = files();
  const std::map<std::string, std::string> startOut = files_in(path("out"));

  std::vector<std::string> archives = {"a.zst", "a.zst.zst"};
  for (int i = 0; i < 40; ++i) {
    archives.push_back(texts[i] + ".zst");
    if (i == 12) archives.insert(archives.end(), {"missing.zst", "m3"});
  }
  std::vector<std::string> originals = texts;
  originals.insert(originals.begin() + 20, "m7.zst");
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    std::vector<std::string> args;
    std::string line;  // one of the serial run's messages
    // Files of the working directory after the serial run; null: none of that name.
    std::map<std::string, const std::string*> after;
  } cases[] = {
      {with({"-v", "-d", "-f", "--rm", "--output-dir-flat", "out"}, archives),
       "zokz: m3: unknown suffix (expected .zst); ignored\n",
       {{"out/m0", &start.at("m0")}, {"out/a.zst", &aArchive}, {"m1.zst", nullptr}}},
      {with({"-v", "-d", "--rm", "--output-dir-flat", "out"}, archives),
       "zokz: m3.zst: out/m3 already exists; not overwritten (use -f)\n",
       {{"m3.zst", &start.at("m3.zst")}, {"out/m4", &start.at("m4")}, {"m4.zst", nullptr}}},
      {with({"-d", "-f", "--rm"}, archives),
       "zokz: missing.zst: cannot open: ",
       {{"a", &a}, {"a.zst", &aArchive}, {"a.zst.zst", nullptr}, {"m20.zst", &damaged}}},
      {with({"-v", "-f", "--rm", "-3", "--output-dir-mirror", "out"}, originals),
       "zokz: m7.zst: already has the .zst suffix; ignored\n",
       {{"m39", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult serial;
    std::map<std::string, std::string> serialFiles;
    std::map<std::string, std::string> serialOut;
    for (const char* threads : {"-T1", "-T3", "-T8"}) {
      SCOPED_TRACE(threads);
      fs::remove_all(dir());
      fs::create_directories(path("out"));
      for (const auto& [name, bytes] : start)
        if (name != "out") put(name, bytes);
      for (const auto& [name, bytes] : startOut) write_file(path("out") / name, bytes);
      const RunResult r = zokz(with({threads}, c.args));
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_TRUE(hidden_files().empty());
      if (std::string(threads) != "-T1") {
        EXPECT_EQ(r.err, serial.err);
        EXPECT_TRUE(files() == serialFiles) << "other files left in the working directory";
        EXPECT_TRUE(files_in(path("out")) == serialOut) << "other files left in out";
        continue;
      }
      serial = r;
      serialFiles = files();
      serialOut = files_in(path("out"));
      EXPECT_TRUE(contains(r.err, c.line)) << r.err;
      for (const auto& [name, bytes] : c.after) {
        EXPECT_EQ(exists(name), bytes != nullptr) << name;
        if (bytes != nullptr && exists(name)) {
          EXPECT_TRUE(get(name) == *bytes) << name;
        }
      }
    }
  }
}

TEST_F(ZokzTest, OutputsAndInputsAreHandledAsZstdHandlesThem) {
  put("in", prose());
  put("in.zst", "earlier");
  RunResult r = zokz({"in"});
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "zokz: in: in.zst already exists; not overwritten (use -f)"))
      << r.err;
  EXPECT_EQ(get("in.zst"), "earlier");
  // --rm deletes the input after success, and nothing later in this test creates "in" again. The
  // final check, that -t writes no output, depends on this.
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
  // The same file as before, but with -c no output name has to be derived from the suffix, so the
  // run gets as far as looking at the content. The option is also accepted after the name.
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
    running.wait_until_writing_in(dir());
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
  running.wait_until_writing_in(dir());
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
  // -T0 and the restore's default, which the library's thread count decides.
  EXPECT_TRUE(contains(help.out, "0: one per core")) << help.out;
  EXPECT_TRUE(contains(page, ".B 0\nfor one per core."));
  EXPECT_TRUE(contains(
      page, "as zstd's, and " + std::to_string(zok::core::kDefaultRestoreThreads) + " to restore"));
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
  // The spaces on both sides make the size match as a whole column and not as part of a longer
  // number.
  EXPECT_TRUE(contains(listed.out, " " + std::to_string(prose().size()) + " ")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "stored")) << listed.out;
  // The trailing space keeps the program name zokz from satisfying this search.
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

// A stored archive is the frame that `zstd -# FILE` writes, byte for byte, after the 24
// bytes of zokz's header frame: never larger than zstd's file but for those 24 bytes.
TEST_F(ZokzTest, AStoredArchiveIsZstdsOwnFrameAndTwentyFourBytes) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < 8; ++i) {
    names.push_back("in" + std::to_string(i));
    put(names.back(), random_bytes(300 + 900 * i * i, i));
  }
  for (const char* level : {"-3", "-19"}) {
    std::vector<std::string> args = {"-q", "-f", level};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(zokz(args).status, 0);
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " " + level);
      const RunResult alone = shell(std::string("zstd -q -c ") + level + " " + name);
      const std::string archive = get(name + ".zst");
      ASSERT_TRUE(contains(zokz({"-l", name + ".zst"}).out, "stored"));
      ASSERT_EQ(archive.size(), alone.out.size() + 24);
      EXPECT_TRUE(archive.substr(24) == alone.out);
    }
  }
}

// --long=31 asks for no more window than the input needs, so that zstd, tar and zokz itself
// restore the archive as they restore any other; a frame that needs more is refused with
// zstd's hint, and restored with --long or --memory.
TEST_F(ZokzTest, LongWindowsAreCappedAndLargerOnesNeedLongOrMemory) {
  put("in", prose() + random_bytes(300000, 8));
  ASSERT_EQ(zokz({"-q", "-3", "--long=31", "-o", "in.zst", "in"}).status, 0);
  const RunResult plain = shell(
      "zstd -q -d -c in.zst > /dev/null && $ZOKZ -q -t in.zst && "
      "mkdir x && cd x && $ZOKZ -q -d -c ../in.zst | cmp - ../in");
  EXPECT_EQ(plain.status, 0) << describe(plain);

  ASSERT_EQ(shell("zstd -q -3 --long=31 < in > wide.zst").status, 0);
  const RunResult refused = zokz({"-t", "wide.zst"});
  EXPECT_EQ(refused.status, 1) << describe(refused);
  EXPECT_TRUE(contains(refused.err,
                       "zokz: wide.zst: window size larger than maximum: 2147483648 > 134217728; "
                       "use --long=31 or --memory=2048MB"))
      << refused.err;
  for (const char* allowing : {"--long=31", "--memory=2048MB", "-M2048MB", "--memory=2097152KiB"}) {
    const RunResult allowed = zokz({"-q", "-d", "-c", allowing, "wide.zst"});
    EXPECT_EQ(allowed.status, 0) << allowing << ": " << describe(allowed);
    EXPECT_TRUE(allowed.out == get("in")) << allowing;
  }
  const RunResult small = zokz({"-t", "-M1024MB", "wide.zst"});
  EXPECT_TRUE(contains(small.err, "2147483648 > 1073741824")) << small.err;
  // --long below 27 leaves the default limit as it is: what restored without it still does
  // (level 3 writes a window of 2^21 bytes for an input of unknown size).
  ASSERT_EQ(
      shell("zstd -q -3 < in > level3.zst && zstd -lv level3.zst | grep -q '2.00 MiB'").status, 0);
  const RunResult lower = zokz({"-q", "-t", "--long=20", "level3.zst"});
  EXPECT_EQ(lower.status, 0) << describe(lower);
}

// -l reads what -d reads: plain zstd files, and archives followed by zstd's frames; several
// files get a totals line, as zstd -l gives them.
TEST_F(ZokzTest, ListsPlainZstdFramesAndTotals) {
  put("text", prose());
  ASSERT_EQ(shell("$ZOKZ -q text && zstd -q -3 text -o plain.zst && "
                  "cat text.zst plain.zst > mixed.zst")
                .status,
            0);
  const RunResult listed = zokz({"-l", "plain.zst", "mixed.zst"});
  ASSERT_EQ(listed.status, 0) << describe(listed);
  const std::string size = std::to_string(prose().size());
  const std::string plainSize = std::to_string(fs::file_size(path("plain.zst")));
  EXPECT_TRUE(contains(listed.out, "zstd       -                  ")) << listed.out;
  EXPECT_TRUE(contains(listed.out, " " + plainSize + " ")) << listed.out;
  const std::string total =
      std::to_string(fs::file_size(path("plain.zst")) + fs::file_size(path("mixed.zst")));
  EXPECT_TRUE(contains(listed.out, total + "       " + std::to_string(3 * prose().size())))
      << listed.out;
  EXPECT_TRUE(contains(listed.out, "  2 files\n")) << listed.out;
}

// Refusals say what is wrong, in one sentence each.
TEST_F(ZokzTest, RefusalsSayWhatIsWrong) {
  put("text", prose());
  ASSERT_EQ(zokz({"-q", "text"}).status, 0);
  const std::size_t size = fs::file_size(path("text.zst"));
  ASSERT_EQ(shell("cat text.zst text > tail.zst").status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-t", "tail.zst"},
       "zokz: tail.zst: archive followed by unknown data (at byte " + std::to_string(size) + ")\n"},
      {{"-l", "tail.zst"},
       "zokz: tail.zst: archive followed by unknown data (at byte " + std::to_string(size) + ")\n"},
      {{"-t", "--dict", "/nonexistent", "text.zst"},
       "zokz: text.zst: no dictionary: --dict /nonexistent: No such file or directory\n"},
      {{"-t", "--dict", "text", "text.zst"},
       "zokz: text.zst: no dictionary: --dict text is not a directory\n"},
      {{"-t", "--dict", "/", "text.zst"},
       "zokz: text.zst: no dictionary: / holds neither zok_lz77.dic nor zok_lz77.mph\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = zokz(c.args);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(r.err, c.message);
  }
  // -qq: the status alone, as zstd gives it.
  const RunResult silent = zokz({"-qq", "-t", "tail.zst"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "");
}

// Scripts written for zstd name the output of standard input with -o, in both directions.
TEST_F(ZokzTest, OutputOfStandardInputIsNamedWithO) {
  put("in", prose());
  const RunResult packed = zokz({"-q", "-o", "in.zst"}, "in");
  ASSERT_EQ(packed.status, 0) << describe(packed);
  EXPECT_TRUE(packed.out.empty());
  ASSERT_TRUE(exists("in.zst"));
  const RunResult restored = zokz({"-q", "-d", "-", "-o", "back"}, "in.zst");
  ASSERT_EQ(restored.status, 0) << describe(restored);
  EXPECT_TRUE(restored.out.empty());
  EXPECT_TRUE(get("back") == prose());
  // -c and -o: the later one counts.
  EXPECT_TRUE(zokz({"-q", "-d", "-o", "other", "-c", "in.zst"}).out == prose());
  EXPECT_FALSE(exists("other"));
}

// zstd's levels: -0 and ZSTD_CLEVEL=0 are the default, a level out of range is brought within
// it with a warning, and ZSTD_CLEVEL and ZSTD_NBTHREADS count when no option says otherwise.
TEST_F(ZokzTest, LevelsAreReadAsZstdReadsThem) {
  put("in", prose().substr(0, 6000));
  const auto archive = [&](std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.end(), {"-c", "in"});
    return zokz(args, "", env);
  };
  const std::string level19 = archive({"-19"}).out;
  const std::string level3 = archive({"-3"}).out;
  ASSERT_NE(level19, level3);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string expected;
    std::string warning;
  };
  const std::string clamped =
      "zokz: level 99 is higher than the highest, 19 (22 with --ultra); compressing at 19\n";
  const std::vector<Case> cases = {
      {{"-0"}, {}, level19, ""},
      {{}, {{"ZSTD_CLEVEL", "0"}}, level19, ""},
      {{"-99"}, {}, level19, clamped},
      {{"-q", "-99"}, {}, level19, ""},
      {{"--ultra", "-99"},
       {},
       archive({"--ultra", "-22"}).out,
       "zokz: level 99 is higher than the highest, 22; compressing at 22\n"},
      {{}, {{"ZSTD_CLEVEL", "3"}}, level3, ""},
      {{"-19"}, {{"ZSTD_CLEVEL", "3"}}, level19, ""},
      {{},
       {{"ZSTD_CLEVEL", "x3"}},
       level19,
       "zokz: ZSTD_CLEVEL=x3 ignored: not a valid integer value\n"},
      {{}, {{"ZSTD_CLEVEL", "3"}, {"ZSTD_NBTHREADS", "2"}}, level3, ""},
      {{"-3"},
       {{"ZSTD_NBTHREADS", "two"}},
       level3,
       "zokz: ZSTD_NBTHREADS=two ignored: not a valid unsigned value\n"},
      {{"--fast=200"},
       {},
       archive({"--fast=128"}).out,
       "zokz: --fast=200 is faster than the fastest level an archive records; compressing at "
       "--fast=128\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = archive(c.args, c.env);
    SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.env));
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(r.out == c.expected);
    EXPECT_EQ(r.err, c.warning);
  }
  const RunResult fast = zokz({"-q", "--fast", "-o", "fast.zst", "in"});
  EXPECT_EQ(fast.status, 0) << describe(fast);
  EXPECT_TRUE(zokz({"-d", "-c", "fast.zst"}).out == get("in"));
  EXPECT_EQ(zokz({"--fast=0", "in"}).status, 1);
}

// The names zokz is called by act as zstd's do: zokzcat and zstdcat as -dcf, unzokz and
// unzstd as -d, zstd as zokz itself; links to it in the working directory stand for zstd's.
TEST_F(ZokzTest, TheNamesItIsCalledByActAsZstdsNames) {
  put("text", prose());
  put("plain.txt", "not an archive\n");
  ASSERT_EQ(zokz({"-q", "text"}).status, 0);
  const fs::path bin = fs::path(ZOKZ_BINARY).parent_path();
  for (const char* name : {"zstd", "zstdcat", "unzstd"})
    fs::create_symlink(ZOKZ_BINARY, path(name));
  const RunResult cat = shell("mv text original && " + (bin / "zokzcat").string() +
                              " text.zst plain.txt && ./zstdcat text.zst > /dev/null");
  ASSERT_EQ(cat.status, 0) << describe(cat);
  EXPECT_TRUE(cat.out == prose() + "not an archive\n");
  EXPECT_FALSE(exists("text"));
  for (const std::string& name : {(bin / "unzokz").string(), std::string("./unzstd")}) {
    SCOPED_TRACE(name);
    const RunResult un = shell(name + " -q text.zst && cmp text original && rm text");
    EXPECT_EQ(un.status, 0) << describe(un);
  }
  // As zstd, its default level is zstd's, 3.
  const RunResult asZstd = shell("./zstd -q -c original > again.zst && $ZOKZ -l again.zst");
  EXPECT_TRUE(contains(asZstd.out, "zok ")) << describe(asZstd);
  EXPECT_TRUE(get("again.zst") == zokz({"-3", "-c", "original"}).out);
}

// A file that is no archive is copied as it is with -dcf or --pass-through, as zstd copies
// it, and refused otherwise.
TEST_F(ZokzTest, PassThroughCopiesWhatIsNoArchive) {
  put("plain.txt", prose());
  put("empty", "");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"-dcf", "plain.txt"}, 0},
      {{"-dc", "--pass-through", "plain.txt"}, 0},
      {{"-dcf", "empty"}, 0},
      {{"-dc", "plain.txt"}, 1},
      {{"-dcf", "--no-pass-through", "plain.txt"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = zokz(c.args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_TRUE(r.out == (c.status == 0 ? get(c.args.back()) : std::string()));
  }
  const RunResult toFile = zokz({"-q", "-d", "--pass-through", "-o", "copy", "plain.txt"});
  EXPECT_EQ(toFile.status, 0) << describe(toFile);
  EXPECT_TRUE(get("copy") == prose());
  // Garbage after an archive is no file to pass through: the archive before it, checked,
  // is written, and nothing of what follows.
  ASSERT_EQ(zokz({"-q", "-f", "plain.txt"}).status, 0);
  ASSERT_EQ(shell("cat plain.txt.zst plain.txt > tail.zst").status, 0);
  const RunResult tail = zokz({"-dcf", "tail.zst"});
  EXPECT_EQ(tail.status, 1) << describe(tail);
  EXPECT_TRUE(tail.out == prose());
}

// -r takes the files of directories, in name order, hidden ones too; symbolic links, named
// or met, are left out with zstd's warning unless -f, and a run of nothing but links fails.
TEST_F(ZokzTest, RecursionAndSymbolicLinksAsZstdTakesThem) {
  fs::create_directories(path("tree/sub"));
  put("tree/a.txt", prose());
  put("tree/.hidden", "hidden\n");
  put("tree/sub/b.txt", prose().substr(0, 900));
  fs::create_symlink("a.txt", path("tree/link"));
  fs::create_symlink("sub", path("tree/sublink"));
  const RunResult packed = zokz({"-q", "-r", "tree"});
  EXPECT_EQ(packed.status, 0) << describe(packed);
  for (const char* name : {"tree/a.txt.zst", "tree/.hidden.zst", "tree/sub/b.txt.zst"})
    EXPECT_TRUE(exists(name)) << name;
  EXPECT_FALSE(exists("tree/link.zst"));
  const RunResult warned = zokz({"-r", "-c", "tree"});
  EXPECT_TRUE(contains(warned.err, "zokz: tree/link is a symbolic link; ignored (use -f)\n"))
      << warned.err;
  EXPECT_TRUE(
      contains(warned.err, "zokz: tree/sublink is a symbolic link to a directory; ignored\n"))
      << warned.err;
  // The archives of the first run are not compressed again.
  const RunResult forced = zokz({"-q", "-r", "-f", "--exclude-compressed", "tree"});
  EXPECT_EQ(forced.status, 0) << describe(forced);
  EXPECT_TRUE(exists("tree/link.zst"));
  EXPECT_FALSE(exists("tree/sublink.zst"));

  // Restoring with -r: the archives come back, and the other files are refused by name, as
  // zstd refuses them.
  fs::remove(path("tree/a.txt"));
  const RunResult restored = zokz({"-q", "-d", "-r", "tree"});
  EXPECT_EQ(restored.status, 1) << describe(restored);
  EXPECT_TRUE(get("tree/a.txt") == prose());
  EXPECT_TRUE(contains(restored.err, "zokz: tree/.hidden: unknown suffix")) << restored.err;

  fs::create_symlink("tree/a.txt", path("named"));
  const RunResult named = zokz({"named"});
  EXPECT_EQ(named.status, 1) << describe(named);
  EXPECT_EQ(named.err, "zokz: named is a symbolic link; ignored (use -f)\n");
  EXPECT_FALSE(exists("named.zst"));
  const RunResult beside = zokz({"-q", "named", "tree/sub/b.txt", "-c"});
  EXPECT_EQ(beside.status, 0) << describe(beside);
  EXPECT_EQ(zokz({"-q", "-f", "named"}).status, 0);
  EXPECT_TRUE(exists("named.zst"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path("named"))));
}

// --filelist adds names, --exclude-compressed leaves out compressed files,
// --output-dir-flat writes every output into one directory, refusing a name taken twice, and
// --output-dir-mirror below one directory.
TEST_F(ZokzTest, FileListsExclusionAndAFlatOutputDirectory) {
  fs::create_directories(path("a"));
  fs::create_directories(path("b"));
  put("a/same.txt", prose());
  put("b/same.txt", prose().substr(0, 1000));
  put("one.txt", "one\n");
  put("packed.gz", "not really gzip");
  put("list", "a/same.txt\n\nb/same.txt\npacked.gz\n");
  const RunResult r = zokz(
      {"-q", "--filelist", "list", "--exclude-compressed", "--output-dir-flat", "out", "one.txt"});
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_EQ(r.err,
            "zokz: b/same.txt: out/same.txt.zst is the output of an earlier input too; not "
            "overwritten\n");
  EXPECT_TRUE(exists("out/one.txt.zst"));
  EXPECT_TRUE(exists("out/same.txt.zst"));
  EXPECT_FALSE(exists("out/packed.gz.zst"));
  EXPECT_TRUE(zokz({"-d", "-c", "out/same.txt.zst"}).out == prose());
  const RunResult back = zokz({"-q", "-d", "--output-dir-flat", "back", "out/one.txt.zst"});
  EXPECT_EQ(back.status, 0) << describe(back);
  EXPECT_EQ(get("back/one.txt"), "one\n");
  // --output-dir-mirror keeps the inputs' paths below its directory, and no .. leads out.
  const RunResult mirror =
      zokz({"-q", "--output-dir-mirror", "m", "a/same.txt", "b/same.txt", "a/../one.txt"});
  EXPECT_EQ(mirror.status, 1) << describe(mirror);
  EXPECT_TRUE(exists("m/a/same.txt.zst"));
  EXPECT_TRUE(exists("m/b/same.txt.zst"));
  EXPECT_EQ(mirror.err,
            "zokz: a/../one.txt: its name holds a .. and leads out of --output-dir-mirror; "
            "ignored\n");
  const RunResult missing = zokz({"--filelist", "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zokz: --filelist nothing: cannot read it: No such file or directory\n");
}

// The checksums cannot be left out: --no-check says so and changes nothing; -C and --check
// are the default.
TEST_F(ZokzTest, ChecksumsStayOn) {
  put("in", prose());
  const RunResult r = zokz({"--no-check", "-c", "in"});
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.err,
            "zokz: --no-check ignored: an archive's checksums are part of its layout, written and "
            "checked always\n");
  EXPECT_TRUE(r.out == zokz({"-C", "--check", "-c", "in"}).out);
}

// The progress line is forced onto a file with --progress, cleared before the input's own
// line; without it a file gets none, and neither does -q.
TEST_F(ZokzTest, TheProgressLineIsClearedBeforeTheResult) {
  // Random letters: slow enough at level 19 for the line's first update, a quarter second
  // after the start.
  std::string letters;
  std::mt19937 random(9);
  while (letters.size() < (3u << 20)) letters.push_back(static_cast<char>('a' + random() % 26));
  put("in", letters);
  const RunResult shown = zokz({"-19", "--progress", "in"});
  ASSERT_EQ(shown.status, 0) << describe(shown);
  // The input is read as it is compressed: the line shows how much, of its size.
  EXPECT_EQ(shown.err.rfind("\rzokz: in: ", 0), 0u) << shown.err;
  EXPECT_TRUE(contains(shown.err.substr(0, shown.err.find('\x1b')), "% ")) << shown.err;
  EXPECT_TRUE(contains(shown.err, "\x1b[K\r\x1b[Kzokz: in: 3145728 => ")) << shown.err;
  fs::remove(path("in.zst"));
  EXPECT_FALSE(contains(zokz({"-19", "in"}).err, "\r"));
}

}  // namespace
}  // namespace zok::test
