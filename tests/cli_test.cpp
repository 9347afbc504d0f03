// The zok program as a user runs it: options, messages, files and exit statuses, pipes,
// each run in a temporary working directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "common/byte_io.h"
#include "common/thread_count.h"
#include "driver/arguments.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::after_banner;
using test::contains;
using test::describe;
using test::kBuildLines;
using test::read_file;
using test::RunResult;
using test::starts_with;

const std::string kBannerStart = "ZOK-LZ77";
// The program's own usage text: what it prints is checked here, the text itself against
// the manual page (man_page_zok_options_test).
const std::string kUsage = cli::kUsage;

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The committed licence text of the tests, some 35 KB.
std::string licence_text() {
  return read_file(fs::path(ZOK_TEST_DATA_DIR) / "golden/prose.txt");
}

// A text of some size with LF and CR LF line ends.
std::string sample_text() {
  const std::string licence = licence_text();
  return licence + test::with_crlf(licence.substr(0, 5000));
}

// The sample text repeated to 5 MiB, past the size from which runs use 4 threads by
// default; empty without a sample text.
std::string five_mib_sample() {
  const std::string text = sample_text();
  std::string large;
  while (!text.empty() && large.size() < (5u << 20)) large += text;
  return large;
}

using Cli = test::CliTest;

