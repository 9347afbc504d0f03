#include "zokz/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "driver/run_files.h"
#include "zokz/refusal.h"

namespace zokz {
namespace {

// The system's reason for a failure of the file handling.
std::string reason(const zok::Error& error) {
  return error.errnum() != 0 ? std::string(": ") + std::strerror(error.errnum()) : std::string();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Refusal(std::string("cannot write: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool is_standard_output(const std::string& name) {
  return zok::output_kind(name) == zok::OutputKind::Stdout;
}

OutputTarget::OutputTarget(const std::string& name, bool replace) : name_(name) {
  const zok::OutputKind kind = zok::output_kind(name);
  if (kind == zok::OutputKind::Stdout) return;
  try {
    file_ = std::make_unique<zok::OutputFile>(
        name, kind, replace ? zok::Replace::Existing : zok::Replace::Never);
  } catch (const zok::Error& error) {
    throw Refusal("cannot create the output" + reason(error));
  }
}

OutputTarget::~OutputTarget() = default;

void OutputTarget::write(std::string_view bytes) {
  if (!file_) {
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_->get()) != bytes.size())
    throw Refusal(std::string("cannot write: ") + std::strerror(errno));
}

void OutputTarget::commit(const std::optional<struct stat>& inputStatus) {
  if (!file_) return;
  try {
    file_->commit(inputStatus);
  } catch (const zok::Error& error) {
    if (error.errnum() == EEXIST) throw already_exists(name_);
    throw Refusal("cannot write the output" + reason(error));
  }
}

}  // namespace zokz
