// Reads zokz archives back: each is checked whole (header, payload frames with zstd's
// content checksum, trailer with the original's size and checksum, and the dictionary's
// fingerprint before any decoding) before its bytes are handed out.
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"

namespace zok::archiving {

// The dictionary for an archive that names one: called only then, at most once per archive.
using DictionarySource = std::function<const zok::Dictionary&()>;

struct ArchiveEntry {
  ArchiveHeader header;
  ArchiveTrailer trailer;
  std::uint64_t archiveSize = 0;  // bytes of the archive, its header and trailer frames included
  std::uint64_t payloadSize = 0;  // bytes of its payload frames
};

// The archives one after another in bytes (zokz -c a b writes them so), without
// decompressing: what -l shows. Throws Refusal for anything that is not whole archives.
std::vector<ArchiveEntry> list_archives(std::string_view bytes);

struct RestoreSettings {
  // Frames that need a larger window are refused, as zstd does.
  int windowLogMax = UnarchiveOptions{}.windowLogMax;
};

// Takes the restored bytes, in order, in pieces.
using Writer = std::function<void(std::string_view bytes)>;

// The original bytes of every archive in bytes, in order, handed to write as they are
// restored. Throws Refusal on the first archive that fails a check: what was written of
// that archive is then not its original, and the caller discards it (zokz writes into a
// temporary file, or into memory, and puts nothing in place).
void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, const Writer& write);

// The same, appended to out; on a Refusal out is left as it was before the call.
void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, std::string& out);

}  // namespace zok::archiving
