// Restores a layout 1 archive read in pieces, with memory that does not grow with it: its
// payload frames decompressed as they come (their checksum taken as they pass), the payload
// and the restored bytes held in spools (memory, then unnamed temporary files), and nothing
// handed to write until every check has passed, since layout 1 checks its one payload at
// its end.
#pragma once

#include "archive/archive_reader.h"

namespace zok::archiving {

class InputWindow;

// The layout 1 archive that in starts with, checked as restore_archives() checks it and in
// the same order, but for a payload frame that turns out damaged while it is decompressed
// (zstd's words, not the frame walk's); its original handed to write only once every check
// has passed. Throws Refusal on the first that fails.
void restore_layout1(InputWindow& in, const DictionarySource& dictionary,
                     const RestoreSettings& settings, const Writer& write);

}  // namespace zok::archiving
