#include "zokz/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "driver/run_files.h"
#include "zokz/archive_layout.h"

namespace zokz {
namespace {

// The message of a failure of the file handling, with the system's reason.
[[noreturn]] void refuse(const zok::Error& error) {
  std::string message = error.kind() == zok::ErrorKind::OpenFailed ? "cannot create the output"
                                                                   : "cannot write the output";
  if (error.errnum() != 0) message += std::string(": ") + std::strerror(error.errnum());
  throw Refusal(message);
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

OutputTarget::OutputTarget(const std::string& name) : name_(name) {
  const zok::OutputKind kind = zok::output_kind(name);
  if (kind == zok::OutputKind::Stdout) return;
  try {
    file_ = std::make_unique<zok::OutputFile>(name, kind);
  } catch (const zok::Error& error) {
    refuse(error);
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
    refuse(error);
  }
}

}  // namespace zokz
