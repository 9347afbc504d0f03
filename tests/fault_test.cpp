// Faults a user's machine produces, through the real zok binary on real files: damaged
// transformed files, full disks, outputs that cannot be created, inputs that are not files,
// dictionary files that cannot be read, and a dictionary build killed half-way. Whatever
// happens, the run must end with a clear message and status, never a signal or a hang, and a
// failed run leaves no partial output file.
//
// The tests run as root in CI, where permission bits do not stop a read: unreadable files are
// stood in for by a directory or a FIFO under the file's name, and an unwritable output
// directory by a directory that does not exist and by /proc, which even root cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zok_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRunTimeoutSeconds = 60;  // a run that hangs is killed by SIGALRM

using Outcome = zok::test::RunResult;

std::string read_file(const fs::path& path) {
  return zok::test::read_file(path);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Runs in cwd, with the captured streams beside it.
pid_t spawn_zok(const fs::path& cwd, const std::vector<std::string>& args) {
  return zok::test::spawn_zok(cwd, args, cwd.parent_path() / "stdout", cwd.parent_path() / "stderr",
                              kRunTimeoutSeconds);
}

Outcome wait_zok(pid_t pid, const fs::path& cwd) {
  return zok::test::wait_zok(pid, cwd.parent_path() / "stdout", cwd.parent_path() / "stderr");
}

Outcome run_zok(const fs::path& cwd, const std::vector<std::string>& args) {
  return wait_zok(spawn_zok(cwd, args), cwd);
}

std::string describe(const Outcome& o) {
  return "exited=" + std::to_string(o.exited) + " status=" + std::to_string(o.status) +
         " signal=" + std::to_string(o.signal) + "\nstdout:\n" + o.out + "\nstderr:\n" + o.err;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A small text with everything the transform treats specially: dictionary words in each
// capitalisation, line ends of both kinds, escapes, a raw binary stretch and a final 255.
const std::string& sample_text() {
  static const std::string text =
      "The Quick brown fox jumps over the LAZY dog.\nIt was the best of times,\r\n"
      "it was the worst of times; AbCd camelCase ABCdef e-mail 1984.\n"
      "binary \x01\x02\x80\x81\x82 then text\x07\x05 again\nend\xff";
  return text;
}

// Each test works in a fresh directory <tmp>/case/work that holds the test lexicon; the
// captured streams go beside it.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zok-fault-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
    fs::copy_file(fs::path(ZOK_TEST_DATA_DIR) / "test_lexicon.dic", work_ / "zok_lz77.dic");
    write_file(work_ / "sample.txt", sample_text());
  }
  void TearDown() override { fs::remove_all(root_); }

  Outcome zok(const std::vector<std::string>& args) { return run_zok(work_, args); }

  // The sample encoded with the given options.
  std::string encoded_sample(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"sample.txt", "sample.zok"});
    const Outcome o = zok(args);
    EXPECT_EQ(o.status, 0) << describe(o);
    return read_file(work_ / "sample.zok");
  }

  // A damaged transformed file must decode or be refused cleanly; a refused one leaves no
  // output behind.
  void expect_clean_outcome(const std::string& damaged, const std::string& what) {
    write_file(work_ / "damaged.zok", damaged);
    const Outcome o = zok({"damaged.zok", "restored"});
    ASSERT_TRUE(o.exited) << what << "\n" << describe(o);
    ASSERT_TRUE(o.status == 0 || o.status == 1 || o.status == 2) << what << "\n" << describe(o);
    if (o.status == 0) {
      EXPECT_TRUE(fs::exists(work_ / "restored")) << what;
    } else {
      EXPECT_FALSE(fs::exists(work_ / "restored")) << what << ": partial output left behind";
      const bool corrupt = contains(o.out, "File is corrupted!");
      EXPECT_TRUE(corrupt || !o.err.empty() || contains(o.out, "newer ZOK version"))
          << what << ": no message\n"
          << describe(o);
      if (o.status == 2) {
        EXPECT_TRUE(corrupt) << what << "\n" << describe(o);
      }
    }
    fs::remove(work_ / "restored");
  }

  fs::path root_;
  fs::path work_;
};

// ---- damaged transformed files, in each of the four flag combinations -------------------

class DamagedFileTest : public FaultTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(DamagedFileTest, EveryTruncationEndsCleanly) {
  const std::string file = encoded_sample(GetParam());
  ASSERT_GT(file.size(), 8u);
  for (std::size_t length = 0; length < file.size(); ++length) {
    expect_clean_outcome(file.substr(0, length), "truncated to " + std::to_string(length));
    if (HasFatalFailure()) return;
  }
}

