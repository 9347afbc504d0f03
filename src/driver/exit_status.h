// How the command line reports an Error: the stream its message goes to and the exit
// status, both decided by the error's kind alone.
#pragma once

#include "common/error.h"

namespace zok {

// Exit statuses.
inline constexpr int kExitFailure = 1;  // usage, files, dictionary, exhausted EOL stream
inline constexpr int kExitCorrupt = 2;  // a body that no encoder wrote

enum class Stream { Out, Err };

constexpr int exit_status(ErrorKind kind) {
  return kind == ErrorKind::Corrupt ? kExitCorrupt : kExitFailure;
}

// The messages about the input's contents and files named on the command line go with the
// progress lines; the failures of the system and of the dictionary go to standard error.
constexpr Stream message_stream(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::OpenFailed:
    case ErrorKind::NewerVersion:
    case ErrorKind::Corrupt:
    case ErrorKind::EolStreamEnded:
      return Stream::Out;
    case ErrorKind::Other:
    case ErrorKind::Dictionary:
    case ErrorKind::DictionaryRequired:
    case ErrorKind::Read:
    case ErrorKind::Write:
      break;
  }
  return Stream::Err;
}

}  // namespace zok
