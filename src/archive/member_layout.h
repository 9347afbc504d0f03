// Layout 2 of the archive: the member heads inside the payload frame, the trailer frame
// with their index, and where an input is cut into members. doc/zokz-format.md gives the
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"

namespace zok::archiving {

// The members zokz writes: at most 4 MiB of the original each.
inline constexpr std::uint8_t kMemberSizeLog = 22;
inline constexpr std::size_t kMemberSize = std::size_t{1} << kMemberSizeLog;
inline constexpr std::size_t kMemberHeadSize = 20;
// The trailer frame but its index: the frame's start, sizes, hashes, count and check.
inline constexpr std::size_t kMembersTrailerFixedSize = 8 + 36;

struct MemberHead {
  PayloadKind kind = PayloadKind::Stored;
  std::uint8_t switches = 0;  // 0 for a stored member
  std::uint32_t payloadSize = 0;
  std::uint32_t originalSize = 0;
  std::uint64_t originalHash = 0;  // XXH64 of the member's original bytes
  bool operator==(const MemberHead&) const = default;
};

void append_member_head(std::string& out, const MemberHead& head);
// The head at the start of bytes (kMemberHeadSize of them), with the bounds the header of
// its archive sets; throws Refusal when it does not hold together.
MemberHead parse_member_head(std::string_view bytes, const ArchiveHeader& header);

// What the trailer frame of layout 2 holds.
struct MembersTrailer {
  std::uint64_t originalSize = 0;
  std::uint64_t originalHash = 0;  // XXH64 of the whole original
  std::uint64_t payloadHash = 0;   // XXH64 of the payload frame, as stored
  std::vector<MemberHead> index;
};

std::string members_trailer_frame(const MembersTrailer& trailer);
// The bytes of the trailer frame that starts bytes (at least 8 of them), its own 8 included.
std::uint64_t members_trailer_size(std::string_view bytes);
// The size of the trailer frame that must follow a payload frame, from start (the next bytes,
// up to 8 of them); throws Refusal where the input ends, where anything but a trailer follows,
// or where the trailer is cut short before its size.
std::uint64_t trailer_size_after_payload(std::string_view start);
// The trailer frame that is bytes, whole; throws Refusal when it is damaged.
MembersTrailer parse_members_trailer(std::string_view bytes, const ArchiveHeader& header);

// The length of the member that starts bytes, of which more than memberSize are at hand:
// after the last line feed in the second half of the first memberSize, or memberSize where
// that half has none.
std::size_t member_cut(std::string_view bytes, std::size_t memberSize = kMemberSize);
// The header's member size for members of at most memberSize bytes: the smallest power of
// two that a reader accepts and that holds them.
std::uint8_t member_size_log(std::size_t memberSize);

}  // namespace zok::archiving
