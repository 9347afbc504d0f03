#include <cstring>
#include <new>
#include <string>

#include "api/boundary.h"
#include "common/error.h"

namespace zok {
inline namespace v1 {

const char* version() noexcept {
  return ZOK_VERSION;
}

Error::Error(ErrorCode code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

// Out of line, so that the shared library holds the one vtable and type of Error.
Error::~Error() = default;

namespace detail {
namespace {

ErrorCode public_code(core::ErrorKind kind) {
  switch (kind) {
    case core::ErrorKind::Dictionary:
      return ErrorCode::DictionaryFailed;
    case core::ErrorKind::DictionaryRequired:
      return ErrorCode::DictionaryRequired;
    case core::ErrorKind::Corrupt:
      return ErrorCode::CorruptInput;
    case core::ErrorKind::EolStreamEnded:
      return ErrorCode::EolStreamEnded;
    case core::ErrorKind::Write:
      return ErrorCode::WriteFailed;
    case core::ErrorKind::NewerVersion:
      return ErrorCode::NewerVersion;
    case core::ErrorKind::Read:
    case core::ErrorKind::Other:  // thrown by the command line only, about its files
    case core::ErrorKind::OpenFailed:
      break;
  }
  return ErrorCode::ReadFailed;
}

// The message as the command line would print it with its reason line, in one line.
std::string with_reason(const core::Error& e) {
  std::string message = e.what();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (!e.path().empty()) message += ": " + e.path();
  if (e.errnum() != 0) message += std::string(": ") + std::strerror(e.errnum());
  return message;
}

void forward_text(const void* progress, const char* text, std::size_t size) {
  (*static_cast<const ProgressFn*>(progress))(std::string_view(text, size));
}

}  // namespace

void rethrow_public() {
  try {
    throw;
  } catch (const core::Error& e) {
    throw Error(public_code(e.kind()), with_reason(e));
  } catch (const std::bad_alloc&) {
    throw Error(ErrorCode::OutOfMemory, "Not enough memory.");
  }
}

core::Reporter progress_reporter(const ProgressFn& progress) {
  return progress ? core::Reporter::calling(&forward_text, &progress) : core::Reporter::silent();
}

}  // namespace detail
}  // namespace v1
}  // namespace zok
