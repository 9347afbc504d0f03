// The input that zokz reads in pieces: a file that changes under the reader (grown, cut
// short, rewritten in place) is seen to have changed; one that stays is not.
#include "files/input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "test_files.h"

namespace zok::test {
namespace {

// Reads the whole input, calling change after the first block.
bool changed_after(const TempDir& dir, const std::function<void(const std::string&)>& change) {
  const std::string name = dir.file("in");
  dir.write("in", std::string(300000, 'a'));
  files::InputStream input(name);
  char block[4096];
  if (input.read(block, sizeof block) != sizeof block) return false;
  change(name);
  while (input.read(block, sizeof block) != 0) {
  }
  return input.changed();
}

TEST(InputStream, AFileThatChangesWhileItIsReadIsSeenToHaveChanged) {
  const TempDir dir;
  EXPECT_FALSE(changed_after(dir, [](const std::string&) {}));
  EXPECT_TRUE(changed_after(dir, [](const std::string& name) {
    ASSERT_EQ(::truncate(name.c_str(), 100000), 0);
  })) << "cut short";
  EXPECT_TRUE(changed_after(dir, [&](const std::string&) {
    dir.write("in", std::string(400000, 'b'));
  })) << "grown";
  EXPECT_TRUE(changed_after(dir, [](const std::string& name) {
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  })) << "the same size, another modification time";
}

// What is skipped is passed over as if read: by a seek in a file, by reads in a pipe; at the
// end a skip moves only as far as there is, and a file read that way has not changed.
TEST(InputStream, SkipsMoveOnAsReadsWouldInAFileAndInAPipe) {
  const TempDir dir;
  std::string bytes(100000, 'a');
  for (std::size_t i = 0; i < bytes.size(); i += 1000)
    bytes[i] = static_cast<char>('0' + i / 1000 % 10);
  dir.write("in", bytes);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const std::string feed = "cat " + dir.file("in") + " > " + dir.file("pipe") + " &";
  for (const std::string& name : {dir.file("in"), dir.file("pipe")}) {
    SCOPED_TRACE(name);
    if (name == dir.file("pipe")) {
      ASSERT_EQ(std::system(feed.c_str()), 0);
    }
    files::InputStream input(name);
    char byte = 0;
    EXPECT_EQ(input.skip(3000), 3000u);
    ASSERT_EQ(input.read(&byte, 1), 1u);
    EXPECT_EQ(byte, '3');
    EXPECT_EQ(input.skip(200000), bytes.size() - 3001);
    EXPECT_EQ(input.read(&byte, 1), 0u);
    EXPECT_FALSE(input.changed());
  }
}

}  // namespace
}  // namespace zok::test
