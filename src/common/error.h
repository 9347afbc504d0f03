// The one error type of the library: a fatal condition with its exact message, the
// stream the message belongs on and the exit status. Only the driver prints and exits.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zok {

enum class Stream { Out, Err };

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, Stream stream, int status)
      : std::runtime_error(message), stream_(stream), status_(status) {}
  // A failure of the system on a file: the driver adds "zok: <path>: <reason>" after the
  // message. An empty path stands for the run's own input or output (see byte_io.h).
  Error(const std::string& message, Stream stream, int status, std::string path, int errnum)
      : std::runtime_error(message),
        stream_(stream),
        status_(status),
        path_(std::move(path)),
        errnum_(errnum) {}

  Stream stream() const { return stream_; }
  int status() const { return status_; }
  const std::string& path() const { return path_; }
  int errnum() const { return errnum_; }  // 0: no system reason

 private:
  Stream stream_;
  int status_;
  std::string path_;
  int errnum_ = 0;
};

// Exit statuses.
inline constexpr int kExitFailure = 1;  // usage, files, dictionary, exhausted EOL stream
inline constexpr int kExitCorrupt = 2;  // a body that no encoder wrote

// A dictionary build or load failure: the message on standard error, status 1.
[[noreturn]] void fail_dictionary(const std::string& message);
// The same for a dictionary file that the system could not open, create or write; errnum
// is the errno of the failed call.
[[noreturn]] void fail_dictionary_file(const std::string& message, const std::string& path,
                                       int errnum);
// "File is corrupted!" on standard output with the given status.
[[noreturn]] void fail_corrupted(int status);

}  // namespace zok
