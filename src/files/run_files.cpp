#include "files/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/byte_io.h"
#include "common/error.h"
#include "common/pending_file.h"

namespace zok::files {
namespace {

constexpr std::size_t kMemorySpool = 1 << 20;  // a piped input up to this size stays in memory
constexpr std::size_t kCopyBlock = 1 << 16;

// The file a regular output name leads to: a symbolic link stays and its target is
// replaced. 0, or EISDIR when the name leads to a directory; found tells whether it leads
// to a file.
int final_path(const std::string& name, std::string& path, bool& found) {
  path = name;
  struct stat st;
  found = ::lstat(name.c_str(), &st) == 0;
  if (!found) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISLNK(st.st_mode)) return 0;
  found = ::stat(name.c_str(), &st) == 0;
  if (found && S_ISDIR(st.st_mode)) return EISDIR;
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return 0;
  path = resolved;
  std::free(resolved);
  return 0;
}

constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// The bytes one read gives (0 at the end), or kFailed with errno set.
std::size_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return kFailed;
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file named over another has its data written back at once (ext4 does so, that a crash
// cannot leave the name empty): started here, it is not started in the rename, which holds
// the directory that other outputs are named in meanwhile.
void start_writeback(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string input_display_name(const std::string& name) {
  return name == "-" ? "standard input" : name;
}

std::string output_display_name(const std::string& name) {
  return name == "-" ? "standard output" : name;
}

// ---- input -------------------------------------------------------------------------------

InputFile::InputFile(const std::string& name, const std::string& spoolDirectory) {
  const std::string displayName = input_display_name(name);
  // A FIFO is opened like any file: the open waits for its writer, as reading it would.
  const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) core::fail_open(displayName, errno);
  struct stat st;
  const int failure = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (failure != 0) {
    if (fd != STDIN_FILENO) ::close(fd);
    core::fail_open(displayName, failure);
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    file_ = ::fdopen(name == "-" ? ::dup(fd) : fd, "rb");
    if (file_ == nullptr) core::fail_open(displayName, errno);
    status_ = st;
    descriptor_ = ::fileno(file_);
    source_ = std::make_unique<core::FileSource>(descriptor_);
    size_ = st.st_size;
    return;
  }
  try {
    spool(fd, displayName, spoolDirectory);
  } catch (...) {
    if (fd != STDIN_FILENO) ::close(fd);
    throw;
  }
  if (fd != STDIN_FILENO) ::close(fd);
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// Reads a stream to its end: into memory while it is small, else into a temporary file.
void InputFile::spool(int fd, const std::string& displayName, const std::string& spoolDirectory) {
  const auto read_more = [&](char* data, std::size_t size) {
    const std::size_t n = read_some(fd, data, size);
    if (n == kFailed)
      throw core::Error(core::ErrorKind::Read, "Can't read input file " + displayName, displayName,
                        errno);
    return n;
  };
  memory_.resize(kMemorySpool);
  std::size_t held = 0;
  for (std::size_t n = 1; n != 0 && held < memory_.size(); held += n) {
    n = read_more(memory_.data() + held, memory_.size() - held);
  }
  if (held < memory_.size()) {
    source_ = std::make_unique<core::MemorySource>(memory_.data(), held);
    size_ = static_cast<std::int64_t>(held);
    return;
  }

  const auto spool_failure = [&](int errnum) {
    return core::Error(core::ErrorKind::Other,
                       "Can't spool " + displayName + " to a temporary file", spoolDirectory,
                       errnum);
  };
  // A file with no name, that goes with the run however the run ends.
  core::PendingFile spoolFile(AT_FDCWD, spoolDirectory + "/zok-input", 0600);
  const int spoolFd = spoolFile.release_unnamed();
  if (spoolFd < 0) throw spool_failure(spoolFile.failure());
  try {
    for (; held != 0; held = read_more(memory_.data(), kCopyBlock)) {
      if (!write_all(spoolFd, memory_.data(), held)) throw spool_failure(errno);
      size_ += static_cast<std::int64_t>(held);
    }
    if (::lseek(spoolFd, 0, SEEK_SET) != 0) throw spool_failure(errno);
    file_ = ::fdopen(spoolFd, "rb");
    if (file_ == nullptr) throw spool_failure(errno);
  } catch (...) {
    ::close(spoolFd);
    throw;
  }
  memory_ = {};
  descriptor_ = spoolFd;
  source_ = std::make_unique<core::FileSource>(spoolFd);
}

// ---- output ------------------------------------------------------------------------------

OutputKind output_kind(const std::string& name) {
  if (name == "-") return OutputKind::Stdout;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return OutputKind::File;
  struct stat out;
  return output_kind(&st, ::fstat(STDOUT_FILENO, &out) == 0 ? &out : nullptr);
}

OutputKind output_kind(const struct stat* nameStatus, const struct stat* standardOutput) {
  if (nameStatus == nullptr) return OutputKind::File;
  // /dev/stdout, or the file that standard output was redirected to.
  if (standardOutput != nullptr && same_file(*nameStatus, *standardOutput))
    return OutputKind::Stdout;
  // A directory stays a file name: opening it fails with its reason.
  if (S_ISREG(nameStatus->st_mode) || S_ISDIR(nameStatus->st_mode)) return OutputKind::File;
  return OutputKind::Device;
}

OutputFile::OutputFile(const std::string& name, OutputKind kind, core::Replace replace)
    : name_(name), replace_(replace) {
  const std::string displayName = output_display_name(name);
  if (kind == OutputKind::Stdout) {
    // A descriptor of its own, so that closing the output leaves standard output open.
    const int fd = ::dup(STDOUT_FILENO);
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (file_ == nullptr) core::fail_open(displayName, errno);
    return;
  }
  if (kind == OutputKind::Device) {
    file_ = std::fopen(name.c_str(), "wb");
    if (file_ == nullptr) core::fail_open(displayName, errno);
    return;
  }
  std::string path;
  if (const int failure = final_path(name, path, replacing_); failure != 0)
    core::fail_open(displayName, failure);
  install_signal_cleanup();
  const NamingStretch stretch;
  pending_ = std::make_unique<core::PendingFile>(AT_FDCWD, path, 0600);
  if (pending_->fd() < 0) core::fail_open(displayName, pending_->failure());
  // Only where the file system refuses unnamed files does an output have a name before it
  // is complete.
  const std::string& temporary = pending_->temporaryPath();
  if (!temporary.empty())
    if (const int failure = armed_.arm(temporary); failure != 0)
      core::fail_open(displayName, failure);
  // The stream has a descriptor of its own: the file's stays open until it is named.
  const int fd = ::dup(pending_->fd());
  file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int failure = errno;
    if (fd >= 0) ::close(fd);
    core::fail_open(displayName, failure);  // the destructor removes the file
  }
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (pending_) {
    const NamingStretch stretch;
    pending_.reset();
    armed_.disarm();
  }
}

void OutputFile::commit(const std::optional<struct stat>& inputStatus) {
  std::FILE* f = file_;
  file_ = nullptr;
  int failure = std::fflush(f) != 0 || std::ferror(f) ? errno : 0;
  if (std::fclose(f) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    errno = failure;
    core::fail_write();  // the destructor removes the file
  }
  if (!pending_) return;
  // As compressors do: the result keeps the input's permission bits and times. Neither
  // is worth failing the run for.
  const int fd = pending_->fd();
  if (inputStatus && S_ISREG(inputStatus->st_mode)) {
    (void)::fchmod(fd, inputStatus->st_mode & 0777);
    const struct timespec times[2] = {inputStatus->st_atim, inputStatus->st_mtim};
    (void)::futimens(fd, times);
  } else {
    (void)::fchmod(fd, creation_mode());
  }
  if (replacing_ && replace_ == core::Replace::Existing) start_writeback(fd);
  // A temporary name exists, or is made to replace a file, only on the way to the final
  // one; an unnamed file linked under a free name leaves nothing a signal could strand.
  std::optional<NamingStretch> stretch;
  if (replace_ == core::Replace::Existing || !pending_->temporaryPath().empty()) stretch.emplace();
  failure = pending_->publish(replace_, replacing_);
  // A failed rename leaves its temporary name: it goes now, before the signals are let in.
  pending_.reset();
  armed_.disarm();
  if (failure != 0) throw core::Error(core::ErrorKind::Write, core::kWriteFailure, name_, failure);
}

}  // namespace zok::files
