#include "dictionary/validation_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zok::core {

namespace {

// Raised whenever validation checks more than before: stamps of older rules then go unused.
constexpr int kRulesRevision = 1;
// A file changed this long ago cannot be changed again within the same clock tick.
constexpr std::time_t kSettledSeconds = 2;

std::string cache_directory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zok";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/zok";
  return {};
}

}  // namespace

std::optional<ValidationStamp> ValidationStamp::of(int fd) {
  std::string directory = cache_directory();
  struct stat st;
  if (directory.empty() || ::fstat(fd, &st) != 0) return std::nullopt;
  char name[192];
  std::snprintf(name, sizeof name,
                "mph-%d-%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64 ".%09ld-%" PRIx64 ".%09ld",
                kRulesRevision, static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                static_cast<std::uint64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<std::uint64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  const bool settled = st.st_ctim.tv_sec + kSettledSeconds < std::time(nullptr);
  return ValidationStamp(std::move(directory), name, settled);
}

std::optional<AutomatonSummary> ValidationStamp::read() const {
  const std::string path = directory_ + "/" + name_;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  char text[96];
  ssize_t n = -1;
  // Another user's file, or anything but a small regular file, says nothing.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_size < static_cast<off_t>(sizeof text)) {
    n = ::read(fd, text, sizeof text - 1);
  }
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  std::uint32_t words = 0;
  std::uint64_t wordChars = 0;
  int depth = 0;
  int used = 0;
  if (std::sscanf(text, "%" SCNu32 " %" SCNu64 " %d\n%n", &words, &wordChars, &depth, &used) != 3 ||
      used != n) {
    return std::nullopt;
  }
  return AutomatonSummary{words, wordChars, depth};
}

// Written under a temporary name and renamed: a reader sees the whole stamp or none.
void ValidationStamp::write(const AutomatonSummary& summary) const {
  if (!settled_) return;
  // The cache directory and zok's own in it, private to the user when made here.
  ::mkdir(directory_.substr(0, directory_.rfind('/')).c_str(), 0700);
  ::mkdir(directory_.c_str(), 0700);
  std::string temporary = directory_ + "/." + name_ + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu64 " %d\n", summary.words,
                              summary.word_chars, summary.depth);
  const bool written = ::write(fd, text, static_cast<std::size_t>(n)) == n;
  const bool closed = ::close(fd) == 0;
  const std::string path = directory_ + "/" + name_;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0)
    ::unlink(temporary.c_str());
}

}  // namespace zok::core
