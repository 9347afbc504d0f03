#include "archive/archive_reader.h"

#include <zok/zok.h>
// ZSTD_getFrameHeader, for the window a frame declares.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>

#include "archive/member_decoder.h"
#include "archive/spool.h"
#include "common/hex_text.h"
#include "container/container.h"

namespace zok::archiving {

void FreeDecompressionContext::operator()(ZSTD_DCtx* context) const {
  ZSTD_freeDCtx(context);
}

DecompressionContext limited_decompression_context(const RestoreSettings& settings) {
  DecompressionContext context(ZSTD_createDCtx());
  if (!context) throw std::bad_alloc();
  limit_window(context.get(), settings.windowLogMax);
  return context;
}

void limit_window(ZSTD_DCtx* context, int windowLogMax) {
  const std::size_t set = ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, windowLogMax);
  if (ZSTD_isError(set))
    throw Refusal(std::string("bad window (zstd: ") + ZSTD_getErrorName(set) + ")",
                  ErrorCode::CompressorFailed);
}

bool carries_tag(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(8, 4) == std::string_view(kTag, sizeof kTag);
}

void check_payload_frame_start(std::string_view bytes) {
  if (bytes.size() < 5)
    throw Refusal("truncated archive (it ends inside a payload frame)",
                  ErrorCode::TruncatedArchive);
  if (get_le(bytes, 0, 4) != ZSTD_MAGICNUMBER)
    throw Refusal("damaged archive (a payload frame is not zstd's)", ErrorCode::DamagedArchive);
  // Bit 2 of the frame header descriptor: the frame ends in its content checksum.
  if ((static_cast<std::uint8_t>(bytes[4]) & 0x04) == 0)
    throw Refusal("damaged archive (a payload frame has no checksum)", ErrorCode::DamagedArchive);
}

bool is_zok_file_with(std::string_view payload, std::uint8_t switches) {
  if (payload.size() < 4 ||
      payload.compare(0, sizeof core::kMagic, core::kMagic, sizeof core::kMagic) != 0)
    return false;
  const auto flags = static_cast<unsigned char>(payload[3]);
  const auto named =
      static_cast<std::uint8_t>(((flags & core::kFlagDictionary) != 0 ? kSwitchDictionary : 0) |
                                ((flags & core::kFlagEol) != 0 ? kSwitchEolCoding : 0));
  return named == (switches & (kSwitchDictionary | kSwitchEolCoding));
}

