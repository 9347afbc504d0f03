// An input read in pieces with read(2) into the caller's buffers, never mapped: a file,
// whose size and modification time are taken when it is opened so that a change under the
// reader is seen, or standard input.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zok::files {

class InputStream {
 public:
  // name "-" is standard input. Throws core::Error of kind OpenFailed when the file cannot
  // be opened; errnum is the reason.
  explicit InputStream(const std::string& name);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Up to capacity bytes into buffer; 0 at the end. Throws core::Error of kind Read.
  std::size_t read(char* buffer, std::size_t capacity);
  // Moves up to n bytes on, by a seek in a regular file and by reads elsewhere; returns how
  // many, fewer only at the end (of a file, the size it had when it was opened).
  std::uint64_t skip(std::uint64_t n);
  // A regular file that is no longer what was opened: its size or modification time have
  // changed, or its end came at another size than it had.
  bool changed() const;

 private:
  int fd_ = -1;
  bool standardInput_ = false;
  std::optional<struct stat> opened_;  // a regular file's status when it was opened
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

}  // namespace zok::files
