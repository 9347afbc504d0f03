// Faults a user's machine produces, through the real zok binary on real files: damaged
// transformed files, full disks, outputs that cannot be created, runs interrupted or cut off
// by a broken pipe, inputs that are not files, dictionary files that cannot be read, and a
// dictionary build killed half-way. Whatever happens, the run must end with a clear message
// and status, never a hang, and a failed run leaves no partial output file and an earlier
// output as it was.
//
// The tests run as root in CI, where permission bits do not stop a read: unreadable files are
// stood in for by a directory or a FIFO under the file's name, and an unwritable output
// directory by a directory that does not exist and by /proc, which even root cannot write.
// The test of unreadable dictionary files runs zok as the user nobody where root may.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace fs = std::filesystem;

namespace {

using Outcome = zok::test::RunResult;
using zok::test::contains;
using zok::test::describe;
using zok::test::read_file;
using zok::test::write_file;

// A small text with everything the transform treats specially: dictionary words in each
// capitalisation, line ends of both kinds, escapes, a raw binary stretch and a final 255.
const std::string& sample_text() {
  static const std::string text =
      "The Quick brown fox jumps over the LAZY dog.\nIt was the best of times,\r\n"
      "it was the worst of times; AbCd camelCase ABCdef e-mail 1984.\n"
      "binary \x01\x02\x80\x81\x82 then text\x07\x05 again\nend\xff";
  return text;
}

// Each test works in a fresh directory that holds the test lexicon and the sample.
class FaultTest : public zok::test::CliTest {
 protected:
  void SetUp() override {
    add_dictionary();
    put("sample.txt", sample_text());
  }

  Outcome zok(const std::vector<std::string>& args) { return run(args); }

  // The sample encoded with the given options.
  std::string encoded_sample(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"sample.txt", "sample.zok"});
    const Outcome o = zok(args);
    EXPECT_EQ(o.status, 0) << describe(o);
    return get("sample.zok");
  }

  // A damaged transformed file must decode or be refused cleanly; a refused one leaves no
  // output behind.
  void expect_clean_outcome(const std::string& damaged, const std::string& what) {
    put("damaged.zok", damaged);
    const Outcome o = zok({"damaged.zok", "restored"});
    ASSERT_TRUE(o.exited) << what << "\n" << describe(o);
    ASSERT_TRUE(o.status == 0 || o.status == 1 || o.status == 2) << what << "\n" << describe(o);
    if (o.status == 0) {
      EXPECT_TRUE(exists("restored")) << what;
    } else {
      EXPECT_FALSE(exists("restored")) << what << ": partial output left behind";
      const bool corrupt = contains(o.out, "File is corrupted!");
      EXPECT_TRUE(corrupt || !o.err.empty() || contains(o.out, "newer ZOK version"))
          << what << ": no message\n"
          << describe(o);
      if (o.status == 2) {
        EXPECT_TRUE(corrupt) << what << "\n" << describe(o);
      }
    }
    EXPECT_TRUE(hidden_files().empty()) << what;
    fs::remove(path("restored"));
  }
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
    EXPECT_FALSE(contains(o.out + o.err, "finished")) << "a failed write reported as done\n"
                                                      << describe(o);
  }
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FaultTest, OutputThatCannotBeCreatedIsRefused) {
  fs::create_directory(path("a-directory"));
  for (const std::string& output :
       {std::string("missing-dir/out"), std::string("/proc/zok-fault-test-out"),
        std::string("a-directory")}) {
    const Outcome o = zok({"sample.txt", output});
    EXPECT_EQ(o.status, 1) << output << "\n" << describe(o);
    EXPECT_TRUE(contains(o.out, "Can't open file " + output)) << describe(o);
  }
  EXPECT_FALSE(fs::exists(path("missing-dir")));
  EXPECT_TRUE(fs::is_directory(path("a-directory")));
}

TEST_F(FaultTest, FailedRunLeavesTheOutputAsItWas) {
  // "ZOK" alone is found corrupt after the output has been opened: an old file of that name
  // keeps its contents, and a new name stays unused.
  put("bare.zok", "ZOK");
  put("old-output", "older contents");
  for (const char* output : {"old-output", "new-output"}) {
    SCOPED_TRACE(output);
    const Outcome o = zok({"bare.zok", output});
    EXPECT_EQ(o.status, 2) << describe(o);
    EXPECT_TRUE(contains(o.out, "File is corrupted!"));
  }
  EXPECT_EQ(get("old-output"), "older contents");
  EXPECT_FALSE(exists("new-output"));
  EXPECT_TRUE(hidden_files().empty());
}

