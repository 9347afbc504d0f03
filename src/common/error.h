// The one error type of the library: a fatal condition with its exact message, its kind
// and, for a failure of the system, the path and errno. Only the driver prints and exits,
// and the kind alone tells it the stream and the exit status; the public library turns
// the kind into its error code. The helpers below are the only makers of the library's
// errors, so that each kind keeps one form; the command line makes the errors of its own
// (its files, its usage, the trial compression of -a) where it meets them.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zok::core {

// What went wrong, for callers that act on it rather than on the message.
enum class ErrorKind {
  Other,               // usage and files of the command line
  OpenFailed,          // the command line could not open a file it was given
  NewerVersion,        // a header that a later version wrote
  Dictionary,          // a dictionary could not be loaded or built
  DictionaryRequired,  // a file encoded with a dictionary, to decode without one
  Corrupt,             // a body that no encoder wrote
  EolStreamEnded,      // the EOL stream ran out before the body
  Read,                // reading the input failed
  Write,               // writing the output failed
};

class Error : public std::runtime_error {
 public:
  // path and errnum, when given, are a failure of the system on a file: the driver adds
  // "zok: <path>: <reason>" after the message. An empty path stands for the run's own input
  // or output.
  Error(ErrorKind kind, const std::string& message, std::string path = {}, int errnum = 0)
      : std::runtime_error(message), kind_(kind), path_(std::move(path)), errnum_(errnum) {}

  ErrorKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  int errnum() const { return errnum_; }  // 0: no system reason

 private:
  ErrorKind kind_;
  std::string path_;
  int errnum_;
};

// Failures of the run's input and output streams, with errno as the reason and no path:
// the caller knows the names of its streams.
inline constexpr const char* kReadFailure = "Can't read input file";
inline constexpr const char* kWriteFailure = "Can't write output file";

// A dictionary build or load failure.
[[noreturn]] void fail_dictionary(const std::string& message);
// The same for a dictionary file that the system could not open, create or write; errnum
// is the errno of the failed call.
[[noreturn]] void fail_dictionary_file(const std::string& message, const std::string& path,
                                       int errnum);
// "File is corrupted!": a body that no encoder wrote, or an EOL stream that ends too soon.
[[noreturn]] void fail_corrupt();
[[noreturn]] void fail_eol_stream_ended();
// "File encoded by a newer ZOK version!": a flags byte that a later version wrote.
[[noreturn]] void fail_newer_version();
// A file encoded with a dictionary, to decode without one.
[[noreturn]] void fail_dictionary_required();
// A file named on the command line that could not be opened, errnum the reason.
[[noreturn]] void fail_open(const std::string& name, int errnum);
// kReadFailure and kWriteFailure, errno the reason.
[[noreturn]] void fail_read();
// kReadFailure for an input that ended before the size it had when the run looked at it:
// it changed while it was read, and was not read whole.
[[noreturn]] void fail_read_cut_short();
[[noreturn]] void fail_write();

}  // namespace zok::core
