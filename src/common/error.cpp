#include "common/error.h"

namespace zok {

void fail_dictionary(const std::string& message) {
  throw Error(message, Stream::Err, kExitFailure, ErrorKind::Dictionary);
}

void fail_dictionary_file(const std::string& message, const std::string& path, int errnum) {
  throw Error(message, Stream::Err, kExitFailure, path, errnum, ErrorKind::Dictionary);
}

void fail_corrupted(int status) {
  // The status tells the two faults apart: 2 for the body, 1 for an exhausted EOL stream.
  throw Error("File is corrupted!", Stream::Out, status,
              status == kExitCorrupt ? ErrorKind::Corrupt : ErrorKind::EolStreamEnded);
}

}  // namespace zok
