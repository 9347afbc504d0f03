// Restores a layout 1 archive read in pieces, with memory that does not grow with it: its
// payload frames decompressed as they come (their checksum taken as they pass), the payload
// and the restored bytes held in spools (memory, then unnamed temporary files), and nothing
// handed to write until every check has passed, since layout 1 checks its one payload at
// its end.
#pragma once

#include <cstddef>
#include <string_view>

#include "archive/archive_reader.h"

namespace zok::archiving {

// The input as the reader in pieces holds it.
class PieceInput {
 public:
  virtual ~PieceInput() = default;
  // The next n bytes, or fewer where the input ends first.
  virtual std::string_view peek(std::size_t n) = 0;
  // Whatever is at hand, read first when nothing is; empty at the input's end.
  virtual std::string_view some() = 0;
  virtual void skip(std::size_t n) = 0;
};

// The layout 1 archive that in starts with, checked as restore_archives() checks it and in
// the same order, but for a payload frame that turns out damaged while it is decompressed
// (zstd's words, not the frame walk's); its original handed to write only once every check
// has passed. Throws Refusal on the first that fails.
void restore_layout1(PieceInput& in, const DictionarySource& dictionary,
                     const RestoreSettings& settings, const Writer& write);

}  // namespace zok::archiving
