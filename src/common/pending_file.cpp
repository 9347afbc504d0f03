#include "common/pending_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zok::core {
namespace {

// Six letters or digits for a temporary name, as mkstemp makes them.
std::string random_suffix() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<std::uint64_t>(::getpid());
  }
  std::string suffix(6, '0');
  for (char& c : suffix) {
    c = kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return suffix;
}

// ".<name>.XXXXXX": hidden, and beside the final name, so that renaming stays on one file
// system.
std::string temporary_name(const std::string& base) {
  std::string name = ".";
  name.append(base, 0, 200);
  name += '.';
  name += random_suffix();
  return name;
}

bool unnamed_files_unsupported(int errnum) {
  // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

}  // namespace

PendingFile::PendingFile(int dirfd, const std::string& path, mode_t mode, Making making) {
  const std::size_t slash = path.rfind('/');
  directoryPath_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  base_ = path.substr(slash == std::string::npos ? 0 : slash + 1);
  directory_ = ::openat(dirfd, directoryPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    failure_ = errno;
    return;
  }
  if (making == Making::Unnamed) {
    fd_ = ::openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0 || !unnamed_files_unsupported(errno)) {
      failure_ = fd_ < 0 ? errno : 0;
      return;
    }
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = temporary_name(base_);
    fd_ = ::openat(directory_, temporary_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    failure_ = errno;
    temporary_.clear();
    return;
  }
  temporaryPath_ = directoryPath_ + "/" + temporary_;
}

PendingFile::~PendingFile() {
  if (!temporary_.empty()) ::unlinkat(directory_, temporary_.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  if (directory_ >= 0) ::close(directory_);
}

int PendingFile::publish(Replace replace, bool nameTaken) {
  if (fd_ < 0) return failure_;
  return temporary_.empty() ? name_unnamed(replace, nameTaken) : name_temporary(replace);
}

int PendingFile::release_unnamed() {
  if (!temporary_.empty()) ::unlinkat(directory_, temporary_.c_str(), 0);
  temporary_.clear();
  temporaryPath_.clear();
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Links the unnamed file under name: 0 or the errno, EEXIST when the name exists.
int PendingFile::link_as(const std::string& name) const {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, proc.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, linking the descriptor itself needs a privilege.
  if (errno == ENOENT && ::linkat(fd_, "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

int PendingFile::name_unnamed(Replace replace, bool nameTaken) {
  // A link over a taken name fails; and in a directory that others name files in at once,
  // every link and rename waits its turn.
  int failure = nameTaken && replace == Replace::Existing ? EEXIST : link_as(base_);
  if (failure != EEXIST || replace == Replace::Never) return failure;
  // No call links a file over an existing name: a temporary name first, then a rename. A
  // kill between the two is the one moment that leaves a name behind.
  for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
    std::string name = temporary_name(base_);
    failure = link_as(name);
    if (failure == 0) {
      // Taken over, not copied: nothing is allocated between the link and the rename, so
      // that a signal's handler, which waits for the rename, never waits on the heap.
      temporary_.swap(name);
      return name_temporary(Replace::Existing);
    }
  }
  return failure;
}

int PendingFile::name_temporary(Replace replace) {
  const char* from = temporary_.c_str();
  const char* to = base_.c_str();
  int failure = 0;
  if (replace == Replace::Existing) {
    failure = ::renameat(directory_, from, directory_, to) == 0 ? 0 : errno;
  } else if (::renameat2(directory_, from, directory_, to, RENAME_NOREPLACE) != 0) {
    failure = errno;
    // A file system without RENAME_NOREPLACE: a link fails on an existing name too.
    if ((failure == EINVAL || failure == ENOSYS) &&
        ::linkat(directory_, from, directory_, to, 0) == 0) {
      failure = 0;
      ::unlinkat(directory_, from, 0);
    }
  }
  if (failure == 0) temporary_.clear();
  return failure;
}

}  // namespace zok::core
