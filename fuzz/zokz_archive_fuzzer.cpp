// Any bytes as a zokz archive: the readers restore them or refuse them with a Refusal, and
// never crash, hang, read outside memory or allocate from a claim. Each input is read
// twice: as it is, and with its header check and payload checksum (a layout 2 trailer's own
// check, layout 3's one check) made right, so that the fuzzer also reaches the frames, the
// members, the zok files and the last checks. The reader of pieces (members decoded on one
// thread and on three) must restore what the reader in memory restores, the same on both.
#include <zok/zok.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "archive/member_reader.h"
#include "archive_fuzz_support.h"

namespace {

using zok::fuzzing::StreamRestore;

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A layout 2 archive's payload checksum and trailer check recomputed, where its one frame
// and a trailer after it can be found.
std::string with_member_checks_made_right(std::string bytes) {
  using namespace zok::archiving;
  const std::string_view all(bytes);
  const std::size_t frame =
      ZSTD_findFrameCompressedSize(all.data() + kHeaderFrameSize, all.size() - kHeaderFrameSize);
  if (ZSTD_isError(frame)) return bytes;
  const std::size_t trailer = kHeaderFrameSize + frame;
  if (all.size() < trailer + 44) return bytes;
  const std::size_t end = trailer + 8 + get_le(all, trailer + 4, 4);
  if (end > all.size() || end < trailer + 44) return bytes;
  put_le(bytes, trailer + 28, hash64(all.substr(kHeaderFrameSize, frame)), 8);
  put_le(bytes, end - 4,
         static_cast<std::uint32_t>(hash64(all.substr(trailer + 8, end - trailer - 12))), 4);
  return bytes;
}

// A layout 3 archive's check recomputed, where its header and one frame after it can be found.
std::string with_compact_check_made_right(std::string bytes) {
  using namespace zok::archiving;
  const std::size_t header = compact_header_size(bytes);
  if (header < kCompactLeastHeaderSize || header > kCompactMostHeaderSize || header > bytes.size())
    return bytes;
  const std::string_view all(bytes);
  const std::size_t frame = ZSTD_findFrameCompressedSize(all.data() + header, all.size() - header);
  if (ZSTD_isError(frame)) return bytes;
  Hash64 check;
  check.update(all.substr(8, header - 16));
  check.update(all.substr(header, frame));
  put_le(bytes, header - 8, check.digest(), 8);
  return bytes;
}

// The archive with its header's check and the trailer's payload checksum recomputed, when
// it has room for both frames (layout 3: its one check, when it has room for its frame).
std::string with_checks_made_right(std::string bytes) {
  using namespace zok::archiving;
  if (starts_compact(bytes)) return with_compact_check_made_right(std::move(bytes));
  if (bytes.size() < kHeaderFrameSize + kTrailerFrameSize) return bytes;
  const std::string_view all(bytes);
  put_le(bytes, kHeaderFrameSize - 4,
         static_cast<std::uint32_t>(hash64(all.substr(8, kHeaderContentSize - 4))), 4);
  if (static_cast<std::uint8_t>(bytes[12]) == kMembersVersion)
    return with_member_checks_made_right(std::move(bytes));
  const std::size_t trailer = bytes.size() - kTrailerFrameSize;
  put_le(bytes, bytes.size() - 8, hash64(all.substr(kHeaderFrameSize, trailer - kHeaderFrameSize)),
         8);
  return bytes;
}

// The reader of pieces, fed a few bytes at a time, on one thread and on three: what it writes
// before a refusal must be what the whole restore gives up to there, and the same on both.
void restore_in_pieces(const std::string& archive, bool restoredWhole, const std::string& whole) {
  const StreamRestore alone = zok::fuzzing::restore_in_pieces(archive, 1);
  const StreamRestore together = zok::fuzzing::restore_in_pieces(archive, 3);
  if (together.refused != alone.refused || together.out != alone.out ||
      together.code != alone.code || together.message != alone.message) {
    std::fprintf(stderr,
                 "the reader of pieces disagrees with itself on three threads: %zu bytes, %s; "
                 "on one, %zu bytes, %s\n",
                 together.out.size(), together.refused ? together.message.c_str() : "restored",
                 alone.out.size(), alone.refused ? alone.message.c_str() : "restored");
    std::abort();
  }
  // Layouts 1 and 3 are restored by both readers alike; layout 2 only in pieces.
  if (restoredWhole && (alone.refused || alone.out != whole)) {
    std::fprintf(stderr, "the reader of pieces disagrees\n");
    std::abort();
  }
}

void restore(const std::string& archive) {
  std::string out;
  bool restored = false;
  try {
    std::uint64_t claimed = 0;
    for (const zok::archiving::ArchiveEntry& entry : zok::archiving::list_archives(archive)) {
      // A claim of more than a few members would only measure the machine's memory.
      if (entry.trailer.originalSize > (std::uint64_t{1} << 24)) return;
      claimed += entry.trailer.originalSize;
    }
    zok::archiving::restore_archives(archive, zok::fuzzing::archive_dictionary,
                                     zok::archiving::RestoreSettings{}, out);
    if (out.size() != claimed) {
      std::fprintf(stderr, "restored %zu bytes of %llu\n", out.size(),
                   static_cast<unsigned long long>(claimed));
      std::abort();
    }
    restored = true;
  } catch (const zok::archiving::Refusal&) {
    // Refused: the archives before the refused one may have been restored into out, which
    // zokz writes nowhere.
  }
  restore_in_pieces(archive, restored, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  restore(archive);
  restore(with_checks_made_right(archive));
  return 0;
}
