#include "archive/member_layout.h"

#include <cstring>

namespace zok::archiving {
namespace {

// Damage to a head that claims a size the member cannot have must not become an allocation
// of that size: a zok file is at most four times its original, and 1 MiB.
bool holds_together(const MemberHead& head, const ArchiveHeader& header) {
  const std::uint64_t largest = std::uint64_t{1} << header.memberSizeLog;
  if (head.originalSize == 0 || head.originalSize > largest) return false;
  if (head.kind == PayloadKind::Stored)
    return head.switches == 0 && head.payloadSize == head.originalSize;
  if (head.kind != PayloadKind::Zok || head.switches > 7) return false;
  if ((head.switches & kSwitchDictionary) != 0 && header.dictionary == 0) return false;
  return head.payloadSize <= 4 * std::uint64_t{head.originalSize} + (1 << 20);
}

std::uint32_t trailer_check(std::string_view frame) {
  return static_cast<std::uint32_t>(hash64(frame.substr(8, frame.size() - 12)));
}

}  // namespace

void append_member_head(std::string& out, const MemberHead& head) {
  out.push_back(static_cast<char>(head.kind));
  out.push_back(static_cast<char>(head.switches));
  put_le(out, 0, 2);
  put_le(out, head.payloadSize, 4);
  put_le(out, head.originalSize, 4);
  put_le(out, head.originalHash, 8);
}

MemberHead parse_member_head(std::string_view bytes, const ArchiveHeader& header) {
  MemberHead head;
  head.kind = static_cast<PayloadKind>(static_cast<std::uint8_t>(bytes[0]));
  head.switches = static_cast<std::uint8_t>(bytes[1]);
  head.payloadSize = static_cast<std::uint32_t>(get_le(bytes, 4, 4));
  head.originalSize = static_cast<std::uint32_t>(get_le(bytes, 8, 4));
  head.originalHash = get_le(bytes, 12, 8);
  if (get_le(bytes, 2, 2) != 0 || !holds_together(head, header))
    throw Refusal("damaged archive (a member's head does not hold together)",
                  ErrorCode::DamagedArchive);
  return head;
}

std::string members_trailer_frame(const MembersTrailer& trailer) {
  std::string out;
  put_le(out, kTrailerMagic, 4);
  put_le(out, kMembersTrailerFixedSize - 8 + kMemberHeadSize * trailer.index.size(), 4);
  out += "ZOKZ";
  put_le(out, trailer.originalSize, 8);
  put_le(out, trailer.originalHash, 8);
  put_le(out, trailer.payloadHash, 8);
  put_le(out, trailer.index.size(), 4);
  for (const MemberHead& head : trailer.index) append_member_head(out, head);
  out.append(4, '\0');
  const std::uint32_t check = trailer_check(out);
  out.resize(out.size() - 4);
  put_le(out, check, 4);
  return out;
}

std::uint64_t members_trailer_size(std::string_view bytes) {
  return 8 + get_le(bytes, 4, 4);
}

std::uint64_t trailer_size_after_payload(std::string_view start) {
  if (start.empty())
    throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
  if (!is_trailer(start))
    throw Refusal("damaged archive (its payload is more than one frame)",
                  ErrorCode::DamagedArchive);
  if (start.size() < 8)
    throw Refusal("truncated archive (its trailer is cut short)", ErrorCode::TruncatedArchive);
  return members_trailer_size(start);
}

MembersTrailer parse_members_trailer(std::string_view bytes, const ArchiveHeader& header) {
  if (bytes.size() < kMembersTrailerFixedSize || get_le(bytes, 0, 4) != kTrailerMagic ||
      members_trailer_size(bytes) != bytes.size() || bytes.substr(8, 4) != "ZOKZ" ||
      (bytes.size() - kMembersTrailerFixedSize) % kMemberHeadSize != 0)
    throw Refusal("damaged archive (its trailer is not zokz's)", ErrorCode::DamagedArchive);
  if (get_le(bytes, bytes.size() - 4, 4) != trailer_check(bytes))
    throw Refusal("damaged archive (its trailer fails its check)", ErrorCode::DamagedArchive);
  MembersTrailer trailer;
  trailer.originalSize = get_le(bytes, 12, 8);
  trailer.originalHash = get_le(bytes, 20, 8);
  trailer.payloadHash = get_le(bytes, 28, 8);
  const std::uint64_t count = get_le(bytes, 36, 4);
  if (count != (bytes.size() - kMembersTrailerFixedSize) / kMemberHeadSize || count < 2)
    throw Refusal("damaged archive (its trailer does not hold together)",
                  ErrorCode::DamagedArchive);
  for (std::size_t i = 0; i < count; ++i)
    trailer.index.push_back(parse_member_head(bytes.substr(40 + kMemberHeadSize * i), header));
  return trailer;
}

std::size_t member_cut(std::string_view bytes, std::size_t memberSize) {
  const std::size_t first = memberSize / 2;
  const std::string_view half = bytes.substr(first, memberSize - first);
  const std::size_t lineEnd = half.rfind('\n');
  return lineEnd == std::string_view::npos ? memberSize : first + lineEnd + 1;
}

std::uint8_t member_size_log(std::size_t memberSize) {
  std::uint8_t log = kLeastMemberSizeLog;
  while ((std::size_t{1} << log) < memberSize) ++log;
  return log;
}

}  // namespace zok::archiving