TEST_F(FaultTest, FailedRunKeepsAPipeNamedAsOutput) {
  write_file(path("bare.zok"), "ZOK");
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  std::thread reader([&] { read_file(path("pipe")); });  // lets zok open the pipe
  const Outcome o = zok({"bare.zok", "pipe"});
  // Should zok have stopped before opening the pipe, this releases the waiting reader.
  const int release = ::open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_EQ(o.status, 2) << describe(o);
  struct stat st;
  ASSERT_EQ(::lstat(path("pipe").c_str(), &st), 0) << "the pipe was removed";
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- runs ended from outside ---------------------------------------------------------

// Text long enough that a run is still writing when the signal comes.
std::string long_text() {
  std::string text;
  for (int i = 0; text.size() < (48u << 20); ++i)
    text += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".\n";
  return text;
}

TEST_F(FaultTest, SignalMidRunLeavesNoOutputAndKeepsAnEarlierOne) {
  const std::string text = long_text();
  put("long.txt", text);
  ASSERT_EQ(zok({"-q", "-e", "sample.txt", "built.zok"}).status, 0);  // the dictionary
  ASSERT_EQ(zok({"-q", "long.txt", "encoded.zok"}).status, 0);
  const struct {
    int signal;
    const char* earlier;  // contents of an output file from before; null: none
    bool ignored;         // started with the signal ignored, as under nohup
    const char* input;    // long.txt to encode, encoded.zok to decode
  } cases[] = {{SIGINT, nullptr, false, "long.txt"},
               {SIGTERM, "earlier output", false, "long.txt"},
               {SIGHUP, "earlier output", false, "long.txt"},
               {SIGHUP, "earlier output", true, "long.txt"},
               // No handler runs: the output must not have had a name to leave behind.
               {SIGKILL, nullptr, false, "long.txt"},
               {SIGKILL, "earlier output", false, "long.txt"},
               {SIGKILL, nullptr, false, "encoded.zok"},
               {SIGKILL, "earlier output", false, "encoded.zok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.signal)) + (c.ignored ? ", ignored" : "") + ", " +
                 c.input);
    fs::remove(path("long.zok"));
    if (c.earlier != nullptr) put("long.zok", c.earlier);
    zok::test::Invocation invocation(
        dir(), {"-c", std::string("trap '' HUP; exec \"$ZOK\" ") + c.input + " long.zok"});
    if (c.ignored) {
      invocation.program = "/bin/sh";
      invocation.env = {{"ZOK", ZOK_BINARY}};
    } else {
      invocation.args = {c.input, "long.zok"};
    }
    zok::test::Process running(invocation);
    // Signalled once the output is being written, before it has its name.
    running.wait_until_writing_in(dir());
    ::kill(running.pid(), c.signal);
    const Outcome o = running.wait();
    if (c.ignored) {
      EXPECT_EQ(o.status, 0) << describe(o);
      ASSERT_EQ(zok({"long.zok", "long.back"}).status, 0);
      EXPECT_TRUE(get("long.back") == text);
      continue;
    }
    ASSERT_FALSE(o.exited) << "the run ended before the signal\n" << describe(o);
    EXPECT_EQ(o.signal, c.signal);
    EXPECT_FALSE(contains(o.err, "%")) << "a progress line where no terminal is";
    EXPECT_TRUE(hidden_files().empty());
    if (c.earlier != nullptr) {
      EXPECT_EQ(get("long.zok"), c.earlier);
    } else {
      EXPECT_FALSE(exists("long.zok"));
    }
  }
}

// Outputs named over files by several threads at once: a signal may come while any of them
// holds a temporary name on the way to its own. None is left behind.
TEST_F(FaultTest, SignalWhileThreadsReplaceOutputsLeavesNoTemporaryName) {
  ASSERT_EQ(zok({"-q", "-e", "sample.txt", "built.zok"}).status, 0);  // the dictionary
  std::vector<std::string> make = {"-q", "-3", "-T4", "--rm"};
  std::vector<std::string> archives;
  for (int i = 0; i < 300; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    put(name, sample_text() + name);
    make.push_back(name);
    archives.push_back(name + ".zst");
  }
  const std::vector<std::pair<std::string, std::string>> env = {{"ZOK_DICT_DIR", dir().string()}};
  ASSERT_EQ(run_program(ZOKZ_BINARY, make, env).status, 0);
  std::vector<std::string> restore = {"-q", "-f", "-d", "-T8", "--output-dir-flat", "out"};
  restore.insert(restore.end(), archives.begin(), archives.end());
  ASSERT_EQ(run_program(ZOKZ_BINARY, restore, env).status, 0);  // the files to replace
  int signalled = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    zok::test::Invocation invocation(dir(), restore);
    invocation.program = ZOKZ_BINARY;
    invocation.env = env;
    zok::test::Process running(invocation);
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (attempt % 20)));
    ::kill(running.pid(), attempt % 2 == 0 ? SIGTERM : SIGINT);
    const Outcome o = running.wait();
    if (!o.exited) ++signalled;
    ASSERT_TRUE(zok::test::hidden_files_in(path("out")).empty())
        << "attempt " << attempt << ": " << describe(o);
  }
  EXPECT_GT(signalled, 0) << "every run ended before its signal";
}

