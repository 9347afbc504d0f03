#include "archive/archive_lister.h"

// ZSTD_getFrameHeader, for a frame's header size, checksum flag and declared content size.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "archive/member_layout.h"

namespace zok::archiving {
namespace {

// What is read at least once more is needed: a block's header is 3 bytes, and most blocks
// are far larger than this, so that a skip would drop most of a larger read.
constexpr std::size_t kReadSize = 256;
constexpr std::size_t kDropSize = std::size_t{64} << 10;
// A claim of more bytes is read a piece at a time, so that what is held grows with what the
// input has, never with what a damaged size says.
constexpr std::size_t kMostRead = std::size_t{1} << 20;

// The input read forward: the next bytes looked at, the ones not needed skipped.
class ForwardInput {
 public:
  ForwardInput(const Reader& read, const Skipper& skip) : read_(read), skip_(skip) {}

  // The next n bytes, or fewer where the input ends first.
  std::string_view peek(std::size_t n) {
    while (held() < n && !ended_) more(n - held());
    return std::string_view(buffer_).substr(at_, std::min(n, held()));
  }
  // Moves n bytes on; false when the input ends first.
  bool skip(std::uint64_t n) {
    const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(n, held()));
    at_ += here;
    offset_ += here;
    n -= here;
    if (n == 0) return true;
    buffer_.clear();
    at_ = 0;
    const std::uint64_t moved = skip_ ? skip_(n) : drop(n);
    offset_ += moved;
    if (moved < n) ended_ = true;
    return moved == n;
  }
  std::uint64_t offset() const { return offset_; }

 private:
  std::size_t held() const { return buffer_.size() - at_; }
  void more(std::size_t wanted) {
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t held = buffer_.size();
    buffer_.resize(held + std::clamp(wanted, kReadSize, kMostRead));
    const std::size_t n = read_(buffer_.data() + held, buffer_.size() - held);
    buffer_.resize(held + n);
    if (n == 0) ended_ = true;
  }
  std::uint64_t drop(std::uint64_t n) {
    std::uint64_t dropped = 0;
    scratch_.resize(kDropSize);
    while (dropped < n) {
      const std::size_t got =
          read_(scratch_.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(n - dropped, kDropSize)));
      if (got == 0) break;
      dropped += got;
    }
    return dropped;
  }

  const Reader& read_;
  const Skipper& skip_;
  std::string buffer_;
  std::string scratch_;  // what is dropped, without a skip
  std::size_t at_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
};

// A zstd or skippable frame walked by its headers: its size and the content size it
// declares, or the error that ZSTD_findFrameCompressedSize gives for the same bytes.
struct FrameWalk {
  std::uint64_t size = 0;
  unsigned long long contentSize = ZSTD_CONTENTSIZE_UNKNOWN;
  ZSTD_ErrorCode error = ZSTD_error_no_error;
};

constexpr std::size_t kBlockHeaderSize = 3;
constexpr unsigned kBlockRle = 1;
constexpr unsigned kBlockReserved = 3;
constexpr std::size_t kChecksumSize = 4;

// The frame's blocks, each skipped after its header; false when the input ends first.
bool skip_blocks(ForwardInput& in, FrameWalk& walk) {
  for (;;) {
    const std::string_view header = in.peek(kBlockHeaderSize);
    if (header.size() < kBlockHeaderSize) return false;
    const auto word = static_cast<std::uint32_t>(get_le(header, 0, 3));
    const unsigned type = (word >> 1) & 3;
    if (type == kBlockReserved) {
      walk.error = ZSTD_error_corruption_detected;
      return true;
    }
    const std::uint64_t content = type == kBlockRle ? 1 : word >> 3;
    if (!in.skip(kBlockHeaderSize + content)) return false;
    if ((word & 1) != 0) return true;
  }
}

FrameWalk walk_frame(ForwardInput& in) {
  FrameWalk walk;
  const std::uint64_t start = in.offset();
  const std::string_view bytes = in.peek(ZSTD_FRAMEHEADERSIZE_MAX);
  ZSTD_frameHeader header;
  const std::size_t needs = ZSTD_getFrameHeader(&header, bytes.data(), bytes.size());
  if (ZSTD_isError(needs)) {
    walk.error = ZSTD_getErrorCode(needs);
    return walk;
  }
  bool whole = needs == 0;
  if (whole && header.frameType == ZSTD_skippableFrame) {
    // Its magic and size, then the size's bytes (zstd leaves headerSize 0 for it).
    whole = in.skip(8 + header.frameContentSize);
  } else if (whole) {
    walk.contentSize = header.frameContentSize;
    whole = in.skip(header.headerSize) && skip_blocks(in, walk) &&
            (walk.error != ZSTD_error_no_error || !header.checksumFlag || in.skip(kChecksumSize));
  }
  if (!whole) walk.error = ZSTD_error_srcSize_wrong;
  walk.size = in.offset() - start;
  return walk;
}

