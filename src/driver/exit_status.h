// How the command line reports an Error: the stream its message goes to and the exit
// status, both decided by the error's kind alone.
#pragma once

#include "common/error.h"

namespace zok::cli {

// Exit statuses.
inline constexpr int kExitFailure = 1;  // usage, files, dictionary, exhausted EOL stream
inline constexpr int kExitCorrupt = 2;  // a body that no encoder wrote

enum class Stream { Out, Err };

constexpr int exit_status(core::ErrorKind kind) {
  return kind == core::ErrorKind::Corrupt ? kExitCorrupt : kExitFailure;
}

// The messages about the input's contents and files named on the command line go with the
// progress lines; the failures of the system and of the dictionary go to standard error.
constexpr Stream message_stream(core::ErrorKind kind) {
  switch (kind) {
    case core::ErrorKind::OpenFailed:
    case core::ErrorKind::NewerVersion:
    case core::ErrorKind::Corrupt:
    case core::ErrorKind::EolStreamEnded:
      return Stream::Out;
    case core::ErrorKind::Other:
    case core::ErrorKind::Dictionary:
    case core::ErrorKind::DictionaryRequired:
    case core::ErrorKind::Read:
    case core::ErrorKind::Write:
      break;
  }
  return Stream::Err;
}

}  // namespace zok::cli
