// Reads zokz archives back: each is checked whole (header, payload frames with zstd's
// content checksum, trailer with the original's size and checksum, and the dictionary's
// fingerprint before any decoding) before its bytes are handed out.
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/member_layout.h"

struct ZSTD_DCtx_s;

namespace zok::archiving {

// The dictionary for an archive that names one: called only then, at most once per archive.
using DictionarySource = std::function<const zok::Dictionary&()>;

struct ArchiveEntry {
  bool plain = false;  // plain zstd frames, no archive: the header is empty, the trailer
                       // holds their declared size (kUnknownSize when one declares none)
  ArchiveHeader header;
  ArchiveTrailer trailer;
  std::uint64_t archiveSize = 0;    // bytes of the archive, its header and trailer frames included
  std::uint64_t payloadSize = 0;    // bytes of its payload frames
  std::vector<MemberHead> members;  // layout 2: the index; layout 1: none
};

// Bytes 8 to 11 of both frames of zokz: a frame that carries them and is no header where an
// archive starts is a damaged archive, never a frame to skip.
bool carries_tag(std::string_view bytes);
// A frame that zstd reads and zokz did not write: a zstd frame, or a skippable frame of
// another writer.
bool starts_plain_frame(std::string_view bytes);
// What follows whole archives or frames, at offset, and is neither: not damage of what
// came before (afterArchive: an archive came last, else plain frames).
[[noreturn]] void refuse_trailing_at(std::uint64_t offset, bool afterArchive);
// The start of a payload frame (5 bytes, or fewer at the input's end): zstd's magic and the
// content checksum flag; throws Refusal otherwise.
void check_payload_frame_start(std::string_view bytes);
// Whether payload starts as a zok file whose flags byte names the dictionary and EOL coding
// switches that switches has (its other switches are not in the flags).
bool is_zok_file_with(std::string_view payload, std::uint8_t switches);
// The dictionary an archive needs (layout 1 with the dictionary switch, or a member of
// layout 2 with it), or nullptr where it needs none; throws WrongDictionary when the one at
// hand is another.
const zok::Dictionary* refuse_other_dictionary(const ArchiveHeader& header,
                                               const DictionarySource& dictionary);

// The most bytes that layout 3's payload frame, starting frame (its first 18 bytes or all
// there are), may take: what zstd makes of the largest payload that the header, or a stored
// payload's own frame, allows. A damaged size must not make a reader hold more. Throws
// Refusal when frame does not start a payload frame that holds together.
std::uint64_t most_compact_frame(const CompactHeader& fields, std::string_view frame);
// What layout 3 records of its original, as layout 1's trailer holds it: a stored payload's
// size from its frame.
ArchiveTrailer compact_original(const CompactHeader& fields, std::string_view frame);

// The archives one after another in bytes (zokz -c a b writes them so), without
// decompressing: what -l shows. A run of plain zstd frames among them is one plain entry.
// Throws Refusal for anything that is neither whole archives nor whole frames.
std::vector<ArchiveEntry> list_archives(std::string_view bytes);

struct RestoreSettings {
  // Frames that need a larger window are refused (ErrorCode::WindowTooLarge), as zstd
  // refuses them, before any of them is decompressed.
  int windowLogMax = UnarchiveOptions{}.windowLogMax;
  int threads = 1;  // the members of layout 2 decoded on up to this many at once
  // What the reader in pieces holds in memory of a layout 1 archive's payload, and of its
  // restored bytes, each until its checks have passed; the rest waits in temporary files.
  std::size_t spoolInMemory = kMemberSize;
};

// A zstd decompression context that refuses windows over the limit of settings.
struct FreeDecompressionContext {
  void operator()(ZSTD_DCtx_s* context) const;
};
using DecompressionContext = std::unique_ptr<ZSTD_DCtx_s, FreeDecompressionContext>;
DecompressionContext limited_decompression_context(const RestoreSettings& settings);
// Makes context refuse windows over 2^windowLogMax bytes.
void limit_window(ZSTD_DCtx_s* context, int windowLogMax);

// The zstd frame that starts frame (its header, at least) within the window limit of
// settings; throws WindowTooLarge with zstd's hint (--long, --memory) otherwise.
void check_window(std::string_view frame, const RestoreSettings& settings);

// Takes the restored bytes, in order, in pieces.
using Writer = std::function<void(std::string_view bytes)>;
// Gives the next bytes of an input, up to capacity of them, into buffer; 0 at its end.
using Reader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// The zok file that payload gives (seekable: the decoder reads its end first), decoded with
// the dictionary it names, to write; start is its first bytes, whose flags byte must say what
// the header's switches say. Throws Refusal when it does not, or does not decode.
void decode_zok(std::istream& payload, std::string_view start, const ArchiveHeader& header,
                const DictionarySource& dictionary, const Writer& write);

class RestoreTools;

// The original bytes of every archive in bytes, in order, handed to write as they are
// restored. Throws Refusal on the first archive that fails a check: what was written of
// that archive is then not its original, and the caller discards it (zokz writes into a
// temporary file, or into memory, and puts nothing in place). tools, when given, are the
// calling thread's, kept from an earlier call.
void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, const Writer& write,
                      RestoreTools* tools = nullptr);

// The same, appended to out; on a Refusal out is left as it was before the call.
void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, std::string& out,
                      RestoreTools* tools = nullptr);

}  // namespace zok::archiving