bool starts_plain_frame(std::string_view bytes) {
  if (bytes.size() < 4 || starts_archive(bytes) || carries_tag(bytes)) return false;
  const std::uint32_t magic = get_le(bytes, 0, 4);
  return magic == ZSTD_MAGICNUMBER ||
         (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

namespace {

// One archive's frames: the header at its start, the payload frames, the trailer.
struct Located {
  ArchiveEntry entry;
  std::string_view payload;
};

// The size of the payload frame that starts rest: a zstd frame with its checksum, whole.
std::size_t payload_frame_size(std::string_view rest) {
  check_payload_frame_start(rest);
  const std::size_t size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
  if (ZSTD_isError(size) && ZSTD_getErrorCode(size) == ZSTD_error_srcSize_wrong)
    throw Refusal("truncated archive (it ends inside a payload frame)",
                  ErrorCode::TruncatedArchive);
  if (ZSTD_isError(size))
    throw Refusal("damaged archive (a payload frame does not hold together)",
                  ErrorCode::DamagedArchive);
  return size;
}

// Layout 2 in memory: its one payload frame and the trailer with the index, checked as
// locate() checks layout 1.
Located locate_members(std::string_view bytes, Located& found) {
  const std::string_view rest = bytes.substr(kHeaderFrameSize);
  const std::size_t size = payload_frame_size(rest);
  found.payload = rest.substr(0, size);
  const std::string_view tail = rest.substr(size);
  if (tail.empty())
    throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
  if (!is_trailer(tail))
    throw Refusal("damaged archive (its payload is more than one frame)",
                  ErrorCode::DamagedArchive);
  if (tail.size() < 8 || members_trailer_size(tail) > tail.size())
    throw Refusal("truncated archive (its trailer is cut short)", ErrorCode::TruncatedArchive);
  const MembersTrailer trailer =
      parse_members_trailer(tail.substr(0, members_trailer_size(tail)), found.entry.header);
  found.entry.trailer =
      ArchiveTrailer{trailer.originalSize, trailer.originalHash, trailer.payloadHash};
  found.entry.members = trailer.index;
  found.entry.payloadSize = size;
  found.entry.archiveSize = kHeaderFrameSize + size + members_trailer_size(tail);
  if (hash64(found.payload) != trailer.payloadHash)
    throw Refusal("damaged archive (its payload fails the trailer's checksum)",
                  ErrorCode::DamagedArchive);
  return found;
}

// Layout 3 in memory: its one payload frame after the header, checked by the header's check.
Located locate_compact(std::string_view bytes, Located& found) {
  const CompactHeader fields = parse_compact_header(bytes);
  const std::string_view rest = bytes.substr(fields.frameSize);
  if (rest.empty())
    throw Refusal("truncated archive (it ends before its payload)", ErrorCode::TruncatedArchive);
  const std::uint64_t most = most_compact_frame(fields, rest);
  const std::size_t size = payload_frame_size(rest);
  if (size > most)
    throw Refusal("damaged archive (its payload frame outgrows its header)",
                  ErrorCode::DamagedArchive);
  found.payload = rest.substr(0, size);
  if (!compact_check_matches(fields, bytes, found.payload))
    throw Refusal("damaged archive (it fails its header's check)", ErrorCode::DamagedArchive);
  found.entry.trailer = compact_original(fields, found.payload);
  found.entry.payloadSize = size;
  found.entry.archiveSize = fields.frameSize + size;
  return found;
}

// Finds the payload frames of the archive at the start of bytes and checks the frames'
// outsides: each a zstd frame with zstd's content checksum, then the trailer, whose
// payload hash covers every byte of them.
Located locate(std::string_view bytes) {
  if (!starts_archive(bytes) && carries_tag(bytes))
    throw Refusal("damaged archive (its header is not zokz's)", ErrorCode::DamagedArchive);
  if (!starts_archive(bytes)) throw Refusal("not a zokz archive", ErrorCode::NotArchive);
  Located found;
  found.entry.header = parse_header(bytes);
  if (found.entry.header.version == kMembersVersion) return locate_members(bytes, found);
  if (found.entry.header.version == kCompactVersion) return locate_compact(bytes, found);
  std::size_t at = kHeaderFrameSize;
  while (!is_trailer(bytes.substr(at))) {
    const std::string_view rest = bytes.substr(at);
    if (rest.empty())
      throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
    if (rest.size() < 5)
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    at += payload_frame_size(rest);
  }
  found.payload = bytes.substr(kHeaderFrameSize, at - kHeaderFrameSize);
  found.entry.trailer = parse_trailer(bytes.substr(at));
  found.entry.payloadSize = found.payload.size();
  found.entry.archiveSize = at + kTrailerFrameSize;
  if (hash64(found.payload) != found.entry.trailer.payloadHash)
    throw Refusal("damaged archive (its payload fails the trailer's checksum)",
                  ErrorCode::DamagedArchive);
  return found;
}

// zstd's own hint for a frame whose window is over the limit: the --long and --memory that
// allow it.
[[noreturn]] void refuse_window(std::uint64_t window, const RestoreSettings& settings) {
  int log = 0;
  while (log < 64 && (std::uint64_t{1} << log) < window) ++log;
  const std::string sizes =
      std::to_string(window) + " > " + std::to_string(std::uint64_t{1} << settings.windowLogMax);
  if (log > ZSTD_WINDOWLOG_MAX)
    throw Refusal("window size larger than maximum: " + sizes +
                      "; zstd allows at most --long=" + std::to_string(ZSTD_WINDOWLOG_MAX),
                  ErrorCode::WindowTooLarge);
  const std::uint64_t megabytes = (window >> 20) + ((window & ((1u << 20) - 1)) != 0 ? 1 : 0);
  throw Refusal("window size larger than maximum: " + sizes + "; use --long=" +
                    std::to_string(log) + " or --memory=" + std::to_string(megabytes) + "MB",
                ErrorCode::WindowTooLarge);
}

// Every zstd frame of frames (whole frames, one after another) within the window limit.
void check_windows(std::string_view frames, const RestoreSettings& settings) {
  while (!frames.empty()) {
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, frames.data(), frames.size()) != 0) return;
    check_window(frames, settings);
    const std::size_t size = ZSTD_findFrameCompressedSize(frames.data(), frames.size());
    if (ZSTD_isError(size)) return;  // the decompression says what is wrong
    frames.remove_prefix(size);
  }
}

[[noreturn]] void refuse_trailing(std::string_view all, std::string_view rest, bool afterArchive) {
  refuse_trailing_at(all.size() - rest.size(), afterArchive);
}

void check(std::size_t code, const char* what, ErrorCode refusal) {
  if (ZSTD_isError(code))
    throw Refusal(std::string(what) + " (zstd: " + ZSTD_getErrorName(code) + ")", refusal);
}

// The payload frames decompressed, zstd checking each frame's content checksum, handed to
// write a block at a time. A payload larger than the trailer allows (the stored original,
// or a zok file of it, which is at most about twice as long) is damaged: it is refused
// before it takes the memory it claims.
void decompress(std::string_view frames, const RestoreSettings& settings, std::uint64_t largest,
                const Writer& write, RestoreTools& tools) {
  check_windows(frames, settings);
  ZSTD_DCtx* const context = tools.context(settings.windowLogMax);
  tools.block.resize(0);
  char* const block = tools.block.room(std::size_t{1} << 20);
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::uint64_t total = 0;
  std::size_t left = 0;
  while (in.pos < in.size) {
    ZSTD_outBuffer buffer{block, tools.block.capacity(), 0};
    left = ZSTD_decompressStream(context, &buffer, &in);
    check(left, "damaged archive", ErrorCode::DamagedArchive);
    total += buffer.pos;
    if (total > largest)
      throw Refusal("damaged archive (its payload outgrows its trailer)",
                    ErrorCode::DamagedArchive);
    write(std::string_view(block, buffer.pos));
  }
  // Frames end where locate() found them end, so zstd has nothing more to give.
  if (left != 0)
    throw Refusal("truncated archive (a payload frame ends early)", ErrorCode::TruncatedArchive);
}

// A stream buffer that hands what is written to a Writer. The ostream over it would take
// the writer's exception for a failed write of its own: it is kept, for the caller to
// rethrow as it was.
class WriterStreamBuffer : public std::streambuf {
 public:
  explicit WriterStreamBuffer(const Writer& write) : write_(write) {}
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    return hand_on(data, size) ? size : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return hand_on(&byte, 1) ? c : traits_type::eof();
  }

 private:
  bool hand_on(const char* data, std::streamsize size) {
    if (failure_) return false;
    try {
      write_(std::string_view(data, static_cast<std::size_t>(size)));
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }
  const Writer& write_;
  std::exception_ptr failure_;
};

// The original size and checksum of what passes to the caller's writer.
class CheckedWriter {
 public:
  explicit CheckedWriter(const Writer& write) : write_(write) {}
  void operator()(std::string_view bytes) {
    hash_.update(bytes);
    size_ += bytes.size();
    write_(bytes);
  }
  bool matches(const ArchiveTrailer& trailer) const {
    return size_ == trailer.originalSize &&
           (!trailer.originalHashKept || hash_.digest() == trailer.originalHash);
  }

 private:
  const Writer& write_;
  Hash64 hash_;
  std::uint64_t size_ = 0;
};

}  // namespace

