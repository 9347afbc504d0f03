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

// The frame's magic, size and tag, or a refusal saying which frame is damaged.
void check_frame_start(std::string_view bytes, std::uint32_t magic, std::size_t contentSize,
                       const char* what) {
  if (bytes.size() < 8 + contentSize)
    throw Refusal(std::string("truncated archive (its ") + what + " is cut short)",
                  ErrorCode::TruncatedArchive);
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

bool starts_archive(std::string_view bytes) {
  return bytes.size() >= 4 && get_le(bytes, 0, 4) == kHeaderMagic;
}

ArchiveHeader parse_header(std::string_view bytes) {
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