// A payload frame of an archive, walked: its size; refused as the reader in memory refuses it.
std::uint64_t walk_payload_frame(ForwardInput& in) {
  check_payload_frame_start(in.peek(5));
  const FrameWalk walk = walk_frame(in);
  if (walk.error == ZSTD_error_srcSize_wrong)
    throw Refusal("truncated archive (it ends inside a payload frame)",
                  ErrorCode::TruncatedArchive);
  if (walk.error != ZSTD_error_no_error)
    throw Refusal("damaged archive (a payload frame does not hold together)",
                  ErrorCode::DamagedArchive);
  return walk.size;
}

// The run of plain frames at the input's start, as one entry.
ArchiveEntry list_plain_frames(ForwardInput& in) {
  ArchiveEntry entry;
  entry.plain = true;
  std::uint64_t& total = entry.trailer.originalSize;
  while (starts_plain_frame(in.peek(12))) {
    const bool zstd = get_le(in.peek(4), 0, 4) == ZSTD_MAGICNUMBER;
    const FrameWalk walk = walk_frame(in);
    if (walk.error != ZSTD_error_no_error)
      throw Refusal(std::string("truncated or damaged zstd frame (zstd: ") +
                        ZSTD_getErrorString(walk.error) + ")",
                    ErrorCode::DamagedArchive);
    if (!zstd) {
      // a skippable frame holds nothing of the content
    } else if (walk.contentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
      total = kUnknownSize;
    } else if (total != kUnknownSize) {
      total += walk.contentSize;
    }
    entry.archiveSize += walk.size;
  }
  entry.payloadSize = entry.archiveSize;
  return entry;
}

// Layout 1 after its header: payload frames up to the trailer.
void list_layout1(ForwardInput& in, ArchiveEntry& entry) {
  in.skip(kHeaderFrameSize);
  while (!is_trailer(in.peek(4))) {
    const std::string_view rest = in.peek(5);
    if (rest.empty())
      throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
    if (rest.size() < 5)
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    entry.payloadSize += walk_payload_frame(in);
  }
  entry.trailer = parse_trailer(in.peek(kTrailerFrameSize));
  in.skip(kTrailerFrameSize);
  entry.archiveSize = kHeaderFrameSize + entry.payloadSize + kTrailerFrameSize;
}

// Layout 2 after its header: the payload frame, then the trailer with the index.
void list_members(ForwardInput& in, ArchiveEntry& entry) {
  in.skip(kHeaderFrameSize);
  entry.payloadSize = walk_payload_frame(in);
  const std::uint64_t size = trailer_size_after_payload(in.peek(8));
  const std::string_view bytes = in.peek(static_cast<std::size_t>(size));
  if (bytes.size() < size)
    throw Refusal("truncated archive (its trailer is cut short)", ErrorCode::TruncatedArchive);
  const MembersTrailer trailer = parse_members_trailer(bytes, entry.header);
  in.skip(size);
  entry.trailer = ArchiveTrailer{trailer.originalSize, trailer.originalHash, trailer.payloadHash};
  entry.members = trailer.index;
  entry.archiveSize = kHeaderFrameSize + entry.payloadSize + size;
}

// Layout 3 after its header: its one payload frame, within what the header allows.
void list_compact(ForwardInput& in, ArchiveEntry& entry) {
  const CompactHeader fields = parse_compact_header(in.peek(kCompactMostHeaderSize));
  in.skip(fields.frameSize);
  const std::string_view frame = in.peek(ZSTD_FRAMEHEADERSIZE_MAX);
  if (frame.empty())
    throw Refusal("truncated archive (it ends before its payload)", ErrorCode::TruncatedArchive);
  const std::uint64_t most = most_compact_frame(fields, frame);
  entry.trailer = compact_original(fields, frame);
  entry.payloadSize = walk_payload_frame(in);
  if (entry.payloadSize > most)
    throw Refusal("damaged archive (its payload frame outgrows its header)",
                  ErrorCode::DamagedArchive);
  entry.archiveSize = fields.frameSize + entry.payloadSize;
}

ArchiveEntry list_archive_at(ForwardInput& in) {
  const std::string_view start = in.peek(std::max(kCompactMostHeaderSize, kHeaderFrameSize));
  if (!starts_archive(start) && carries_tag(start))
    throw Refusal("damaged archive (its header is not zokz's)", ErrorCode::DamagedArchive);
  if (!starts_archive(start)) throw Refusal("not a zokz archive", ErrorCode::NotArchive);
  ArchiveEntry entry;
  entry.header = parse_header(start);
  if (entry.header.version == kCompactVersion) {
    list_compact(in, entry);
  } else if (entry.header.version == kMembersVersion) {
    list_members(in, entry);
  } else {
    list_layout1(in, entry);
  }
  return entry;
}

}  // namespace

std::vector<ArchiveEntry> list_forward(const Reader& read, const Skipper& skip) {
  ForwardInput in(read, skip);
  std::vector<ArchiveEntry> entries;
  do {
    const std::string_view start = in.peek(12);
    if (starts_plain_frame(start)) {
      entries.push_back(list_plain_frames(in));
    } else if (!entries.empty() && !starts_archive(start) && !carries_tag(start)) {
      refuse_trailing_at(in.offset(), !entries.back().plain);
    } else {
      entries.push_back(list_archive_at(in));
    }
  } while (!in.peek(1).empty());
  return entries;
}

}  // namespace zok::archiving
