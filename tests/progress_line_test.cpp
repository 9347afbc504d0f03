// The progress lines of both programs: the shared status line draws from its own thread,
// makes way for messages and leaves nothing behind; zokz's says what zstd's says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "files/status_line.h"
#include "zokz/run_progress.h"

namespace zok::test {
namespace {

using namespace std::chrono_literals;

// What was written to a scratch FILE so far.
std::string written(std::FILE* file) {
  std::fflush(file);
  const long end = std::ftell(file);
  std::string text(static_cast<std::size_t>(end), '\0');
  std::rewind(file);
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  text.resize(got);
  std::fseek(file, 0, SEEK_END);
  return text;
}

// Waits until the file holds what is wanted, for at most a few seconds.
bool wait_for(std::FILE* file, const std::string& wanted) {
  for (int i = 0; i < 500; ++i) {
    if (written(file).find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(StatusLine, DrawsMakesWayForMessagesAndIsClearedAtTheEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    files::StatusLine line(
        file, [](double) { return std::string("working"); }, 5ms);
    ASSERT_TRUE(wait_for(file, "\rworking\x1b[K"));
    line.beforeMessage();
    std::fputs("a message\n", file);
    const std::string before = written(file);
    line.afterMessage();
    EXPECT_EQ(before.substr(before.size() - 14), "\r\x1b[Ka message\n") << "cleared first";
    ASSERT_TRUE(wait_for(file, "a message\n\rworking\x1b[K")) << "drawn again after it";
  }
  const std::string all = written(file);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K") << "cleared at the end";
  std::fclose(file);
}

TEST(StatusLine, ShowsNothingWhileTheTextIsEmpty) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::atomic<int> asked{0};
  {
    files::StatusLine line(
        file, [&](double) { return ++asked, std::string(); }, 1ms);
    while (asked < 5) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(written(file), "");
  std::fclose(file);
}

// zstd's line: the input, its share read when the size is known, the bytes read and
// written with their ratio; the bytes restored for a restore; nothing with -q.
TEST(ZokzProgress, SaysWhatZstdSays) {
  struct Case {
    zokz::Mode mode;
    std::uint64_t size, read, written;
    std::string shown;
  };
  const Case cases[] = {
      {zokz::Mode::Compress, 3u << 20, 0, 0, "zokz: in: compressing 3.0 MiB"},
      {zokz::Mode::Compress, 2048, 1024, 256, "zokz: in:  50%  1.0 KiB => 256 B (25.00%)"},
      {zokz::Mode::Compress, 0, 1024, 512, "zokz: in: 1.0 KiB => 512 B (50.00%)"},
      {zokz::Mode::Decompress, 100, 0, 5u << 20, "zokz: in: restored 5.0 MiB"},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zokz::Arguments args;
    args.mode = c.mode;
    args.progress = true;
    zokz::Meter meter;
    meter.read = c.read;
    meter.written = c.written;
    {
      zokz::RunProgress progress(args, file);
      progress.follow("in", c.size, &meter);
      EXPECT_TRUE(wait_for(file, "\r" + c.shown + "\x1b[K")) << written(file);
    }
    std::fclose(file);
  }
  std::FILE* file = std::tmpfile();
  zokz::Arguments quiet;
  quiet.verbosity = 1;
  {
    zokz::Meter meter;
    zokz::RunProgress progress(quiet, file);
    progress.follow("in", 10, &meter);
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(written(file), "") << "-q: no line, and a file is no terminal";
  std::fclose(file);
}

}  // namespace
}  // namespace zok::test
