// Files that take their name only when complete, made unnamed and, as file systems without
// unnamed files get them, under a temporary name: what each publish leaves in the directory.
#include "common/pending_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "test_files.h"

namespace zok::core {
namespace {

namespace fs = std::filesystem;
using test::files_in;
using test::read_file;
using test::TempDir;
using test::write_file;

bool write_all(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

class PendingFileTest : public ::testing::TestWithParam<PendingFile::Making> {};

TEST_P(PendingFileTest, EachPublishLeavesTheNameItPromises) {
  const struct {
    const char* what;
    const char* earlier;  // the file under the name before publishing; null: none
    bool publish;
    Replace replace;
    bool taken;          // publish() told that the name is taken
    int failure;         // what publish() returns
    const char* result;  // the file under the name afterwards; null: none
  } cases[] = {
      {"dropped", nullptr, false, Replace::Never, false, 0, nullptr},
      {"dropped beside an earlier file", "earlier", false, Replace::Existing, false, 0, "earlier"},
      {"named", nullptr, true, Replace::Never, false, 0, "new"},
      {"named over an earlier file", "earlier", true, Replace::Existing, false, 0, "new"},
      {"named over an earlier file, as told", "earlier", true, Replace::Existing, true, 0, "new"},
      {"named where a file was told of", nullptr, true, Replace::Existing, true, 0, "new"},
      {"kept off an earlier file", "earlier", true, Replace::Never, false, EEXIST, "earlier"},
      {"kept off an earlier file, as told", "earlier", true, Replace::Never, true, EEXIST,
       "earlier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path name = dir.path() / "out";
    if (c.earlier != nullptr) write_file(name, c.earlier);
    {
      PendingFile file(AT_FDCWD, name.string(), 0644, GetParam());
      ASSERT_GE(file.fd(), 0) << file.failure();
      ASSERT_TRUE(write_all(file.fd(), "new"));
      if (c.earlier != nullptr) {
        EXPECT_EQ(read_file(name), c.earlier) << "named too soon";
      }
      if (c.publish) {
        EXPECT_EQ(file.publish(c.replace, c.taken), c.failure);
      }
    }
    std::map<std::string, std::string> expected;
    if (c.result != nullptr) expected["out"] = c.result;
    EXPECT_EQ(files_in(dir.path()), expected);
  }
}

// A spool: a file that goes with its descriptor and never has a name.
TEST_P(PendingFileTest, ReleasedFilesHaveNoName) {
  TempDir dir;
  PendingFile file(AT_FDCWD, (dir.path() / "spool").string(), 0600, GetParam());
  const int fd = file.release_unnamed();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, "held"));
  EXPECT_TRUE(files_in(dir.path()).empty());
  ::close(fd);
}

TEST(PendingFile, MissingDirectoryIsTheFailure) {
  TempDir dir;
  PendingFile file(AT_FDCWD, (dir.path() / "none" / "out").string(), 0644);
  EXPECT_EQ(file.fd(), -1);
  EXPECT_EQ(file.failure(), ENOENT);
  EXPECT_EQ(file.publish(Replace::Never), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Making, PendingFileTest,
                         ::testing::Values(PendingFile::Making::Unnamed,
                                           PendingFile::Making::Temporary));

}  // namespace
}  // namespace zok::core
