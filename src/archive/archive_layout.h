// The zokz archive around a payload: a header frame first and a trailer frame last, both
// zstd skippable frames, so that any zstd decoder reads the payload frames between them and
// skips ours. doc/zokz-format.md gives the layout byte by byte.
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
};

// The little-endian number of count bytes at bytes[at]; and value appended as bytes of them.
std::uint64_t get_le(std::string_view bytes, std::size_t at, int count);
void put_le(std::string& out, std::uint64_t value, int bytes);

std::string header_frame(const ArchiveHeader& header);
std::string trailer_frame(const ArchiveTrailer& trailer);

// True when bytes start with the header frame's magic: the start of a zokz archive.
bool starts_archive(std::string_view bytes);
// The header frame at the start of bytes; throws Refusal when it is cut short or damaged.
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
