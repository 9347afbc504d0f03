#include "zokz/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "files/run_files.h"
#include "zokz/file_failure.h"
#include "zokz/held_output.h"

namespace zokz {
namespace {

// The system's reason for a failure of the file handling.
std::string reason(const zok::core::Error& error) {
  return error.errnum() != 0 ? std::string(": ") + std::strerror(error.errnum()) : std::string();
}

}  // namespace

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFailure(std::string("cannot write: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A pipe holds 64 KiB unless asked for more: a restore that hands on megabytes at a time
// then waits on the reader for every 64 KiB of it. 1 MiB is the most an unprivileged
// process may ask for by default; a pipe made larger already is left so, and a refusal
// changes nothing.
void widen_standard_output() {
#ifdef F_SETPIPE_SZ
  constexpr int kPipeSize = 1 << 20;
  struct stat status;
  if (::fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  if (::fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < kPipeSize)
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
#endif
}

bool is_standard_output(const std::string& name) {
  return zok::files::output_kind(name) == zok::files::OutputKind::Stdout;
}

OutputTarget::OutputTarget(const std::string& name, zok::files::OutputKind kind, bool replace,
                           HeldOutput* held)
    : name_(name), held_(held) {
  if (kind == zok::files::OutputKind::Stdout) return;
  try {
    file_ = std::make_unique<zok::files::OutputFile>(
        name, kind, replace ? zok::core::Replace::Existing : zok::core::Replace::Never);
  } catch (const zok::core::Error& error) {
    throw FileFailure("cannot create the output" + reason(error));
  }
}

// Defaulted here and not in the header, where zok::OutputFile is only declared: unique_ptr needs
// the complete type to delete it.
OutputTarget::~OutputTarget() = default;

void OutputTarget::write(std::string_view bytes) {
  if (!file_) {
    if (held_ != nullptr) {
      held_->write(bytes);
    } else {
      write_standard_output(bytes);
    }
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_->get()) != bytes.size())
    throw FileFailure(std::string("cannot write: ") + std::strerror(errno));
}

void OutputTarget::commit(const std::optional<struct stat>& inputStatus) {
  if (!file_) return;
  try {
    file_->commit(inputStatus);
  } catch (const zok::core::Error& error) {
    if (error.errnum() == EEXIST) throw already_exists(name_);
    throw FileFailure("cannot write the output" + reason(error));
  }
}

}  // namespace zokz
