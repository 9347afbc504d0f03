// The one error type of the library: a fatal condition with its exact message, the
// stream the message belongs on, the exit status and its kind. Only the driver prints and
// exits; the public library turns the kind into its error code.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zok {

enum class Stream { Out, Err };

// What went wrong, for callers that act on it rather than on the message.
enum class ErrorKind {
  Other,           // usage and files of the command line
  Dictionary,      // a dictionary could not be loaded or built
  Corrupt,         // a body that no encoder wrote
  EolStreamEnded,  // the EOL stream ran out before the body
  Read,            // reading the input failed
  Write,           // writing the output failed
};

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, Stream stream, int status, ErrorKind kind = ErrorKind::Other)
      : std::runtime_error(message), stream_(stream), status_(status), kind_(kind) {}
  // A failure of the system on a file: the driver adds "zok: <path>: <reason>" after the
  // message. An empty path stands for the run's own input or output (see byte_io.h).
  Error(const std::string& message, Stream stream, int status, std::string path, int errnum,
        ErrorKind kind = ErrorKind::Other)
      : std::runtime_error(message),
        stream_(stream),
        status_(status),
        kind_(kind),
        path_(std::move(path)),
        errnum_(errnum) {}

  Stream stream() const { return stream_; }
  int status() const { return status_; }
  ErrorKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  int errnum() const { return errnum_; }  // 0: no system reason

 private:
  Stream stream_;
  int status_;
  ErrorKind kind_;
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