TEST_P(DamagedFileTest, EverySingleByteFlipEndsCleanly) {
  const std::string file = encoded_sample(GetParam());
  constexpr unsigned char kMasks[] = {0x01, 0x80, 0xFF, 0x20, 0x10};
  for (std::size_t pos = 0; pos < file.size(); ++pos) {
    std::string damaged = file;
    const unsigned char mask = kMasks[pos % std::size(kMasks)];
    damaged[pos] = static_cast<char>(damaged[pos] ^ mask);
    expect_clean_outcome(damaged, "byte " + std::to_string(pos) + " ^ " + std::to_string(mask));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(FlagCombinations, DamagedFileTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-d"},
                                           std::vector<std::string>{"-e"},
                                           std::vector<std::string>{"-d", "-e"}),
                         [](const auto& info) {
                           std::string name = "opts";
                           for (const std::string& o : info.param) name += o.substr(1);
                           return name;
                         });

// ---- outputs that cannot be written ----------------------------------------------------

TEST_F(FaultTest, FullDiskFailsEveryDirectionAndKeepsTheDevice) {
  const std::string transformed = encoded_sample({});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d", "-e", "sample.txt", "/dev/full"},
        std::vector<std::string>{"sample.txt", "/dev/full"},
        std::vector<std::string>{"sample.zok", "/dev/full"}}) {
    const Outcome o = zok(args);
    EXPECT_EQ(o.status, 1) << args[args.size() - 2] << "\n" << describe(o);
    EXPECT_TRUE(contains(o.err, "Can't write output file")) << describe(o);
    EXPECT_FALSE(contains(o.out, "finished")) << "a failed write reported as done\n" << describe(o);
  }
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FaultTest, OutputThatCannotBeCreatedIsRefused) {
  fs::create_directory(work_ / "a-directory");
  for (const std::string& output :
       {std::string("missing-dir/out"), std::string("/proc/zok-fault-test-out"),
        std::string("a-directory")}) {
    const Outcome o = zok({"sample.txt", output});
    EXPECT_EQ(o.status, 1) << output << "\n" << describe(o);
    EXPECT_TRUE(contains(o.out, "Can't open file " + output)) << describe(o);
  }
  EXPECT_FALSE(fs::exists(work_ / "missing-dir"));
  EXPECT_TRUE(fs::is_directory(work_ / "a-directory"));
}

TEST_F(FaultTest, FailedRunRemovesTheOutputItWasWriting) {
  // "ZOK" alone is found corrupt after the output has been opened; an old file of that name
  // goes too, as the run truncated it.
  write_file(work_ / "bare.zok", "ZOK");
  write_file(work_ / "old-output", "older contents");
  const Outcome o = zok({"bare.zok", "old-output"});
  EXPECT_EQ(o.status, 2) << describe(o);
  EXPECT_TRUE(contains(o.out, "File is corrupted!"));
  EXPECT_FALSE(fs::exists(work_ / "old-output"));
}

