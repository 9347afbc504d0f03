// Any text as an archive of small members, written on one thread and on several, restored,
// then restored again with one byte changed or cut short: the member reader and writer at
// thousands of archives a second, where archives of members as zokz writes them need 4 MiB.
// Input: a byte for the member size (16 to 4048 bytes, bits 0-5) and the threads (2 to 5,
// bits 6-7); a byte for the damage (0 none, bit 7 a cut, else the bits to flip); two bytes
// (little-endian) for where it is; a byte of options (bit 0 each member's switches and
// whether it is stored chosen by its sample, which costs several trial encodes, 1 EOL
// coding, 2 try shorter, 3 no dictionary); then the text.
#include <zok/zok.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/member_reader.h"
#include "archive/member_writer.h"
#include "archive_fuzz_support.h"

namespace {

using zok::fuzzing::restore_in_pieces;
using zok::fuzzing::StreamRestore;

[[noreturn]] void fail(const char* what, int threads) {
  std::fprintf(stderr, "%s (%d threads)\n", what, threads);
  std::abort();
}

struct Written {
  std::string bytes;
  zok::archiving::ArchiveEntry entry;
};

Written write_of(const std::string& text, std::size_t memberSize, std::uint8_t switches,
                 int threads) {
  zok::ArchiveOptions options;
  options.dictionary = (switches & 8) != 0 ? nullptr : &zok::fuzzing::archive_dictionary();
  options.chooseOptions = (switches & 1) != 0;
  options.useEOLcoding = (switches & 2) != 0;
  options.tryShorter = (switches & 4) != 0;
  options.level = 1;
  // The members are transformed on the pool; zstd itself on this thread.
  options.threads = 1;
  Written out;
  out.entry = zok::archiving::write_archive(
      zok::fuzzing::reader_of(text, 1000), [&](std::string_view part) { out.bytes.append(part); },
      options, zok::fuzzing::shared_pool(threads), memberSize);
  return out;
}

// Only whole members that passed their checks are written: each piece is the next member of
// the original.
void check_verified(const StreamRestore& restored, const std::string& text,
                    const zok::archiving::ArchiveEntry& entry, int threads) {
  std::size_t at = 0;
  std::size_t member = 0;
  for (const std::string& piece : restored.pieces) {
    if (piece.empty()) continue;
    if (entry.members.empty()) {
      if (at != 0 || piece.size() != text.size()) fail("a part of a one-payload archive", threads);
    } else if (member >= entry.members.size() ||
               piece.size() != entry.members[member++].originalSize) {
      fail("a piece written that is not the next member", threads);
    }
    if (text.compare(at, piece.size(), piece) != 0)
      fail("bytes written that are not the text", threads);
    at += piece.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::size_t memberSize = 16 + std::size_t{64} * (data[0] & 0x3F);
  const int threads = 2 + (data[0] >> 6);
  const std::uint8_t damage = data[1];
  const std::size_t where = data[2] | std::size_t{data[3]} << 8;
  const std::uint8_t switches = data[4];
  const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);

  const Written one = write_of(text, memberSize, switches, 1);
  if (write_of(text, memberSize, switches, threads).bytes != one.bytes)
    fail("other bytes", threads);
  if ((text.size() > memberSize) != (one.entry.header.version == zok::archiving::kMembersVersion))
    fail("the wrong layout for the text's size", 1);

  // Each restore decodes the whole text: the one on a single thread is left to the damage.
  const StreamRestore restored = restore_in_pieces(one.bytes, threads);
  if (restored.refused || restored.out != text) fail("not restored", threads);
  check_verified(restored, text, one.entry, threads);
  if (damage == 0) return 0;

  std::string damaged = one.bytes;
  if ((damage & 0x80) != 0) {
    damaged.resize(where % damaged.size());
  } else {
    damaged[where % damaged.size()] ^= static_cast<char>(damage);
  }
  // Every byte of an archive is under a check, so any change is refused, alike on any
  // number of threads, after the same members.
  const StreamRestore alone = restore_in_pieces(damaged, 1);
  if (!alone.refused) fail("damage restored", 1);
  check_verified(alone, text, one.entry, 1);
  const StreamRestore together = restore_in_pieces(damaged, threads);
  if (!together.refused) fail("damage restored", threads);
  check_verified(together, text, one.entry, threads);
  if (together.out != alone.out || together.code != alone.code || together.message != alone.message)
    fail("refused otherwise than on one thread", threads);
  return 0;
}