void decode_zok(std::istream& payload, std::string_view start, const ArchiveHeader& header,
                const DictionarySource& dictionary, const Writer& write) {
  if (!is_zok_file_with(start, header.switches))
    throw Refusal("damaged archive (its payload is not the zok file its header describes)",
                  ErrorCode::DamagedArchive);
  zok::DecodeOptions options;
  if (header.switches & kSwitchDictionary) options.dictionary = &dictionary();
  WriterStreamBuffer out(write);
  try {
    std::ostream output(&out);
    zok::decode(payload, output, options);
  } catch (const zok::Error& e) {
    // A failure of the caller's writer is its own, not damage.
    out.rethrow_failure();
    throw Refusal(std::string("damaged archive (zok: ") + e.what() + ")",
                  ErrorCode::DamagedArchive);
  }
  out.rethrow_failure();
}

namespace {

// The zok file held whole in payload, decoded into the tools' buffer and handed to write
// whole; the flags byte must say what the header says.
void decode_held_zok(std::string_view payload, const ArchiveHeader& header,
                     const DictionarySource& dictionary, const Writer& write, RestoreTools& tools) {
  if (!is_zok_file_with(payload, header.switches))
    throw Refusal("damaged archive (its payload is not the zok file its header describes)",
                  ErrorCode::DamagedArchive);
  const zok::Dictionary* words =
      (header.switches & kSwitchDictionary) != 0 ? &dictionary() : nullptr;
  tools.decoder.decode(payload, words, tools.restored);
  write(tools.restored.view());
}

// A plain zstd frame, as zstd itself restores it (its checksum, when it has one, is all there
// is to check); a skippable frame gives nothing. Returns the frame's size.
std::size_t restore_plain_frame(std::string_view bytes, const RestoreSettings& settings,
                                const Writer& write, RestoreTools& tools) {
  const std::size_t size = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
  check(size, "truncated or damaged zstd frame", ErrorCode::DamagedArchive);
  if (get_le(bytes, 0, 4) == ZSTD_MAGICNUMBER)
    decompress(bytes.substr(0, size), settings, std::numeric_limits<std::uint64_t>::max(), write,
               tools);
  return size;
}

}  // namespace

