// The zokz archive around a payload: a header frame first and, in layouts 1 and 2, a trailer
// frame last, both zstd skippable frames, so that any zstd decoder reads the payload frames
// between them and skips ours. doc/zokz-format.md gives the layouts byte by byte.
#pragma once

#include <zok/zok.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zok::archiving {

// A refusal of an archive: the message says what and why, the code what kind of refusal it
// is (the public library hands both on as zok::Error).
class Refusal : public std::runtime_error {
 public:
  Refusal(const std::string& message, ErrorCode code) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

// The zok switches the payload was encoded with, one bit each.
inline constexpr std::uint8_t kSwitchDictionary = 0x01;
inline constexpr std::uint8_t kSwitchEolCoding = 0x02;
inline constexpr std::uint8_t kSwitchTryShorter = 0x04;

// Bytes 8 to 11 of both frames, after the magic and the content size.
inline constexpr char kTag[4] = {'Z', 'O', 'K', 'Z'};
inline constexpr std::uint32_t kHeaderMagic = 0x184D2A5A;   // skippable frame, nibble A
inline constexpr std::uint32_t kTrailerMagic = 0x184D2A5B;  // skippable frame, nibble B
inline constexpr std::uint8_t kFormatVersion = 1;           // layout 1: one payload
inline constexpr std::uint8_t kMembersVersion = 2;          // layout 2: members in one zstd frame
inline constexpr std::uint8_t kCompactVersion =
    3;  // layout 3: one payload frame, checks in the header
// The member sizes of layout 2 that a reader accepts: 64 KiB to 64 MiB (it holds a few).
inline constexpr std::uint8_t kLeastMemberSizeLog = 16;
inline constexpr std::uint8_t kMostMemberSizeLog = 26;
inline constexpr std::size_t kHeaderContentSize = 20;
inline constexpr std::size_t kTrailerContentSize = 28;
inline constexpr std::size_t kHeaderFrameSize = 8 + kHeaderContentSize;
inline constexpr std::size_t kTrailerFrameSize = 8 + kTrailerContentSize;

struct ArchiveHeader {
  std::uint8_t version = kFormatVersion;
  PayloadKind kind = PayloadKind::Stored;  // layout 1; layout 2 gives each member its own
  std::uint8_t memberSizeLog = 0;          // layout 2: members are at most 2^memberSizeLog bytes
  std::uint8_t switches = 0;               // 0 for a stored payload, and in layout 2
  std::int8_t level = 0;                   // the zstd level the payload was compressed at, for -l
  std::uint64_t dictionary = 0;            // fingerprint of the dictionary, 0 when none was used
};

struct ArchiveTrailer {
  std::uint64_t originalSize = 0;
  std::uint64_t originalHash = 0;  // XXH64 of the original bytes
  std::uint64_t payloadHash = 0;   // XXH64 of the payload frames, as stored
  // False for a stored payload of layout 3, which records no hash of its own: zstd's content
  // checksum is the same XXH64 of the same bytes (originalHash is then 0).
  bool originalHashKept = true;
};

// The little-endian number of count bytes at bytes[at]; and value appended as bytes of them.
std::uint64_t get_le(std::string_view bytes, std::size_t at, int count);
void put_le(std::string& out, std::uint64_t value, int bytes);

std::string header_frame(const ArchiveHeader& header);
std::string trailer_frame(const ArchiveTrailer& trailer);

// Layout 3's header frame: layout 1's fields that apply (the fingerprint only with the
// dictionary switch), a zok payload's original size and hash, and one check over the fields
// and the payload frame, which the frame follows with no trailer. Its fields, parsed:
struct CompactHeader {
  ArchiveHeader header;
  std::size_t frameSize = 0;       // bytes of the header frame, its first 8 included
  std::uint64_t originalSize = 0;  // a zok payload's; a stored payload's frame declares it
  std::uint64_t originalHash = 0;  // a zok payload's XXH64 of the original
  std::uint64_t check = 0;         // XXH64 of the header's fields (from byte 8) and the frame
};
// The most a layout 3 archive holds: the largest member a reader accepts.
inline constexpr std::uint64_t kCompactMostOriginal = std::uint64_t{1} << kMostMemberSizeLog;
// Layout 3's header frame with every field it may have: 16 to 44 bytes.
inline constexpr std::size_t kCompactLeastHeaderSize = 8 + 16;
inline constexpr std::size_t kCompactMostHeaderSize = 8 + 36;
// The header frame for payloadFrame, its check computed (fields.check is not read).
std::string compact_header_frame(const CompactHeader& fields, std::string_view payloadFrame);
// Whether bytes start with a header frame that names layout 3 (at least 13 bytes at hand).
bool starts_compact(std::string_view bytes);
// The bytes of layout 3's header frame at the start of bytes (at least 8 at hand).
std::size_t compact_header_size(std::string_view bytes);
// The header frame at the start of bytes, its fields checked to hold together; throws Refusal
// when it is cut short or does not. Its check covers the frame that follows, and is compared
// by compact_check_matches.
CompactHeader parse_compact_header(std::string_view bytes);
bool compact_check_matches(const CompactHeader& fields, std::string_view headerFrame,
                           std::string_view payloadFrame);

// True when bytes start with the header frame's magic: the start of a zokz archive.
bool starts_archive(std::string_view bytes);
// The header frame at the start of bytes; throws Refusal when it is cut short or damaged (of
// layout 3, the fields that parse_compact_header checks).
ArchiveHeader parse_header(std::string_view bytes);
// The trailer frame at the start of bytes, likewise.
ArchiveTrailer parse_trailer(std::string_view bytes);
bool is_trailer(std::string_view bytes);

// XXH64, seed 0.
std::uint64_t hash64(std::string_view bytes);

// The same over bytes that come in pieces.
class Hash64 {
 public:
  Hash64();
  ~Hash64();
  Hash64(const Hash64&) = delete;
  Hash64& operator=(const Hash64&) = delete;
  void update(std::string_view bytes);
  std::uint64_t digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zok::archiving
