#include "common/error.h"

#include <cerrno>

namespace zok::core {

namespace {
// Shared by fail_corrupt and fail_eol_stream_ended, which therefore differ only in their kind.
constexpr const char* kCorrupted = "File is corrupted!";
}  // namespace

void fail_dictionary(const std::string& message) {
  throw Error(ErrorKind::Dictionary, message);
}

void fail_dictionary_file(const std::string& message, const std::string& path, int errnum) {
  throw Error(ErrorKind::Dictionary, message, path, errnum);
}

void fail_corrupt() {
  throw Error(ErrorKind::Corrupt, kCorrupted);
}

void fail_eol_stream_ended() {
  throw Error(ErrorKind::EolStreamEnded, kCorrupted);
}

void fail_newer_version() {
  throw Error(ErrorKind::NewerVersion, "File encoded by a newer ZOK version!\n");
}

void fail_dictionary_required() {
  throw Error(ErrorKind::DictionaryRequired,
              "The file was encoded with a dictionary, and none was given.");
}

void fail_open(const std::string& name, int errnum) {
  throw Error(ErrorKind::OpenFailed, "Can't open file " + name + "\n", name, errnum);
}

// Reads errno itself, so it must be called straight after the failed call, before anything else
// can overwrite the reason.
void fail_read() {
  throw Error(ErrorKind::Read, kReadFailure, std::string(), errno);
}

void fail_read_cut_short() {
  throw Error(ErrorKind::Read, kReadFailure);
}

void fail_write() {
  throw Error(ErrorKind::Write, kWriteFailure, std::string(), errno);
}

}  // namespace zok::core
