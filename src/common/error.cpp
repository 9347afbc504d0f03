#include "common/error.h"

namespace zok {

void fail_dictionary(const std::string& message) {
  throw Error(message, Stream::Err, kExitFailure);
}

void fail_dictionary_file(const std::string& message, const std::string& path, int errnum) {
  throw Error(message, Stream::Err, kExitFailure, path, errnum);
}

void fail_corrupted(int status) {
  throw Error("File is corrupted!", Stream::Out, status);
}

}  // namespace zok
