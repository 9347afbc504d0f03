// The one error type of the library: a fatal condition with its exact message, the
// stream the message belongs on and the exit status. Only the driver prints and exits.
#pragma once

#include <stdexcept>
#include <string>

namespace zok {

enum class Stream { Out, Err };

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, Stream stream, int status)
      : std::runtime_error(message), stream_(stream), status_(status) {}
  Stream stream() const { return stream_; }
  int status() const { return status_; }

 private:
  Stream stream_;
  int status_;
};

// Exit statuses.
inline constexpr int kExitFailure = 1;  // usage, files, dictionary, exhausted EOL stream
inline constexpr int kExitCorrupt = 2;  // a body that no encoder wrote

// A dictionary build or load failure: the message on standard error, status 1.
[[noreturn]] void fail_dictionary(const std::string& message);
// "File is corrupted!" on standard output with the given status.
[[noreturn]] void fail_corrupted(int status);

}  // namespace zok