// An input cut short while it is read was not read whole: the run fails, on any number of
// threads alike, and leaves no output.
TEST_F(FaultTest, InputThatShrinksWhileReadFailsOnEveryThreadCount) {
  const std::string text = long_text();
  put("long.txt", text);
  ASSERT_EQ(zok({"-q", "long.txt", "long.zok"}).status, 0);
  const std::string encoded = get("long.zok");
  for (const char* threads : {"-T1", "-T4"}) {
    for (const auto& [input, bytes] : {std::pair{"long.txt", &text}, {"long.zok", &encoded}}) {
      SCOPED_TRACE(std::string(threads) + " " + input);
      fs::remove(path("out"));
      put(input, *bytes);
      zok::test::Process running({dir(), {"-q", threads, input, "out"}});
      running.wait_until_writing_in(dir());
      fs::resize_file(path(input), bytes->size() / 2);
      const Outcome o = running.wait();
      EXPECT_EQ(o.status, 1) << describe(o);
      EXPECT_EQ(o.err, std::string("Can't read input file ") + input + "\n");
      EXPECT_FALSE(exists("out"));
      EXPECT_TRUE(hidden_files().empty());
    }
  }
}

// The reader of the messages has gone away (`zok f f.zok | head -1`): the run ends by the
// broken pipe before its output is put in place.
TEST_F(FaultTest, BrokenPipeOnTheMessagesLeavesNoOutput) {
  put("earlier.zok", "earlier output");
  for (const char* output : {"new.zok", "earlier.zok"}) {
    SCOPED_TRACE(output);
    zok::test::Invocation cutOff(dir(), {"sample.txt", output});
    cutOff.stdoutReaderGone = true;
    const Outcome o = zok::test::run_zok(cutOff);
    EXPECT_EQ(o.signal, SIGPIPE) << describe(o);
    EXPECT_TRUE(hidden_files().empty());
  }
  EXPECT_FALSE(exists("new.zok"));
  EXPECT_EQ(get("earlier.zok"), "earlier output");
}

// ---- inputs that are not files ---------------------------------------------------------

TEST_F(FaultTest, DirectoryAsInputIsRefused) {
  fs::create_directory(path("in-dir"));
  const Outcome o = zok({"in-dir", "out"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "in-dir")) << describe(o);
  EXPECT_FALSE(exists("out"));
}

// ---- dictionary files that cannot be read ----------------------------------------------

