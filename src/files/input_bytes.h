// A whole input in memory, for the programs that take an input at once: a regular file
// mapped, so that reading it costs no fresh memory, or any other input read to its end.
#pragma once

#include <string>
#include <string_view>

namespace zok::files {

// The bytes from fd to its end. Throws core::Error of kind Read, errno the reason.
std::string read_all(int fd);

class InputBytes {
 public:
  // name "-" is standard input. Throws core::Error of kind OpenFailed when the file cannot
  // be opened, of kind Read when it cannot be read; errnum is the reason.
  explicit InputBytes(const std::string& name);
  ~InputBytes();
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  std::string_view view() const { return mapped_.empty() ? std::string_view(held_) : mapped_; }

 private:
  std::string_view mapped_;
  std::string held_;
};

}  // namespace zok::files