const zok::Dictionary* refuse_other_dictionary(const ArchiveHeader& header,
                                               const DictionarySource& dictionary) {
  // Layout 2's header names the dictionary of its members, the others' that of their payload.
  if ((header.switches & kSwitchDictionary) == 0 && header.version != kMembersVersion)
    return nullptr;
  const zok::Dictionary& found = dictionary();
  if (found.fingerprint() != header.dictionary) {
    throw Refusal("made with dictionary " + core::hex64(header.dictionary) +
                      ", but the dictionary found is " + core::hex64(found.fingerprint()),
                  ErrorCode::WrongDictionary);
  }
  return &found;
}

// The run of plain frames at the start of bytes, as one entry.
ArchiveEntry plain_frames(std::string_view bytes) {
  ArchiveEntry entry;
  entry.plain = true;
  while (starts_plain_frame(bytes.substr(entry.archiveSize))) {
    const std::string_view frame = bytes.substr(entry.archiveSize);
    const std::size_t size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    check(size, "truncated or damaged zstd frame", ErrorCode::DamagedArchive);
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), size);
    std::uint64_t& total = entry.trailer.originalSize;
    if (get_le(frame, 0, 4) != ZSTD_MAGICNUMBER) {
      // a skippable frame holds nothing of the content
    } else if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
      total = kUnknownSize;
    } else if (total != kUnknownSize) {
      total += declared;
    }
    entry.archiveSize += size;
  }
  entry.payloadSize = entry.archiveSize;
  return entry;
}

std::uint64_t most_compact_frame(const CompactHeader& fields, std::string_view frame) {
  check_payload_frame_start(frame);
  std::uint64_t payload = 4 * fields.originalSize + (1 << 20);  // a zok file's, at most
  if (fields.header.kind == PayloadKind::Stored) {
    ZSTD_frameHeader header;
    const std::size_t needs = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
    if (needs > 0 && !ZSTD_isError(needs))
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    if (ZSTD_isError(needs))
      throw Refusal("damaged archive (a payload frame does not hold together)",
                    ErrorCode::DamagedArchive);
    if (header.frameContentSize > kCompactMostOriginal)
      throw Refusal("damaged archive (its stored payload's frame declares no size it may have)",
                    ErrorCode::DamagedArchive);
    payload = header.frameContentSize;
  }
  return ZSTD_compressBound(payload);
}

