// The zok program as a user runs it: options, messages, files and exit statuses, each run
// in a temporary working directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "transform_harness.h"
#include "zok_process.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::kBuildLines;
using test::read_file;
using test::RunResult;
using test::TempDir;
using test::write_file;

const std::string kBannerStart = "ZOK-LZ77";
const std::string kUsage =
    "\nusage: ZOK.exe [options] <input_file> <output_file>\n"
    "\t-a = Choose the options per file by trial compression\n"
    "\t-b = Turn on binary data filter option (you should also use -p for binary file)\n"
    "\t-d = Turn off usage of the dictionary\n"
    "\t-e = Turn off EOL-coding\n"
    "\t-n = Turn off n-gram replacement\n"
    "\t-p = Turn off punctuation marks modeling\n"
    "\t-t = Turn off \"try shorter word\" option\n";

class Cli : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(path(name), bytes);
  }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path(name), ec));
  }
  void add_dictionary() const {
    fs::copy_file(fs::path(ZOK_TEST_DATA_DIR) / "test_lexicon.dic", path("zok_lz77.dic"));
  }

  // Runs the program in the temporary directory.
  RunResult run(const std::vector<std::string>& args) const {
    return test::run_zok(dir_.path(), args);
  }

  // Encodes with the given options and decodes the result back with none.
  void expect_round_trip(const std::string& text, const std::vector<std::string>& options) {
    put("in.txt", text);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.txt", "in.zok"});
    const RunResult encoded = run(args);
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
    const RunResult decoded = run({"in.zok", "in.out"});
    ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_TRUE(get("in.out") == text);
  }

  TempDir dir_;
};

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Every line after the banner.
std::string after_banner(const std::string& out) {
  const std::size_t eol = out.find('\n');
  return eol == std::string::npos ? std::string() : out.substr(eol + 1);
}

