#include "archive/archive_layout.h"

#include <cstdio>

// Inlined, xxhash needs no library at run time; g++ 12 misreads the bounds of its small
// updates once inlined.
#define XXH_INLINE_ALL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <xxhash.h>
#pragma GCC diagnostic pop

namespace zok::archiving {
namespace {

std::string frame_start(std::uint32_t magic, std::size_t contentSize) {
  std::string out;
  put_le(out, magic, 4);
  put_le(out, contentSize, 4);
  out.append(kTag, sizeof kTag);
  return out;
}

[[noreturn]] void refuse_cut_short(const char* what) {
  throw Refusal(std::string("truncated archive (its ") + what + " is cut short)",
                ErrorCode::TruncatedArchive);
}

// The frame's magic, size and tag, or a refusal saying which frame is damaged.
void check_frame_start(std::string_view bytes, std::uint32_t magic, std::size_t contentSize,
                       const char* what) {
  if (bytes.size() < 8 + contentSize) refuse_cut_short(what);
  if (get_le(bytes, 0, 4) != magic || get_le(bytes, 4, 4) != contentSize ||
      bytes.substr(8, 4) != std::string_view(kTag, sizeof kTag))
    throw Refusal(std::string("damaged archive (its ") + what + " is not zokz's)",
                  ErrorCode::DamagedArchive);
}

// The header's own check: the low 32 bits of XXH64 over the content before it.
std::uint32_t header_check(std::string_view content) {
  return static_cast<std::uint32_t>(hash64(content.substr(0, kHeaderContentSize - 4)));
}

bool member_size_log_allowed(std::uint8_t log) {
  return log >= kLeastMemberSizeLog && log <= kMostMemberSizeLog;
}

// Layout 3's header: tag, the four bytes of version, kind, switches and level, and the check,
// before any of the fields that only some payloads have.
constexpr std::size_t kCompactLeastContent = kCompactLeastHeaderSize - 8;
constexpr std::size_t kFingerprintSize = 8;
constexpr std::size_t kOriginalHashSize = 8;
constexpr std::size_t kMostSizeBytes = 4;  // 7 bits a byte hold kCompactMostOriginal
constexpr std::size_t kCheckSize = 8;

// The original size as 7 bits a byte, the lowest first, each byte but the last with its high
// bit set: a few kilobytes take two bytes.
void put_size(std::string& out, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>(0x80 | (value & 0x7F)));
  out.push_back(static_cast<char>(value));
}

// The size that is exactly bytes, written as put_size writes it (so no other spelling of the
// same number), or nothing.
std::optional<std::uint64_t> get_size(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMostSizeBytes) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    if (((byte & 0x80) == 0) != last || (last && byte == 0 && i > 0)) return std::nullopt;
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
  }
  return value;
}

[[noreturn]] void refuse_loose_header() {
  throw Refusal("damaged archive (its header does not hold together)", ErrorCode::DamagedArchive);
}

