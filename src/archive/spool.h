// Bytes held for a later pass, in memory up to a limit and beyond it in an unnamed temporary
// file, so that what a reader must keep until its checks have passed does not grow its
// memory; and the seekable stream buffers the decoder reads them through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"

namespace zok::archiving {

// A seekable, read-only stream buffer over bytes in memory, which zok::decode reads in
// place, a block at a time.
class MemoryStreamBuffer : public std::streambuf {
 public:
  explicit MemoryStreamBuffer(std::string_view bytes);

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

class Spool {
 public:
  // The bytes beyond inMemory go to a file in $TMPDIR (or /tmp), which no name ever points
  // to once it is open: nothing is left behind, however the run ends.
  explicit Spool(std::size_t inMemory);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Throws Refusal (ErrorCode::WriteFailed) when the temporary file cannot be made or
  // written.
  void append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Everything, from its first byte, in pieces.
  void hand_out(const Writer& write);
  // Everything as a seekable stream, for a reader that starts at the end.
  std::istream& stream();

 private:
  void to_file();

  std::size_t inMemory_;
  std::uint64_t size_ = 0;
  std::string memory_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<std::streambuf> buffer_;
  std::unique_ptr<std::istream> stream_;
};

}  // namespace zok::archiving