// What -T0 and the default thread count are is decided in one place (resolve_threads); the
// usage, the README, the manual page and zok.h say it in their own words, and fail here when
// the counts they name are not the ones the run uses.
TEST_F(Cli, ThreadTextsNameTheCountsTheRunUses) {
  const std::string workers = std::to_string(core::kDefaultWorkers);
  const std::string from = std::to_string(core::kParallelFrom >> 20);
  EXPECT_EQ(core::resolve_threads(core::kDefaultThreads, core::kParallelFrom - 1), 1);
  EXPECT_EQ(core::resolve_threads(0, 0), core::resolve_threads(0, core::kParallelFrom));
  EXPECT_GE(core::resolve_threads(0, 0), core::resolve_threads(core::kDefaultThreads, 1 << 30));
  EXPECT_EQ(core::resolve_threads(100000, 0), core::kMostThreads);

  EXPECT_TRUE(contains(kUsage, "(0: every core; default " + workers + " from " + from + " MiB"))
      << kUsage;
  const std::string readme = read_file(fs::path(ZOK_SOURCE_DIR) / "README.md");
  EXPECT_TRUE(contains(readme, "(`-T0`: every core); by default " + workers + " for inputs of " +
                                   from + " MiB or more, 1 below"));
  const std::string page = read_file(fs::path(ZOK_SOURCE_DIR) / "man" / "zok.1");
  EXPECT_TRUE(contains(page, ".B \\-T0\nuses every core."));
  EXPECT_TRUE(contains(page, "input of " + from + " MiB or more is encoded or decoded on up to " +
                                 workers + "\nthreads and a smaller one on 1."));
  const std::string header = read_file(fs::path(ZOK_SOURCE_DIR) / "include" / "zok" / "zok.h");
  EXPECT_TRUE(contains(header, "0 every core"));
  EXPECT_TRUE(contains(header, "(at most " + std::to_string(core::kMostThreads) + ")"));
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"-h", "--help", "-help", "-qh"}) {
    SCOPED_TRACE(option);
    const RunResult r = run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(starts_with(r.out, kBannerStart));
    EXPECT_TRUE(ends_with(r.out, kUsage)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const char* option : {"-V", "--version"}) {
    SCOPED_TRACE(option);
    const RunResult r = run({"-d", option, "in", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zok " ZOK_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(files().empty());
}

// Argument lists that do not make one run from one input to one output: the usage text on
// standard error, status 1, and no file opened, let alone written.
TEST_F(Cli, RefusalsLeaveEveryFileAsItWas) {
  for (const char* name : {"a", "b", "c", "dict", "in", "out"})
    put(name, std::string("file ") + name);
  const auto before = files();
  const struct {
    std::vector<std::string> args;
    std::string says;  // the line before the usage text, if any
  } cases[] = {
      {{}, ""},
      {{"a"}, ""},
      {{"-d", "-e"}, ""},
      {{"-d", "a"}, ""},
      {{"a", "a"}, ""},
      {{"-e", "a", "a"}, ""},
      {{"a", "b", "c"}, "zok: unexpected argument c\n"},
      {{"in", "out", "-d"}, "zok: unexpected argument -d\n"},
      {{"a", "-d", "b"}, "zok: unexpected argument b\n"},
      {{"-D", "dict", "in", "out"}, "zok: unknown option -D\n"},
      {{"-o", "out", "in"}, "zok: unknown option -o\n"},
      {{"-x", "a", "b"}, "zok: unknown option -x\n"},
      {{"--force", "a", "b"}, "zok: unknown option --force\n"},
      // A cluster holds option letters only; no letter of any other argument is dropped.
      {{"-qx", "a", "b"}, "zok: unknown option -qx\n"},
      {{"-quiet", "a", "b"}, "zok: unknown option -quiet\n"},
      {{"-ad", "-aq2", "a", "b"}, "zok: unknown option -aq2\n"},
      {{"--encod", "a", "b"}, "zok: unknown option --encod\n"},
      {{"-d", "--", "-e", "a", "b"}, "zok: unexpected argument b\n"},
      {{"-Tx", "a", "b"}, "zok: -T needs a number of threads, 0 for every core\n"},
      {{"-T", "-d", "a", "b"}, "zok: -T needs a number of threads, 0 for every core\n"},
      {{"-T4", "a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(starts_with(r.err, kBannerStart)) << r.err;
    EXPECT_TRUE(ends_with(r.err, c.says + kUsage)) << r.err;
    EXPECT_EQ(files(), before);
  }
}

TEST_F(Cli, OptionMessagesInOrder) {
  put("in.txt", "Some text.\nMore text\n");
  const RunResult r = run({"-d", "-e", "-t", "-b", "-n", "-pfoo", "-dict", "in.txt", "out.zok"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(starts_with(after_banner(r.out),
                          "* Use dictionary option is off\n"
                          "* EOL-coding is off\n"
                          "* Try shoter word option is off\n"
                          "* Option -b ignored\n"
                          "* Option -n ignored\n"
                          "* Option -pfoo ignored\n"
                          "* Use dictionary option is off\n"
                          "Encoding file (21 bytes)\n"))
      << r.out;
  EXPECT_EQ(get("out.zok").substr(0, 4), "ZOK\x9F");
  EXPECT_EQ(r.err, "");
}

// Letters grouped in one argument act as if given one by one, in their order; an argument
// with letters that are no options is read by its second character (-dict is -d).
TEST_F(Cli, OptionClusters) {
  put("in.txt", "Some text.\nMore text\n");
  const std::string dict = "* Use dictionary option is off\n";
  const std::string eol = "* EOL-coding is off\n";
  const std::string shorter = "* Try shoter word option is off\n";
  const struct {
    std::vector<std::string> options;
    std::string lines;  // the option lines; "-" for none printed at all (-q)
    int flags;
  } cases[] = {
      {{"-qd"}, "-", 0xBF},
      {{"-dq"}, "-", 0xBF},
      {{"-qde"}, "-", 0x9F},
      {{"-ed"}, eol + dict, 0x9F},
      {{"-de"}, dict + eol, 0x9F},
      {{"-det"}, dict + eol + shorter, 0x9F},
      {{"-te", "-d"}, shorter + eol + dict, 0x9F},
      {{"-bd"}, "* Option -b ignored\n" + dict, 0xBF},
      {{"-dict"}, dict, 0xBF},
      {{"-ted"}, shorter + eol + dict, 0x9F},
      {{"-tiny", "-d"}, shorter + dict, 0xBF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.txt", "out.zok"});
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << describe(r);
    if (c.lines == "-") {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_TRUE(starts_with(after_banner(r.out), c.lines)) << r.out;
      EXPECT_FALSE(starts_with(after_banner(r.out).substr(c.lines.size()), "*")) << r.out;
    }
    EXPECT_EQ(static_cast<unsigned char>(get("out.zok").at(3)), c.flags);
  }
}

// A text may begin like a transformed file: --encode encodes it all the same, and --decode
// refuses what is no transformed file instead of encoding it.
TEST_F(Cli, DirectionOptions) {
  add_dictionary();
  for (const std::string text : {"ZOK?", "ZOK_DICT_DIR=/usr/share/zok\n", "ZOK\xFF", "ZOK"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    put("in.txt", text);
    const RunResult encoded = run({"--encode", "in.txt", "in.zok"});
    ASSERT_EQ(encoded.status, 0) << describe(encoded);
    EXPECT_TRUE(contains(encoded.out, "Encoding finished")) << encoded.out;
    EXPECT_EQ(get("in.zok").substr(0, 4), "ZOK\xFF");
    for (const std::vector<std::string>& decode : {std::vector<std::string>{"--decode"}, {}}) {
      const RunResult decoded =
          run(decode.empty() ? std::vector<std::string>{"in.zok", "in.out"}
                             : std::vector<std::string>{"--decode", "in.zok", "in.out"});
      ASSERT_EQ(decoded.status, 0) << describe(decoded);
      EXPECT_EQ(get("in.out"), text);
    }
  }
  // A transformed file transformed once more, and back twice.
  put("twice.txt", "The cat sat on the mat.\n");
  ASSERT_EQ(run({"twice.txt", "once.zok"}).status, 0);
  ASSERT_EQ(run({"--decode", "--encode", "once.zok", "twice.zok"}).status, 0);  // last wins
  ASSERT_EQ(run({"--decode", "twice.zok", "once.out"}).status, 0);
  EXPECT_EQ(get("once.out"), get("once.zok"));

  put("book.txt", "plain text\n");
  put("book.gz", std::string("\x1f\x8b\x08\x00", 4) + "compressed");
  put("ZO.txt", "ZO");
  for (const char* input : {"book.txt", "book.gz", "ZO.txt"}) {
    SCOPED_TRACE(input);
    const RunResult r = run({"--decode", input, "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("zok: ") + input + ": not a zok file\n");
    EXPECT_FALSE(contains(r.out, "coding")) << r.out;
    EXPECT_FALSE(exists("out"));
  }
  const RunResult piped = shell("printf 'plain' | $ZOK --decode - - > out");
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(ends_with(piped.err, "zok: standard input: not a zok file\n")) << piped.err;
  EXPECT_EQ(get("out"), "");
}

// Transformed data is never written to a terminal, named or as standard output; decoded
// text is.
TEST_F(Cli, TransformedDataIsNotWrittenToATerminal) {
  put("in.txt", "Text for a terminal.\n");
  ASSERT_EQ(run({"-d", "in.txt", "in.zok"}).status, 0);
  const auto on_terminal = [&](std::vector<std::string> args) {
    int terminal = -1;
    int screen = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    EXPECT_EQ(::openpty(&screen, &terminal, nullptr, &raw, nullptr), 0);
    for (std::string& arg : args) {
      if (arg == "TTY") arg = ::ttyname(terminal);
    }
    test::Invocation invocation(dir(), args);
    invocation.stdoutFd = terminal;
    test::Process running(invocation);
    ::close(terminal);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(screen, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    ::close(screen);
    return std::make_pair(running.wait(), shown);
  };
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-d", "in.txt", "-"}, {"-d", "--encode", "in.zok", "-"}, {"-d", "in.txt", "TTY"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto [r, shown] = on_terminal(args);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(ends_with(r.err, "zok: will not write transformed data to a terminal\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "Encoding file")) << r.err;
    EXPECT_EQ(shown, "");
  }
  const auto [decoded, shown] = on_terminal({"in.zok", "-"});
  EXPECT_EQ(decoded.status, 0) << describe(decoded);
  EXPECT_EQ(shown, "Text for a terminal.\n");
}

TEST_F(Cli, DoubleDashEndsTheOptions) {
  put("-x", "a file named -x");
  const RunResult r = run({"-d", "--", "-x", "-e"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_FALSE(contains(r.out, "EOL-coding is off"));
  EXPECT_EQ(get("-e").substr(0, 4), "ZOK\xBF");
  ASSERT_EQ(run({"--", "-e", "back"}).status, 0);
  EXPECT_EQ(get("back"), "a file named -x");
}

TEST_F(Cli, FlagsByteOfEachOptionSet) {
  add_dictionary();
  put("in.txt", "The cat sat there.\nYou know\r\n");
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"-d", "-e"}, 0x9F}, {{"-d"}, 0xBF}, {{"-e"}, 0xDF}, {{}, 0xFF}, {{"-t"}, 0xFF}};
  for (const auto& [options, flags] : cases) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.txt", "in.zok"});
    const RunResult encoded = run(args);
    ASSERT_EQ(encoded.status, 0) << describe(encoded);
    const std::string file = get("in.zok");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(file[3]), flags);
    const RunResult decoded = run({"in.zok", "in.out"});
    ASSERT_EQ(decoded.status, 0) << describe(decoded);
    EXPECT_EQ(get("in.out"), get("in.txt"));
  }
}

TEST_F(Cli, OptionsWhenDecodingChangeNothing) {
  const std::string text = "Line one.\nline two\r\n\x01\x02 binary";
  put("in.txt", text);
  ASSERT_EQ(run({"-d", "in.txt", "in.zok"}).status, 0);
  const RunResult r = run({"-e", "-t", "in.zok", "in.out"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "* EOL-coding is off\n* Try shoter word option is off\n"));
  EXPECT_TRUE(contains(r.out, "EOL stream="));
  EXPECT_EQ(get("in.out"), text);
}

// Both directions through pipes, as in `cat f | zok - - | gzip -9 > f.zok.gz`: standard
// output holds the data alone, and the transformed file is the one a run on files writes.
TEST_F(Cli, PipesInBothDirections) {
  add_dictionary();
  const std::string text = sample_text();
  std::string large;  // past what is held in memory: spooled to a file in TMPDIR
  while (large.size() < (3u << 20)) large += text;
  fs::create_directory(path("tmp"));
  const struct {
    std::vector<std::string> args;
    std::string line;
  } optionSets[] = {{{}, ""}, {{"-e"}, "-e"}, {{"-d", "-e"}, "-d -e"}};
  for (const std::string& input : {text, large}) {
    put("f", input);
    for (const auto& options : optionSets) {
      SCOPED_TRACE("options '" + options.line + "', " + std::to_string(input.size()) + " bytes");
      std::vector<std::string> args = options.args;
      args.insert(args.end(), {"f", "files.zok"});
      ASSERT_EQ(run(args).status, 0);

      const std::string env = "TMPDIR=\"$PWD/tmp\" ";
      const RunResult encoded =
          shell("cat f | " + env + "$ZOK " + options.line + " - - | gzip -9 > f.zok.gz");
      ASSERT_EQ(encoded.status, 0) << describe(encoded);
      EXPECT_EQ(encoded.out, "");
      EXPECT_TRUE(contains(encoded.err, "Encoding finished")) << encoded.err;
      const RunResult decoded = shell("gzip -dc f.zok.gz | " + env + "$ZOK - - > back");
      ASSERT_EQ(decoded.status, 0) << describe(decoded);
      EXPECT_TRUE(contains(decoded.err, "Decoding finished")) << decoded.err;
      EXPECT_TRUE(get("back") == input);
      ASSERT_EQ(shell("gzip -dc f.zok.gz > piped.zok").status, 0);
      EXPECT_TRUE(get("piped.zok") == get("files.zok"));
      EXPECT_TRUE(fs::is_empty(path("tmp"))) << "a spooled input was left behind";
    }
  }
}

// The same file and lines on any number of threads, by default (4 threads from 4 MiB on),
// from a file and from a pipe.
TEST_F(Cli, ThreadsWriteTheSameFile) {
  add_dictionary();
  const std::string large = five_mib_sample();
  if (large.empty()) GTEST_SKIP() << "no sample text on this machine";
  put("f", large);
  fs::create_directory(path("tmp"));
  ASSERT_EQ(run({"f", "compiles-the-dictionary.zok"}).status, 0);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-e"}, {"-d", "-e"}, {"-t"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::vector<std::string> serial = options;
    serial.insert(serial.end(), {"-T1", "f", "serial.zok"});
    const RunResult expected = run(serial);
    ASSERT_EQ(expected.status, 0) << describe(expected);
    for (const std::vector<std::string>& threads :
         std::vector<std::vector<std::string>>{{}, {"-T2"}, {"-T", "8"}, {"-T0"}}) {
      SCOPED_TRACE(testing::PrintToString(threads));
      std::vector<std::string> args = options;
      args.insert(args.end(), threads.begin(), threads.end());
      args.insert(args.end(), {"f", "threads.zok"});
      const RunResult r = run(args);
      ASSERT_EQ(r.status, 0) << describe(r);
      EXPECT_EQ(r.out, expected.out);
      EXPECT_TRUE(get("threads.zok") == get("serial.zok"));
    }
    std::string line;
    for (const std::string& option : options) line += option + " ";
    const RunResult piped =
        shell("cat f | TMPDIR=\"$PWD/tmp\" $ZOK -T4 " + line + "- - > piped.zok");
    ASSERT_EQ(piped.status, 0) << describe(piped);
    EXPECT_TRUE(get("piped.zok") == get("serial.zok"));
  }
}

// A decode on several threads restores the text and prints the lines of the decode on one;
// a damaged file is refused with the same message and status, and leaves no output.
TEST_F(Cli, ThreadsDecodeTheSameTextAndRefuseTheSameDamage) {
  add_dictionary();
  const std::string large = five_mib_sample();
  if (large.empty()) GTEST_SKIP() << "no sample text on this machine";
  put("f", large);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-e"}, {"-d"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::vector<std::string> encode = options;
    encode.insert(encode.end(), {"f", "f.zok"});
    ASSERT_EQ(run(encode).status, 0);
    const std::string file = get("f.zok");
    std::string cut = file.substr(0, file.size() * 3 / 4);
    put("cut.zok", cut);
    std::string flipped = file;
    for (std::size_t at = file.size() / 3; at < file.size() / 3 + 64; ++at) flipped[at] = '\xFF';
    put("flipped.zok", flipped);
    for (const char* input : {"f.zok", "cut.zok", "flipped.zok"}) {
      SCOPED_TRACE(input);
      const RunResult expected = run({"-T1", input, "serial.txt"});
      for (const char* threads : {"-T2", "-T4", "-T8"}) {
        SCOPED_TRACE(threads);
        const RunResult r = run({threads, input, "threads.txt"});
        EXPECT_EQ(r.status, expected.status) << describe(r);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_EQ(fs::exists(path("threads.txt")), fs::exists(path("serial.txt")));
        if (expected.status == 0) {
          EXPECT_TRUE(get("threads.txt") == get("serial.txt"));
        }
        fs::remove(path("threads.txt"));
      }
      if (std::string(input) == "f.zok") {
        EXPECT_TRUE(get("serial.txt") == large);
      }
      fs::remove(path("serial.txt"));
    }
  }
}

TEST_F(Cli, FifoInputAndDeviceOutputs) {
  put("f", "the text through a FIFO\n");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const RunResult r = shell("cat f > fifo & $ZOK -d fifo -; wait");
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(starts_with(r.out, "ZOK\xBF")) << r.out;
  EXPECT_TRUE(contains(r.err, "Encoding finished"));
  // Standard output named as a file: the messages still keep out of the data.
  for (const char* output : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    const RunResult named = shell(std::string("$ZOK -d f ") + output + " > out.zok");
    ASSERT_EQ(named.status, 0) << describe(named);
    EXPECT_TRUE(starts_with(get("out.zok"), "ZOK\xBF"));
    EXPECT_TRUE(contains(named.err, "Encoding finished"));
    const RunResult back = run({"out.zok", "back"});
    ASSERT_EQ(back.status, 0) << describe(back);
    EXPECT_EQ(get("back"), get("f"));
  }
  const RunResult null = run({"-d", "f", "/dev/null"});
  EXPECT_EQ(null.status, 0);
  EXPECT_EQ(null.out, "");
  EXPECT_TRUE(contains(null.err, "Encoding finished"));
}

TEST_F(Cli, QuietPrintsNothingButErrors) {
  add_dictionary();
  put("in.txt", "The cat sat.\n\x01\x02\x03 binary \x04\x05 bytes\n");
  const std::vector<std::vector<std::string>> runs = {
      {"-q", "in.txt", "in.zok"},  // builds the dictionary
      {"-q", "-d", "-e", "-b", "in.txt", "d.zok"},
      {"-q", "in.zok", "in.out"},
      {"-q", "in.txt", "-"},
      {"-q", "d.zok", "-"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (args.back() != "-") {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(get("in.out"), get("in.txt"));
  const RunResult failed = run({"-q", "missing.txt", "out"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "Can't open file missing.txt\n");
  EXPECT_EQ(failed.err, "zok: missing.txt: No such file or directory\n");
}

TEST_F(Cli, BinaryInputPrintsNoControlByte) {
  add_dictionary();
  std::string bytes;
  std::uint32_t x = 7;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes += static_cast<char>(x >> 24);
    if (i % 3000 == 0) bytes += " some words of text in between, to end the raw stretches ";
  }
  put("bin", bytes);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"bin", "bin.zok"}, {"-d", "bin", "bin.zok"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << describe(r);
    if (args.size() == 2) {
      EXPECT_TRUE(contains(r.out, "switch c=\\x")) << r.out;
    }
    for (const std::string* printed : {&r.out, &r.err}) {
      for (char c : *printed) {
        const auto b = static_cast<unsigned char>(c);
        ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << "byte " << int(b) << " printed";
      }
    }
    ASSERT_EQ(run({"bin.zok", "bin.out"}).status, 0);
    EXPECT_TRUE(get("bin.out") == bytes);
  }
}

// What a run shows on its terminal (standard error) while the test takes its output from a
// pipe at about 50 MB/s: so the run lasts long enough for the progress line to update,
// however fast the machine.
struct SlowRun {
  test::RunResult result;
  std::string shown;   // the bytes written to the terminal
  std::size_t output;  // bytes read from the pipe
};

SlowRun run_slowly_on_a_terminal(test::Invocation invocation) {
  int terminal = -1;
  int screen = -1;
  termios raw{};
  ::cfmakeraw(&raw);  // the bytes as written, without line-end translation
  EXPECT_EQ(::openpty(&screen, &terminal, nullptr, &raw, nullptr), 0);
  int pipeFds[2];
  EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  invocation.stderrFd = terminal;
  invocation.stdoutFd = pipeFds[1];
  test::Process running(invocation);
  ::close(terminal);
  ::close(pipeFds[1]);
  SlowRun run{{}, {}, 0};
  std::vector<char> buffer(1 << 20);
  pollfd fds[2] = {{screen, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      const ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
      if (n <= 0) {  // end of the pipe; EIO once the terminal's last writer has gone
        ::close(fd.fd);
        fd.fd = -1;
        --open;
      } else if (fd.fd == screen) {
        run.shown.append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        run.output += static_cast<std::size_t>(n);
        ::usleep(static_cast<useconds_t>(n / 50));  // 50 bytes a microsecond
      }
    }
  }
  run.result = running.wait();
  return run;
}

// A terminal's transcript taken apart: the updates of the progress line ("\rzok: ",
// the share, the speed, " MB/s" and the erasing of the rest of the line), the erasings of
// the line alone ("\r" and the erasing), and the text of every other line. Not well formed
// when a '\r' begins neither, or an update lacks its erasing.
struct Transcript {
  struct Update {
    long percent;
    double rate;
    bool returnsNext;  // the next byte on the terminal is a '\r'
  };
  std::vector<Update> updates;
  std::string rest;
  bool wellFormed = true;
};

Transcript take_apart(const std::string& shown) {
  const std::string erase = "\r\x1b[K";
  const std::string start = "\rzok: ";
  const std::string unit = " MB/s\x1b[K";
  Transcript t;
  const auto malformed = [&t] {
    t.wellFormed = false;
    return t;
  };
  for (std::size_t i = 0; i < shown.size();) {
    if (shown[i] != '\r') {
      t.rest += shown[i++];
    } else if (shown.compare(i, erase.size(), erase) == 0) {
      i += erase.size();
    } else if (shown.compare(i, start.size(), start) == 0) {
      const char* const text = shown.c_str();
      char* end = nullptr;
      const long percent = std::strtol(text + i + start.size(), &end, 10);
      if (std::strncmp(end, "%  ", 3) != 0) return malformed();
      const double rate = std::strtod(end + 1, &end);
      i = static_cast<std::size_t>(end - text);
      if (shown.compare(i, unit.size(), unit) != 0) return malformed();
      i += unit.size();
      t.updates.push_back({percent, rate, i < shown.size() && shown[i] == '\r'});
    } else {
      return malformed();
    }
  }
  return t;
}

// With standard error a terminal, a large input shows a progress line: each update erases
// what an earlier one left, no other line begins behind it, and it is gone at the end;
// -q shows none.
TEST_F(Cli, ProgressLineOnATerminal) {
  std::string text;
  while (text.size() <= (65u << 20)) text += "progress of a long run through many lines\n";
  put("large.txt", text);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "no -q");
    test::Invocation invocation(dir(), {"-d", "-e", "large.txt", "-"});
    if (quiet) invocation.args.insert(invocation.args.begin(), "-q");
    const SlowRun run = run_slowly_on_a_terminal(invocation);
    ASSERT_EQ(run.result.status, 0) << describe(run.result);
    EXPECT_EQ(run.output, text.size() + 4);
    if (quiet) {
      EXPECT_EQ(run.shown, "");
      continue;
    }
    const Transcript shown = take_apart(run.shown);
    ASSERT_TRUE(shown.wellFormed) << testing::PrintToString(run.shown);
    EXPECT_GE(shown.updates.size(), 2u) << testing::PrintToString(run.shown);
    // The line moves, on one thread or several (the default for this size).
    if (!shown.updates.empty()) {
      EXPECT_GT(shown.updates.back().percent, shown.updates.front().percent)
          << testing::PrintToString(run.shown);
    }
    long lastPercent = 0;
    for (const Transcript::Update& update : shown.updates) {
      // Nothing begins behind an update: the next one, or the erasing of the line, follows.
      EXPECT_TRUE(update.returnsNext) << testing::PrintToString(run.shown);
      EXPECT_GE(update.percent, lastPercent);
      EXPECT_LE(update.percent, 100);
      lastPercent = update.percent;
      // Measured over a quarter of a second at least: never faster than the whole input
      // in that time.
      EXPECT_GT(update.rate, 0);
      EXPECT_LE(update.rate, text.size() / 0.25 / 1e6);
    }
    // The lines of the run, whole.
    EXPECT_EQ(shown.rest.find('\x1b'), std::string::npos) << shown.rest;
    EXPECT_TRUE(contains(shown.rest, "\nbin=32 nobin=")) << shown.rest;
    EXPECT_TRUE(contains(shown.rest, "\nEncoding finished (")) << shown.rest;
  }
}

TEST_F(Cli, SameFileUnderAnotherName) {
  const std::string text = "precious input\n";
  put("a.txt", text);
  fs::create_hard_link(path("a.txt"), path("hard.txt"));
  fs::create_symlink("a.txt", path("sym.txt"));
  for (const char* other : {"./a.txt", "hard.txt", "sym.txt"}) {
    SCOPED_TRACE(other);
    const RunResult r = run({"-d", "-e", "a.txt", other});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "same file")) << r.err;
    EXPECT_FALSE(contains(r.out, "Encoding"));
    EXPECT_EQ(get("a.txt"), text);
  }
  // Standard output appending to the input would never reach the input's end.
  const RunResult appended = shell("$ZOK -d -e a.txt - >> a.txt");
  EXPECT_EQ(appended.status, 1);
  EXPECT_TRUE(contains(appended.err, "same file")) << appended.err;
  EXPECT_EQ(get("a.txt"), text);
}

// Each failure to open or write a file: the message, then the system's reason.
TEST_F(Cli, FileErrorsSayWhy) {
  put("in.txt", "text");
  fs::create_directory(path("dir"));
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-d", "-e", "missing.txt", "out"},
       "Can't open file missing.txt\n",
       "zok: missing.txt: No such file or directory\n"},
      {{"-d", "-e", "dir", "out"}, "Can't open file dir\n", "zok: dir: Is a directory\n"},
      {{"-d", "-e", "in.txt", "no_such_dir/out"},
       "Can't open file no_such_dir/out\n",
       "zok: no_such_dir/out: No such file or directory\n"},
      {{"-d", "-e", "in.txt", "dir"}, "Can't open file dir\n", "zok: dir: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, c.out)) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(exists("out"));
}

// An output in a directory that its owner may not write to, as a user meets it.
TEST_F(Cli, OutputInALockedDirectoryIsPermissionDenied) {
  put("in.txt", "text");
  fs::create_directory(path("locked"));
  fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  if (!runs_meet_permissions()) GTEST_SKIP() << "root writes anywhere and cannot change user here";
  const RunResult locked = run({"-d", "-e", "in.txt", "locked/out"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_TRUE(contains(locked.out, "Can't open file locked/out\n"));
  EXPECT_EQ(locked.err, "zok: locked/out: Permission denied\n");
  fs::permissions(path("locked"), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(path("locked")));
}

TEST_F(Cli, FullDeviceIsAWriteError) {
  // One small file that fits the output buffer, one that does not, and a decoding run.
  put("small.txt", std::string(100, 'x'));
  put("large.txt", std::string(200000, 'x'));
  put("in.zok", "ZOK\x9Fsome text");
  for (const char* input : {"small.txt", "large.txt", "in.zok"}) {
    SCOPED_TRACE(input);
    const RunResult r = run({"-d", "-e", input, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // a device as output: every message on standard error
    EXPECT_TRUE(contains(r.err,
                         "Can't write output file /dev/full\n"
                         "zok: /dev/full: No space left on device\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "finished")) << r.err;
  }
}

TEST_F(Cli, NewOutputTakesTheInputsPermissionsAndTime) {
  put("in.txt", "text with its own mode and time\n");
  fs::permissions(path("in.txt"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(path("in.txt"), old);
  put("earlier.zok", "replaced");
  fs::create_symlink("earlier.zok", path("link.zok"));
  for (const char* output : {"new.zok", "link.zok"}) {
    SCOPED_TRACE(output);
    ASSERT_EQ(run({"-d", "in.txt", output}).status, 0);
    EXPECT_EQ(fs::status(path(output)).permissions(), fs::status(path("in.txt")).permissions());
    EXPECT_EQ(fs::last_write_time(path(output)), old);
  }
  EXPECT_TRUE(fs::is_symlink(path("link.zok")));  // the link stays, its target is replaced
  EXPECT_TRUE(starts_with(get("earlier.zok"), "ZOK\xBF"));
}

TEST_F(Cli, NewerVersionIsRefused) {
  for (int flags : {0xFE, 0xEF, 0x80}) {
    SCOPED_TRACE(flags);
    put("new.zok", std::string("ZOK") + static_cast<char>(flags) + "abc");
    const RunResult r = run({"new.zok", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "File encoded by a newer ZOK version!\n")) << r.out;
    EXPECT_FALSE(exists("out"));
  }
}

TEST_F(Cli, CorruptFilesAndTheirStatuses) {
  add_dictionary();
  struct Case {
    const char* name;
    std::string file;
    int status;
  };
  const std::string u32_2 = "\xFD\xFF\xFF\xFF";
  const std::vector<Case> cases = {
      {"escape_without_byte",
       "ZOK\x9F"
       "ab\x07",
       2},
      {"magic_alone", "ZOK", 2},
      {"stream_past_the_start", std::string("ZOK\x9F") + "ab" + "\xFC\xFF\xFF\xFF", 2},
      {"stream_of_two_bytes", std::string("ZOK\xBF") + "a b" + std::string("\x00\xBF", 2) + u32_2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("bad.zok", c.file);
    const RunResult r = run({"bad.zok", "out"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(contains(r.out, "File is corrupted!\n")) << r.out;
  }

  // A real stream cut short: it runs out while line ends remain to be decoded.
  std::string text;
  std::uint32_t x = 99;
  for (int i = 0; i < 600; ++i) {
    x = x * 1664525u + 1013904223u;
    text += (x >> 28) < 5 ? "word\n" : "word ";
  }
  put("in.txt", text);
  ASSERT_EQ(run({"-d", "in.txt", "in.zok"}).status, 0);
  const std::string good = get("in.zok");
  const std::uint32_t N =
      ~core::load_u32le(reinterpret_cast<const unsigned char*>(good.data()) + good.size() - 4);
  ASSERT_GT(N, 10u);
  const std::string body = good.substr(0, good.size() - 4 - N);
  put("cut.zok", body + good.substr(body.size(), 5) + "\xFA\xFF\xFF\xFF");
  const RunResult cut = run({"cut.zok", "out"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(contains(cut.out, "File is corrupted!\n")) << cut.out;
}

TEST_F(Cli, DictionaryIsBuiltOnceThenLoaded) {
  add_dictionary();
  put("in.txt", "You know the cat.\nThe end\n");
  const RunResult first = run({"in.txt", "in.zok"});
  ASSERT_EQ(first.status, 0) << describe(first);
  EXPECT_TRUE(contains(after_banner(first.out),
                       "Loading dictionary\n" + kBuildLines + "Loaded dictionary (4000 words)\n"))
      << first.out;
  EXPECT_TRUE(exists("zok_lz77.mph"));
  EXPECT_FALSE(exists("zok_lz77.tmp"));

  const RunResult second = run({"in.txt", "again.zok"});
  ASSERT_EQ(second.status, 0) << describe(second);
  EXPECT_TRUE(starts_with(after_banner(second.out),
                          "Loading dictionary\nLoaded dictionary (4000 words)\n"
                          "Encoding file (26 bytes)\n"))
      << second.out;
  EXPECT_EQ(get("again.zok"), get("in.zok"));

  const RunResult decoded = run({"in.zok", "in.out"});
  ASSERT_EQ(decoded.status, 0) << describe(decoded);
  EXPECT_TRUE(contains(decoded.out, "Loaded dictionary (4000 words)\n"));
  EXPECT_FALSE(contains(decoded.out, "Building"));
  EXPECT_EQ(get("in.out"), get("in.txt"));
}

TEST_F(Cli, RoundTrips) {
  add_dictionary();
  const std::string license = licence_text();
  ASSERT_FALSE(license.empty());
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-d"}, {"-e"}, {"-d", "-e"}, {"-t"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    expect_round_trip(license, options);
    expect_round_trip(test::with_crlf(license), options);
  }
  // Two magic bytes and then something else: an ordinary input, first bytes included.
  expect_round_trip("ZOx starts like a transformed file", {});
  expect_round_trip("", {});
}

}  // namespace
}  // namespace zok
