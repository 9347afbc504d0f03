#include "zokz/archive_reader.h"

#include <zok/zok.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace zokz {
namespace {

using DContextPtr = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

std::uint32_t load_u32le(std::string_view bytes) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[3])) << 24;
}

// Bytes 8 to 11 of both frames of zokz: a frame that carries them and is no header where an
// archive starts is a damaged archive, never a frame to skip.
bool carries_tag(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(8, 4) == "ZOKZ";
}

// A frame that zstd reads and zokz did not write: a zstd frame, or a skippable frame of
// another writer.
bool starts_plain_frame(std::string_view bytes) {
  if (bytes.size() < 4 || starts_archive(bytes) || carries_tag(bytes)) return false;
  const std::uint32_t magic = load_u32le(bytes);
  return magic == ZSTD_MAGICNUMBER ||
         (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

// One archive's frames: the header at its start, the payload frames, the trailer.
struct Located {
  ArchiveEntry entry;
  std::string_view payload;
};

// Finds the payload frames of the archive at the start of bytes and checks the frames'
// outsides: each a zstd frame with zstd's content checksum, then the trailer, whose
// payload hash covers every byte of them.
Located locate(std::string_view bytes) {
  if (!starts_archive(bytes) && carries_tag(bytes))
    throw Refusal("damaged archive (its header is not zokz's)");
  if (!starts_archive(bytes)) throw Refusal("not a zokz archive");
  Located found;
  found.entry.header = parse_header(bytes);
  std::size_t at = kHeaderFrameSize;
  while (!is_trailer(bytes.substr(at))) {
    const std::string_view rest = bytes.substr(at);
    if (rest.empty()) throw Refusal("truncated archive (it ends before its trailer)");
    if (rest.size() < 5) throw Refusal("truncated archive (it ends inside a payload frame)");
    if (load_u32le(rest) != ZSTD_MAGICNUMBER)
      throw Refusal("damaged archive (a payload frame is not zstd's)");
    // Bit 2 of the frame header descriptor: the frame ends in its content checksum.
    if ((static_cast<std::uint8_t>(rest[4]) & 0x04) == 0)
      throw Refusal("damaged archive (a payload frame has no checksum)");
    const std::size_t size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
    if (ZSTD_isError(size) && ZSTD_getErrorCode(size) == ZSTD_error_srcSize_wrong)
      throw Refusal("truncated archive (it ends inside a payload frame)");
    if (ZSTD_isError(size))
      throw Refusal("damaged archive (a payload frame does not hold together)");
    at += size;
  }
  found.payload = bytes.substr(kHeaderFrameSize, at - kHeaderFrameSize);
  found.entry.trailer = parse_trailer(bytes.substr(at));
  found.entry.payloadSize = found.payload.size();
  found.entry.archiveSize = at + kTrailerFrameSize;
  if (hash64(found.payload) != found.entry.trailer.payloadHash)
    throw Refusal("damaged archive (its payload fails the trailer's checksum)");
  return found;
}

void check(std::size_t code, const char* what) {
  if (ZSTD_isError(code))
    throw Refusal(std::string(what) + " (zstd: " + ZSTD_getErrorName(code) + ")");
}

// The payload frames decompressed, zstd checking each frame's content checksum. A payload
// larger than the trailer allows (the stored original, or a zok file of it, which is at
// most about twice as long) is damaged: it is refused before it takes the memory it claims.
// Appended to out, which grows a block at a time: only the pages written are touched.
void decompress(std::string_view frames, const RestoreSettings& settings,
                std::uint64_t expectedSize, std::uint64_t largest, std::string& out) {
  constexpr std::size_t kBlock = std::size_t{1} << 22;
  const DContextPtr context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) throw std::bad_alloc();
  check(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, settings.windowLogMax),
        "bad window");
  const std::size_t start = out.size();
  // A size from the trailer is checked afterwards; a damaged one only costs a reservation.
  out.reserve(start + std::min<std::uint64_t>(expectedSize, 64 * frames.size() + kBlock));
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::size_t left = 0;
  while (in.pos < in.size) {
    const std::size_t filled = out.size();
    out.resize(filled + kBlock);
    ZSTD_outBuffer buffer{out.data() + filled, kBlock, 0};
    left = ZSTD_decompressStream(context.get(), &buffer, &in);
    out.resize(filled + buffer.pos);
    check(left, "damaged archive");
    if (out.size() - start > largest)
      throw Refusal("damaged archive (its payload outgrows its trailer)");
  }
  // Frames end where locate() found them end, so zstd has nothing more to give.
  if (left != 0) throw Refusal("truncated archive (a payload frame ends early)");
}