TEST_F(FaultTest, UnreadableCompiledDictionaryIsNeverReplaced) {
  fs::create_directory(path("zok_lz77.mph"));
  Outcome o = zok({"sample.txt", "out"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file.")) << describe(o);
  EXPECT_TRUE(fs::is_directory(path("zok_lz77.mph")));
  fs::remove(path("zok_lz77.mph"));

  ASSERT_EQ(::mkfifo(path("zok_lz77.mph").c_str(), 0644), 0);
  o = zok({"sample.txt", "out"});
  ASSERT_TRUE(o.exited) << describe(o);
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file.")) << describe(o);
  EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(FaultTest, UnreadableLexiconStopsTheBuild) {
  fs::remove(path("zok_lz77.dic"));
  fs::create_directory(path("zok_lz77.dic"));
  Outcome o = zok({"sample.txt", "out"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_FALSE(o.err.empty());
  fs::remove(path("zok_lz77.dic"));

  ASSERT_EQ(::mkfifo(path("zok_lz77.dic").c_str(), 0644), 0);
  o = zok({"sample.txt", "out"});
  ASSERT_TRUE(o.exited) << describe(o);
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_FALSE(o.err.empty());
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_FALSE(fs::exists(path("zok_lz77.mph")));
}

TEST_F(FaultTest, PermissionDeniedDictionaryFiles) {
  if (!runs_meet_permissions())
    GTEST_SKIP() << "root reads any file and cannot run zok as another user here; the "
                    "directory and FIFO cases stand in";
  ASSERT_EQ(zok({"sample.txt", "out"}).status, 0);
  fs::permissions(path("zok_lz77.mph"), fs::perms::none);
  Outcome o = zok({"sample.txt", "out2"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open MPH-FSA file."));
  fs::permissions(path("zok_lz77.mph"), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(path("zok_lz77.mph"));
  fs::permissions(path("zok_lz77.dic"), fs::perms::none);
  o = zok({"sample.txt", "out3"});
  EXPECT_EQ(o.status, 1) << describe(o);
  EXPECT_TRUE(contains(o.err, "Cannot open dictionary file."));
}

// A record of a dictionary check is written, and taken, only where no other user can change
// it: HOME here is shared, sticky and writable by all, as /tmp is, and the user "another"
// (root, who runs the test) has made or holds parts of the cache directory in it before
// the victim's run. zokz, through the library, keeps the same records by the same rules.
TEST_F(FaultTest, ValidationRecordsOnlyInACacheNoOtherUserCanChange) {
  if (!runs_meet_permissions())
    GTEST_SKIP() << "needs root, to run zok as the user nobody beside another user";
  ASSERT_EQ(zok({"-q", "sample.txt", "built.zok"}).status, 0);  // the compiled file
  std::this_thread::sleep_for(std::chrono::seconds(3));         // settled: it gets a record
  constexpr uid_t kVictim = zok::test::kNobody;
  constexpr uid_t kAnother = 0;
  struct Node {
    uid_t owner;
    mode_t mode;  // 0: not made beforehand
  };
  const struct {
    const char* what;
    Node cache;      // HOME/.cache
    Node zok;        // HOME/.cache/zok
    bool zokIsLink;  // zok a symbolic link to a private directory of the victim
    bool recorded;
  } cases[] = {
      {"made by the run", {kVictim, 0}, {kVictim, 0}, false, true},
      {"the victim's own, private", {kVictim, 0700}, {kVictim, 0700}, false, true},
      {"made by another user for all to write", {kAnother, 0777}, {kAnother, 0777}, false, false},
      {"the cache root another user's", {kAnother, 0755}, {kVictim, 0700}, false, false},
      {"zok's directory another user's", {kVictim, 0700}, {kAnother, 0777}, false, false},
      {"the cache root writable by all", {kVictim, 0777}, {kVictim, 0700}, false, false},
      {"zok's directory writable by the group", {kVictim, 0700}, {kVictim, 0770}, false, false},
      {"zok's directory a symbolic link", {kVictim, 0700}, {kVictim, 0700}, true, false},
  };
  const struct {
    const char* program;
    std::vector<std::string> args;
  } programs[] = {
      {ZOK_BINARY, {"-q", "sample.txt", "out"}},
      {ZOKZ_BINARY, {"-q", "-f", "sample.txt", "-o", "out.zst"}},
  };
  int n = 0;
  for (const auto& [program, args] : programs)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      const fs::path home = path("home" + std::to_string(++n));
      fs::create_directory(home);
      ::chmod(home.c_str(), 01777);
      const fs::path cache = home / ".cache";
      const fs::path zokDir = cache / "zok";
      const fs::path elsewhere = path("private" + std::to_string(n));
      const auto make = [](const fs::path& p, const Node& node) {
        if (node.mode == 0) return;
        fs::create_directory(p);
        ASSERT_EQ(::chown(p.c_str(), node.owner, node.owner), 0);
        ASSERT_EQ(::chmod(p.c_str(), node.mode), 0);
      };
      make(cache, c.cache);
      if (c.zokIsLink) {
        make(elsewhere, {kVictim, 0700});
        fs::create_directory_symlink(elsewhere, zokDir);
      } else {
        make(zokDir, c.zok);
      }
      const Outcome o = run_program(program, args, {{"HOME", home}, {"XDG_CACHE_HOME", ""}});
      ASSERT_EQ(o.status, 0) << describe(o);
      std::size_t records = 0;
      for (const fs::path& d : {zokDir, elsewhere}) records += zok::test::entries_of(d).size();
      EXPECT_EQ(records, c.recorded ? 1u : 0u);
    }
}

// zokz takes a record that zok wrote, and one that is not written exactly as the library
// writes it is ignored: the file is validated in full and the record written anew.
TEST_F(FaultTest, ZokzTakesZoksRecordAndReplacesAJunkOne) {
  ASSERT_EQ(zok({"-q", "sample.txt", "built.zok"}).status, 0);  // the compiled file
  std::this_thread::sleep_for(std::chrono::seconds(3));         // settled: it gets a record
  const fs::path cache = path("cache");
  fs::create_directory(cache);
  ::chmod(cache.c_str(), 0700);
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CACHE_HOME", cache}};
  ASSERT_EQ(run({"-q", "sample.txt", "out"}, env).status, 0);
  const std::vector<fs::path> records = zok::test::entries_of(cache / "zok");
  ASSERT_EQ(records.size(), 1u);
  const std::string genuine = get(fs::relative(records[0], dir()));
  struct stat before {};
  ::stat(records[0].c_str(), &before);

  const std::vector<std::string> args = {"-q", "-f", "sample.txt", "-o", "out.zst"};
  Outcome o = run_program(ZOKZ_BINARY, args, env);
  ASSERT_EQ(o.status, 0) << describe(o);
  struct stat after {};
  ::stat(records[0].c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "zokz did not take zok's record";

  put(fs::relative(records[0], dir()), "3 7 2 0123456789abcdef\n");
  o = run_program(ZOKZ_BINARY, args, env);
  ASSERT_EQ(o.status, 0) << describe(o);
  EXPECT_EQ(get(fs::relative(records[0], dir())), genuine) << "the junk record was not replaced";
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
  write_file(path("zok_lz77.dic"), lexicon);
  // A reference build, timed, in a directory of its own.
  const fs::path reference_dir = path("reference");
  fs::create_directories(reference_dir);
  write_file(reference_dir / "zok_lz77.dic", lexicon);
  write_file(reference_dir / "sample.txt", sample_text());
  const auto start = std::chrono::steady_clock::now();
  const Outcome built = zok::test::run_zok(reference_dir, {"sample.txt", "sample.zok"});
  const auto build_time = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(built.status, 0) << describe(built);
  const std::string reference = read_file(reference_dir / "zok_lz77.mph");
  const std::string reference_output = read_file(reference_dir / "sample.zok");

  for (int tenth = 0; tenth <= 11; ++tenth) {
    SCOPED_TRACE("killed after " + std::to_string(tenth) + "/10 of a build");
    fs::remove(path("zok_lz77.mph"));
    fs::remove(path("killed.zok"));
    zok::test::Process killed({dir(), {"sample.txt", "killed.zok"}});
    std::this_thread::sleep_for(build_time * tenth / 10);
    ::kill(killed.pid(), SIGKILL);
    killed.wait();
    // Either no compiled file or a complete one: never a short file that would be refused.
    if (fs::exists(path("zok_lz77.mph"))) {
      EXPECT_EQ(read_file(path("zok_lz77.mph")), reference);
    }
    const Outcome next = zok({"sample.txt", "next.zok"});
    ASSERT_EQ(next.status, 0) << describe(next);
    EXPECT_EQ(read_file(path("zok_lz77.mph")), reference);
    EXPECT_EQ(read_file(path("next.zok")), reference_output);
    EXPECT_FALSE(fs::exists(path("zok_lz77.tmp")));
    EXPECT_FALSE(fs::exists(path("zok_lz77.mph.part")));
  }
}

// A compiled file that appears while a build runs (copied in by hand, or written by a run
// that took no build lock) may have encoded files already: the build keeps it and the run
// uses it.
TEST_F(FaultTest, CompiledFileThatAppearsDuringABuildIsKept) {
  ASSERT_EQ(zok({"-q", "sample.txt", "small.zok"}).status, 0);
  const std::string small = read_file(path("zok_lz77.mph"));
  fs::remove(path("zok_lz77.mph"));
  write_file(path("zok_lz77.dic"), large_lexicon());
  zok::test::Process building({dir(), {"-q", "sample.txt", "built.zok"}});
  while (!fs::exists(path("zok_lz77.tmp")) && building.running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  write_file(path("appeared"), small);
  fs::rename(path("appeared"), path("zok_lz77.mph"));
  const Outcome o = building.wait();
  ASSERT_EQ(o.status, 0) << describe(o);
  EXPECT_TRUE(read_file(path("zok_lz77.mph")) == small);
  EXPECT_TRUE(read_file(path("built.zok")) == read_file(path("small.zok")));
  EXPECT_TRUE(hidden_files().empty());
}

}  // namespace