TEST_F(Cli, UsageWhenFileNamesAreMissingOrEqual) {
  put("a.txt", "keep me");
  const std::vector<std::vector<std::string>> cases = {
      {}, {"a.txt"}, {"-d", "-e"}, {"-d", "a.txt"}, {"a.txt", "a.txt"}, {"-e", "a.txt", "a.txt"}};
  for (const auto& args : cases) {
    const RunResult r = run(args);
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.out, kBannerStart));
    EXPECT_TRUE(r.out.size() >= kUsage.size() &&
                r.out.compare(r.out.size() - kUsage.size(), kUsage.size(), kUsage) == 0)
        << r.out;
  }
  EXPECT_EQ(get("a.txt"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(Cli, OptionMessagesInOrder) {
  put("in.txt", "Some text.\nMore text\n");
  const RunResult r = run({"-d", "-e", "-t", "-x", "-", "-dict", "-D", "in.txt", "out.zok"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(starts_with(after_banner(r.out),
                          "* Use dictionary option is off\n"
                          "* EOL-coding is off\n"
                          "* Try shoter word option is off\n"
                          "* Option -x ignored\n"
                          "* Option - ignored\n"
                          "* Use dictionary option is off\n"
                          "* Option -D ignored\n"
                          "Encoding file (21 bytes)\n"))
      << r.out;
  EXPECT_EQ(get("out.zok").substr(0, 4), "ZOK\x9F");
  EXPECT_EQ(r.err, "");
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
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
    const std::string file = get("in.zok");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(file[3]), flags);
    const RunResult decoded = run({"in.zok", "in.out"});
    ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_EQ(get("in.out"), get("in.txt"));
  }
}

TEST_F(Cli, OptionsWhenDecodingChangeNothing) {
  const std::string text = "Line one.\nline two\r\n\x01\x02 binary";
  put("in.txt", text);
  ASSERT_EQ(run({"-d", "in.txt", "in.zok"}).status, 0);
  const RunResult r = run({"-e", "-t", "in.zok", "in.out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "* EOL-coding is off\n* Try shoter word option is off\n"));
  EXPECT_TRUE(contains(r.out, "EOL stream="));
  EXPECT_EQ(get("in.out"), text);
}

TEST_F(Cli, OptionAfterTheInputIsAFileName) {
  add_dictionary();
  put("a", "text for a");
  const RunResult r = run({"a", "-d", "b"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "* Use dictionary option is off"));
  EXPECT_TRUE(exists("-d"));
  EXPECT_FALSE(exists("b"));
  EXPECT_EQ(get("-d").substr(0, 4), "ZOK\xFF");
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
}

TEST_F(Cli, InputThatCannotBeRead) {
  fs::create_directory(path("dir"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const RunResult missing = run({"-d", "-e", "missing.txt", "out"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.out, "Can't open file missing.txt\n"));
  for (const char* input : {"dir", "fifo"}) {
    SCOPED_TRACE(input);
    const RunResult r = run({"-d", "-e", input, "out"});
    EXPECT_EQ(r.status, 1);  // -1 would mean the run hung on the FIFO
    EXPECT_NE(r.out + r.err, "");
    EXPECT_FALSE(contains(r.out, "Encoding"));
  }
  EXPECT_FALSE(exists("out"));
}

TEST_F(Cli, OutputThatCannotBeOpened) {
  put("in.txt", "text");
  const RunResult r = run({"-d", "-e", "in.txt", "no_such_dir/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Can't open file no_such_dir/out\n"));
  if (geteuid() != 0) {  // permissions do not stop root
    fs::create_directory(path("locked"));
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult locked = run({"-d", "-e", "in.txt", "locked/out"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(contains(locked.out, "Can't open file locked/out\n"));
    fs::permissions(path("locked"), fs::perms::owner_all);
  }
}

TEST_F(Cli, FullDeviceIsAWriteError) {
  // One small file that fits the output buffer, one that does not.
  for (std::size_t size : {100u, 200000u}) {
    SCOPED_TRACE(size);
    put("in.txt", std::string(size, 'x'));
    const RunResult r = run({"-d", "-e", "in.txt", "/dev/full"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "Can't write output file")) << r.err;
    EXPECT_FALSE(contains(r.out, "Encoding finished")) << r.out;
  }
  put("in.zok", "ZOK\x9Fsome text");
  const RunResult decoding = run({"in.zok", "/dev/full"});
  EXPECT_NE(decoding.status, 0);
  EXPECT_TRUE(contains(decoding.err, "Can't write output file")) << decoding.err;
  EXPECT_FALSE(contains(decoding.out, "Decoding finished")) << decoding.out;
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
      ~load_u32le(reinterpret_cast<const unsigned char*>(good.data()) + good.size() - 4);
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
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(contains(after_banner(first.out),
                       "Loading dictionary\n" + kBuildLines + "Loaded dictionary (4000 words)\n"))
      << first.out;
  EXPECT_TRUE(exists("zok_lz77.mph"));
  EXPECT_FALSE(exists("zok_lz77.tmp"));

  const RunResult second = run({"in.txt", "again.zok"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_TRUE(starts_with(after_banner(second.out),
                          "Loading dictionary\nLoaded dictionary (4000 words)\n"
                          "Encoding file (26 bytes)\n"))
      << second.out;
  EXPECT_EQ(get("again.zok"), get("in.zok"));

  const RunResult decoded = run({"in.zok", "in.out"});
  ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;
  EXPECT_TRUE(contains(decoded.out, "Loaded dictionary (4000 words)\n"));
  EXPECT_FALSE(contains(decoded.out, "Building"));
  EXPECT_EQ(get("in.out"), get("in.txt"));
}

TEST_F(Cli, MissingDictionaryStopsBeforeTheOutput) {
  put("in.txt", "the text");
  const RunResult r = run({"in.txt", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
  EXPECT_FALSE(exists("out"));
}

TEST_F(Cli, RoundTrips) {
  add_dictionary();
  const std::string license = read_file("/usr/share/common-licenses/GPL-3");
  if (license.empty()) GTEST_SKIP() << "no sample text on this machine";
  std::string crlf;
  for (char ch : license) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-d"}, {"-e"}, {"-d", "-e"}, {"-t"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    expect_round_trip(license, options);
    expect_round_trip(crlf, options);
  }
  // Two magic bytes and then something else: an ordinary input, first bytes included.
  expect_round_trip("ZOx starts like a transformed file", {});
  expect_round_trip("", {});
}

}  // namespace
}  // namespace zok