std::uint8_t switches_of_flags(unsigned char flags) {
  return static_cast<std::uint8_t>(((flags & 0x40) != 0 ? kSwitchDictionary : 0) |
                                   ((flags & 0x20) != 0 ? kSwitchEolCoding : 0));
}

// The zok file restored with the dictionary it names; the flags byte must say what the
// header says.
void decode_zok(const std::string& payload, const ArchiveHeader& header,
                const DictionarySource& dictionary, std::string& out) {
  if (payload.size() < 4 || payload.compare(0, 3, "ZOK") != 0 ||
      switches_of_flags(static_cast<unsigned char>(payload[3])) !=
          (header.switches & (kSwitchDictionary | kSwitchEolCoding)))
    throw Refusal("damaged archive (its payload is not the zok file its header describes)");
  zok::DecodeOptions options;
  if (header.switches & kSwitchDictionary) options.dictionary = &dictionary();
  try {
    zok::decode(payload, out, options);
  } catch (const zok::Error& e) {
    throw Refusal(std::string("damaged archive (zok: ") + e.what() + ")");
  }
}

void refuse_other_dictionary(const ArchiveHeader& header, const DictionarySource& dictionary) {
  if ((header.switches & kSwitchDictionary) == 0) return;
  const std::uint64_t ours = dictionary().fingerprint();
  if (ours != header.dictionary) {
    throw Refusal("made with dictionary " + hex64(header.dictionary) +
                  ", but the dictionary found is " + hex64(ours) +
                  "; give the right one with --dict DIR or ZOK_DICT_DIR");
  }
}

// A plain zstd frame, as zstd itself restores it (its checksum, when it has one, is all there
// is to check); a skippable frame gives nothing. Returns the frame's size.
std::size_t restore_plain_frame(std::string_view bytes, const RestoreSettings& settings,
                                std::string& out) {
  const std::size_t size = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
  check(size, "truncated or damaged zstd frame");
  if (load_u32le(bytes) == ZSTD_MAGICNUMBER)
    decompress(bytes.substr(0, size), settings, 0, std::numeric_limits<std::uint64_t>::max(), out);
  return size;
}

}  // namespace

std::vector<ArchiveEntry> list_archives(std::string_view bytes) {
  std::vector<ArchiveEntry> entries;
  do {
    entries.push_back(locate(bytes).entry);
    bytes.remove_prefix(entries.back().archiveSize);
  } while (!bytes.empty());
  return entries;
}

void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, std::string& out) {
  do {
    if (starts_plain_frame(bytes)) {
      bytes.remove_prefix(restore_plain_frame(bytes, settings, out));
      continue;
    }
    const Located archive = locate(bytes);
    const ArchiveHeader& header = archive.entry.header;
    const ArchiveTrailer& trailer = archive.entry.trailer;
    // Before anything is decoded: a wrong dictionary gives wrong text that looks right.
    refuse_other_dictionary(header, dictionary);
    const std::uint64_t largest = header.kind == PayloadKind::Stored
                                      ? trailer.originalSize
                                      : 4 * trailer.originalSize + (1 << 20);
    // Restored in place at the end of out, and taken back when a check fails.
    const std::size_t start = out.size();
    try {
      if (header.kind == PayloadKind::Zok) {
        std::string payload;
        decompress(archive.payload, settings, trailer.originalSize, largest, payload);
        decode_zok(payload, header, dictionary, out);
      } else {
        decompress(archive.payload, settings, trailer.originalSize, largest, out);
      }
      const std::string_view restored = std::string_view(out).substr(start);
      if (restored.size() != trailer.originalSize || hash64(restored) != trailer.originalHash)
        throw Refusal("checksum mismatch: the restored bytes are not the original's");
    } catch (...) {
      out.resize(start);
      throw;
    }
    bytes.remove_prefix(archive.entry.archiveSize);
  } while (!bytes.empty());
}

}  // namespace zokz