TEST_F(FaultTest, FailedRunKeepsAPipeNamedAsOutput) {
  write_file(work_ / "bare.zok", "ZOK");
  ASSERT_EQ(::mkfifo((work_ / "pipe").c_str(), 0644), 0);
  std::thread reader([&] { read_file(work_ / "pipe"); });  // lets zok open the pipe
  const Outcome o = zok({"bare.zok", "pipe"});
  // Should zok have stopped before opening the pipe, this releases the waiting reader.
  const int release = ::open((work_ / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_EQ(o.status, 2) << describe(o);
  struct stat st;
  ASSERT_EQ(::lstat((work_ / "pipe").c_str(), &st), 0) << "the pipe was removed";
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- inputs that are not files ---------------------------------------------------------

TEST_F(FaultTest, DirectoryOrPipeAsInputIsRefusedWithoutWaiting) {
  fs::create_directory(work_ / "in-dir");
  ASSERT_EQ(::mkfifo((work_ / "in-pipe").c_str(), 0644), 0);  // no writer: opening would block
  for (const std::string& input : {std::string("in-dir"), std::string("in-pipe")}) {
    const Outcome o = zok({input, "out"});
    ASSERT_TRUE(o.exited) << input << "\n" << describe(o);
    EXPECT_EQ(o.status, 1) << input << "\n" << describe(o);
    EXPECT_TRUE(contains(o.err, input)) << describe(o);
    EXPECT_FALSE(fs::exists(work_ / "out"));
  }
}

// ---- dictionary files that cannot be read ----------------------------------------------

TEST_F(FaultTest, UnreadableCompiledDictionaryIsNeverReplaced) {
  fs::create_directory(work_ / "zok_lz77.mph");
  Outcome o = zok({"sample.txt", "out"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file.")) << describe(o);
  EXPECT_TRUE(fs::is_directory(work_ / "zok_lz77.mph"));
  fs::remove(work_ / "zok_lz77.mph");

  ASSERT_EQ(::mkfifo((work_ / "zok_lz77.mph").c_str(), 0644), 0);
  o = zok({"sample.txt", "out"});
  ASSERT_TRUE(o.exited) << describe(o);
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file.")) << describe(o);
  EXPECT_FALSE(fs::exists(work_ / "out"));
}

TEST_F(FaultTest, UnreadableLexiconStopsTheBuild) {
  fs::remove(work_ / "zok_lz77.dic");
  fs::create_directory(work_ / "zok_lz77.dic");
  Outcome o = zok({"sample.txt", "out"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_FALSE(o.err.empty());
  fs::remove(work_ / "zok_lz77.dic");

  ASSERT_EQ(::mkfifo((work_ / "zok_lz77.dic").c_str(), 0644), 0);
  o = zok({"sample.txt", "out"});
  ASSERT_TRUE(o.exited) << describe(o);
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_FALSE(o.err.empty());
  EXPECT_FALSE(fs::exists(work_ / "out"));
  EXPECT_FALSE(fs::exists(work_ / "zok_lz77.mph"));
}

TEST_F(FaultTest, PermissionDeniedDictionaryFiles) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file; the directory and FIFO cases stand in";
  ASSERT_EQ(zok({"sample.txt", "out"}).status, 0);
  fs::permissions(work_ / "zok_lz77.mph", fs::perms::none);
  Outcome o = zok({"sample.txt", "out2"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file."));
  fs::permissions(work_ / "zok_lz77.mph", fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(work_ / "zok_lz77.mph");
  fs::permissions(work_ / "zok_lz77.dic", fs::perms::none);
  o = zok({"sample.txt", "out3"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open dictionary file."));
}

// ---- a dictionary build killed half-way ------------------------------------------------

// Distinct pseudo-random words, enough for a build that lasts long enough to be hit.
std::string large_lexicon() {
  std::mt19937 random(20261222);
  std::set<std::string> seen;
  std::string lexicon;
  while (seen.size() < 84000) {
    std::string word(4 + random() % 9, 'a');
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
    if (seen.insert(word).second) lexicon += word + "\n";
  }
  return lexicon;
}

TEST_F(FaultTest, BuildKilledAtAnyPointIsRebuiltCleanly) {
  const std::string lexicon = large_lexicon();
  write_file(work_ / "zok_lz77.dic", lexicon);
  // A reference build, timed, in a directory of its own.
  const fs::path reference_dir = root_ / "reference" / "work";
  fs::create_directories(reference_dir);
  write_file(reference_dir / "zok_lz77.dic", lexicon);
  write_file(reference_dir / "sample.txt", sample_text());
  const auto start = std::chrono::steady_clock::now();
  const Outcome built = run_zok(reference_dir, {"sample.txt", "sample.zok"});
  const auto build_time = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(built.status, 0) << describe(built);
  const std::string reference = read_file(reference_dir / "zok_lz77.mph");
  const std::string reference_output = read_file(reference_dir / "sample.zok");

  for (int tenth = 0; tenth <= 11; ++tenth) {
    SCOPED_TRACE("killed after " + std::to_string(tenth) + "/10 of a build");
    fs::remove(work_ / "zok_lz77.mph");
    const pid_t pid = spawn_zok(work_, {"sample.txt", "killed.zok"});
    std::this_thread::sleep_for(build_time * tenth / 10);
    ::kill(pid, SIGKILL);
    wait_zok(pid, work_);
    // Either no compiled file or a complete one: never a short file that would be refused.
    if (fs::exists(work_ / "zok_lz77.mph")) {
      EXPECT_EQ(read_file(work_ / "zok_lz77.mph"), reference);
    }
    const Outcome next = zok({"sample.txt", "next.zok"});
    ASSERT_EQ(next.status, 0) << describe(next);
    EXPECT_EQ(read_file(work_ / "zok_lz77.mph"), reference);
    EXPECT_EQ(read_file(work_ / "next.zok"), reference_output);
    EXPECT_FALSE(fs::exists(work_ / "zok_lz77.tmp"));
    EXPECT_FALSE(fs::exists(work_ / "zok_lz77.mph.part"));
  }
}

}  // namespace
