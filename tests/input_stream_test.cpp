// The input that zokz reads in pieces: a file that changes under the reader (grown, cut
// short, rewritten in place) is seen to have changed; one that stays is not.
#include "files/input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace zok::test