// Layout 1's rules for the kind and switches, which layout 3 keeps; a kind it does not know is
// a newer zokz's.
PayloadKind payload_kind(std::uint8_t kind, std::uint8_t switches, bool hasFingerprint) {
  if (kind != static_cast<std::uint8_t>(PayloadKind::Zok) &&
      kind != static_cast<std::uint8_t>(PayloadKind::Stored))
    throw Refusal("archive of a newer zokz version (payload kind " + std::to_string(kind) + ")",
                  ErrorCode::NewerVersion);
  const auto payload = static_cast<PayloadKind>(kind);
  const bool usesDictionary = (switches & kSwitchDictionary) != 0;
  if (switches > 7 || (payload == PayloadKind::Stored && switches != 0) ||
      usesDictionary != hasFingerprint)
    refuse_loose_header();
  return payload;
}

}  // namespace

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t get_le(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::uint64_t hash64(std::string_view bytes) {
  return XXH64(bytes.data(), bytes.size(), 0);
}

struct Hash64::State {
  XXH64_state_t xxh;
};

Hash64::Hash64() : state_(std::make_unique<State>()) {
  XXH64_reset(&state_->xxh, 0);
}

Hash64::~Hash64() = default;

void Hash64::update(std::string_view bytes) {
  XXH64_update(&state_->xxh, bytes.data(), bytes.size());
}

std::uint64_t Hash64::digest() const {
  return XXH64_digest(&state_->xxh);
}

std::string header_frame(const ArchiveHeader& header) {
  std::string out = frame_start(kHeaderMagic, kHeaderContentSize);
  out.push_back(static_cast<char>(header.version));
  out.push_back(static_cast<char>(header.version == kFormatVersion
                                      ? static_cast<std::uint8_t>(header.kind)
                                      : header.memberSizeLog));
  out.push_back(static_cast<char>(header.switches));
  out.push_back(static_cast<char>(header.level));
  put_le(out, header.dictionary, 8);
  put_le(out, header_check(std::string_view(out).substr(8)), 4);
  return out;
}

std::string trailer_frame(const ArchiveTrailer& trailer) {
  std::string out = frame_start(kTrailerMagic, kTrailerContentSize);
  put_le(out, trailer.originalSize, 8);
  put_le(out, trailer.originalHash, 8);
  put_le(out, trailer.payloadHash, 8);
  return out;
}

std::string compact_header_frame(const CompactHeader& fields, std::string_view payloadFrame) {
  const ArchiveHeader& header = fields.header;
  std::string content(kTag, sizeof kTag);
  content.push_back(static_cast<char>(kCompactVersion));
  content.push_back(static_cast<char>(header.kind));
  content.push_back(static_cast<char>(header.switches));
  content.push_back(static_cast<char>(header.level));
  if (header.switches & kSwitchDictionary) put_le(content, header.dictionary, 8);
  if (header.kind == PayloadKind::Zok) {
    put_le(content, fields.originalHash, 8);
    put_size(content, fields.originalSize);
  }
  Hash64 check;
  check.update(content);
  check.update(payloadFrame);
  put_le(content, check.digest(), 8);
  std::string out;
  put_le(out, kHeaderMagic, 4);
  put_le(out, content.size(), 4);
  return out + content;
}

bool starts_compact(std::string_view bytes) {
  return starts_archive(bytes) && bytes.size() > 12 &&
         static_cast<std::uint8_t>(bytes[12]) == kCompactVersion;
}

std::size_t compact_header_size(std::string_view bytes) {
  return 8 + get_le(bytes, 4, 4);
}

CompactHeader parse_compact_header(std::string_view bytes) {
  if (bytes.size() < 8) refuse_cut_short("header");
  const std::size_t contentSize = get_le(bytes, 4, 4);
  // A larger claim than any header's is damage, never a wait for more.
  static_assert(kCompactMostHeaderSize ==
                8 + kCompactLeastContent + kFingerprintSize + kOriginalHashSize + kMostSizeBytes);
  if (contentSize < kCompactLeastContent || contentSize > kCompactMostHeaderSize - 8)
    throw Refusal("damaged archive (its header is not zokz's)", ErrorCode::DamagedArchive);
  check_frame_start(bytes, kHeaderMagic, contentSize, "header");
  const std::string_view content = bytes.substr(8, contentSize);
  CompactHeader fields;
  fields.frameSize = 8 + contentSize;
  ArchiveHeader& header = fields.header;
  header.version = kCompactVersion;
  header.switches = static_cast<std::uint8_t>(content[6]);
  header.level = static_cast<std::int8_t>(content[7]);
  const bool hasFingerprint = (header.switches & kSwitchDictionary) != 0;
  header.kind =
      payload_kind(static_cast<std::uint8_t>(content[5]), header.switches, hasFingerprint);
  std::size_t at = 8;
  if (hasFingerprint) {
    header.dictionary = get_le(content, at, 8);
    at += kFingerprintSize;
    if (header.dictionary == 0) refuse_loose_header();
  }
  const std::size_t checkAt = contentSize - kCheckSize;
  fields.check = get_le(content, checkAt, 8);
  if (header.kind == PayloadKind::Stored) {
    if (at != checkAt) refuse_loose_header();
    return fields;
  }
  if (at + kOriginalHashSize > checkAt) refuse_loose_header();
  fields.originalHash = get_le(content, at, 8);
  at += kOriginalHashSize;
  const std::optional<std::uint64_t> size = get_size(content.substr(at, checkAt - at));
  if (!size || *size > kCompactMostOriginal) refuse_loose_header();
  fields.originalSize = *size;
  return fields;
}

bool compact_check_matches(const CompactHeader& fields, std::string_view headerFrame,
                           std::string_view payloadFrame) {
  Hash64 check;
  check.update(headerFrame.substr(8, fields.frameSize - 8 - kCheckSize));
  check.update(payloadFrame);
  return check.digest() == fields.check;
}

bool starts_archive(std::string_view bytes) {
  return bytes.size() >= 4 && get_le(bytes, 0, 4) == kHeaderMagic;
}

ArchiveHeader parse_header(std::string_view bytes) {
  // Layout 3's header is as long as its fields; the other layouts' have one size, and their
  // check is the header's own (layout 3's covers its payload frame too).
  if (starts_compact(bytes)) return parse_compact_header(bytes).header;
  check_frame_start(bytes, kHeaderMagic, kHeaderContentSize, "header");
  const std::string_view content = bytes.substr(8, kHeaderContentSize);
  if (get_le(content, 16, 4) != header_check(content))
    throw Refusal("damaged archive (its header fails its check)", ErrorCode::DamagedArchive);
  const auto version = static_cast<std::uint8_t>(content[4]);
  // Layout 0 was never written: a header that names it is no newer, only wrong.
  if (version == 0)
    throw Refusal("damaged archive (its header names layout 0, which no zokz writes)",
                  ErrorCode::DamagedArchive);
  if (version != kFormatVersion && version != kMembersVersion)
    throw Refusal("archive of a newer zokz version (layout " + std::to_string(version) + ")",
                  ErrorCode::NewerVersion);
  ArchiveHeader header;
  header.version = version;
  const auto kind = static_cast<std::uint8_t>(content[5]);
  header.switches = static_cast<std::uint8_t>(content[6]);
  header.level = static_cast<std::int8_t>(content[7]);
  header.dictionary = get_le(content, 8, 8);
  if (version == kMembersVersion) {
    header.memberSizeLog = kind;
    if (!member_size_log_allowed(kind) || header.switches != 0)
      throw Refusal("damaged archive (its header does not hold together)",
                    ErrorCode::DamagedArchive);
    return header;
  }
  if (kind != static_cast<std::uint8_t>(PayloadKind::Zok) &&
      kind != static_cast<std::uint8_t>(PayloadKind::Stored))
    throw Refusal("archive of a newer zokz version (payload kind " + std::to_string(kind) + ")",
                  ErrorCode::NewerVersion);
  header.kind = static_cast<PayloadKind>(kind);
  const bool usesDictionary = (header.switches & kSwitchDictionary) != 0;
  if (header.switches > 7 || (header.kind == PayloadKind::Stored && header.switches != 0) ||
      usesDictionary != (header.dictionary != 0))
    throw Refusal("damaged archive (its header does not hold together)", ErrorCode::DamagedArchive);
  return header;
}

bool is_trailer(std::string_view bytes) {
  return bytes.size() >= 4 && get_le(bytes, 0, 4) == kTrailerMagic;
}

ArchiveTrailer parse_trailer(std::string_view bytes) {
  check_frame_start(bytes, kTrailerMagic, kTrailerContentSize, "trailer");
  ArchiveTrailer trailer;
  trailer.originalSize = get_le(bytes, 12, 8);
  trailer.originalHash = get_le(bytes, 20, 8);
  trailer.payloadHash = get_le(bytes, 28, 8);
  return trailer;
}

}  // namespace zok::archiving