ArchiveTrailer compact_original(const CompactHeader& fields, std::string_view frame) {
  if (fields.header.kind == PayloadKind::Zok)
    return ArchiveTrailer{fields.originalSize, fields.originalHash, 0, true};
  return ArchiveTrailer{ZSTD_getFrameContentSize(frame.data(), frame.size()), 0, 0, false};
}

void check_window(std::string_view frame, const RestoreSettings& settings) {
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, frame.data(), frame.size()) != 0) return;
  if (header.frameType == ZSTD_frame &&
      header.windowSize > (std::uint64_t{1} << settings.windowLogMax))
    refuse_window(header.windowSize, settings);
}

void refuse_trailing_at(std::uint64_t offset, bool afterArchive) {
  const std::string at = std::to_string(offset);
  if (afterArchive)
    throw Refusal("archive followed by unknown data (at byte " + at + ")",
                  ErrorCode::DamagedArchive);
  throw Refusal("zstd frames followed by unknown data (at byte " + at + ")",
                ErrorCode::DamagedArchive);
}

std::vector<ArchiveEntry> list_archives(std::string_view bytes) {
  std::vector<ArchiveEntry> entries;
  const std::string_view all = bytes;
  do {
    if (starts_plain_frame(bytes)) {
      entries.push_back(plain_frames(bytes));
    } else if (!entries.empty() && !starts_archive(bytes) && !carries_tag(bytes)) {
      refuse_trailing(all, bytes, !entries.back().plain);
    } else {
      entries.push_back(locate(bytes).entry);
    }
    bytes.remove_prefix(entries.back().archiveSize);
  } while (!bytes.empty());
  return entries;
}

void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, const Writer& write, RestoreTools* kept) {
  std::optional<RestoreTools> own;
  RestoreTools& tools = kept != nullptr ? *kept : own.emplace();
  const std::string_view all = bytes;
  bool afterArchive = false;
  do {
    if (starts_plain_frame(bytes)) {
      bytes.remove_prefix(restore_plain_frame(bytes, settings, write, tools));
      afterArchive = false;
      continue;
    }
    if (bytes.size() != all.size() && !starts_archive(bytes) && !carries_tag(bytes))
      refuse_trailing(all, bytes, afterArchive);
    afterArchive = true;
    const Located archive = locate(bytes);
    const ArchiveHeader& header = archive.entry.header;
    const ArchiveTrailer& trailer = archive.entry.trailer;
    // Before anything is decoded: a wrong dictionary gives wrong text that looks right.
    refuse_other_dictionary(header, dictionary);
    CheckedWriter checked(write);
    const Writer restored = std::ref(checked);
    if (header.kind == PayloadKind::Zok) {
      // The decoder reads the end of the zok file first: it is held whole.
      std::string payload;
      payload.reserve(std::min<std::uint64_t>(trailer.originalSize, 64 * archive.payload.size()));
      decompress(
          archive.payload, settings, 4 * trailer.originalSize + (1 << 20),
          [&](std::string_view part) { payload.append(part); }, tools);
      decode_held_zok(payload, header, dictionary, restored, tools);
    } else {
      decompress(archive.payload, settings, trailer.originalSize, restored, tools);
    }
    if (!checked.matches(trailer))
      throw Refusal("checksum mismatch: the restored bytes are not the original's",
                    ErrorCode::ChecksumMismatch);
    bytes.remove_prefix(archive.entry.archiveSize);
  } while (!bytes.empty());
}

void restore_archives(std::string_view bytes, const DictionarySource& dictionary,
                      const RestoreSettings& settings, std::string& out, RestoreTools* tools) {
  const std::size_t before = out.size();
  const Writer append = [&](std::string_view part) { out.append(part); };
  try {
    restore_archives(bytes, dictionary, settings, append, tools);
  } catch (const Refusal&) {
    out.resize(before);
    throw;
  }
}

}  // namespace zok::archiving
