// The archive calls of <zok/zok.h>: the archive reader and writer, in memory, between
// streams and between callbacks, their refusals handed on as zok::Error.
#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "api/boundary.h"
#include "api/whole_streams.h"
#include "archive/archive_lister.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/member_reader.h"
#include "archive/member_writer.h"
#include "archive/pooled_calls.h"
#include "archive/run_share.h"

namespace zok {
inline namespace v1 {
namespace {

// A refusal of the archive as the public Error; the rest as every public call hands it on
// (detail::at_boundary: a failed allocation as OutOfMemory, the caller's own exceptions
// unchanged).
template <class F>
decltype(auto) archive_boundary(F&& f) {
  return detail::at_boundary([&]() -> decltype(auto) {
    try {
      return std::forward<F>(f)();
    } catch (const archiving::Refusal& refusal) {
      throw Error(refusal.code(), refusal.what());
    }
  });
}

// The header keeps the level in one signed byte, which holds every level but zstd's fastest.
void check_level(int level) {
  // zstd's own minimum lies far below -128, so -128 is the bound that counts: -129 is refused,
  // although zstd would take it.
  if (level < std::max(ZSTD_minCLevel(), -128) || level > ZSTD_maxCLevel())
    throw Error(ErrorCode::CompressorFailed,
                "level " + std::to_string(level) + " is not one of zstd's levels");
}

// A layout 2 archive's kind and switches are those of any of its members: transformed
// when one is, with each switch that one of them has. Plain zstd frames are of their own kind.
ArchiveInfo info_of(const archiving::ArchiveEntry& entry) {
  const archiving::ArchiveHeader& header = entry.header;
  std::uint8_t switches = header.switches;
  bool transformed = header.kind == PayloadKind::Zok;
  for (const archiving::MemberHead& member : entry.members) {
    transformed = transformed || member.kind == PayloadKind::Zok;
    switches |= member.switches;
  }
  ArchiveInfo info;
  info.kind = entry.plain   ? PayloadKind::Zstd
              : transformed ? PayloadKind::Zok
                            : PayloadKind::Stored;
  info.useDictionary = (switches & archiving::kSwitchDictionary) != 0;
  info.useEOLcoding = (switches & archiving::kSwitchEolCoding) != 0;
  info.tryShorter = (switches & archiving::kSwitchTryShorter) != 0;
  info.level = header.level;
  info.dictionary = header.dictionary;
  info.originalSize = entry.trailer.originalSize;
  info.originalChecksum = entry.trailer.originalHash;
  info.payloadSize = entry.payloadSize;
  info.archiveSize = entry.archiveSize;
  return info;
}

std::vector<ArchiveInfo> infos_of(const std::vector<archiving::ArchiveEntry>& entries) {
  std::vector<ArchiveInfo> infos;
  for (const archiving::ArchiveEntry& e : entries) {
    infos.push_back(info_of(e));
  }
  return infos;
}

std::vector<MemberInfo> members_of(const std::vector<archiving::ArchiveEntry>& entries) {
  std::vector<MemberInfo> members;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const archiving::ArchiveEntry& e = entries[i];
    if (e.members.empty()) {  // layouts 1 and 3 (or plain zstd frames): one member
      const ArchiveInfo whole = info_of(e);
      members.push_back({i, whole.kind, whole.useDictionary, whole.useEOLcoding, whole.tryShorter,
                         whole.originalSize, whole.originalChecksum, 0});
    }
    for (const archiving::MemberHead& m : e.members) {
      members.push_back({i, m.kind, (m.switches & archiving::kSwitchDictionary) != 0,
                         (m.switches & archiving::kSwitchEolCoding) != 0,
                         (m.switches & archiving::kSwitchTryShorter) != 0, m.originalSize,
                         m.originalHash, m.payloadSize});
    }
  }
  return members;
}

// The caller's bytes in memory as a reader.
archiving::Reader memory_reader(std::string_view& input) {
  return [&input](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, input.size());
    input.copy(buffer, n);
    input.remove_prefix(n);
    return n;
  };
}

// A caller's read callback may claim more than it was given room for.
archiving::Reader callback_reader(const ReadFn& read) {
  return [&read](char* buffer, std::size_t capacity) {
    return std::min(capacity, read(buffer, capacity));
  };
}

// The archive of what read gives, handed to write as it is made; the members on shared,
// when given.
ArchiveInfo make(const archiving::Reader& read, const archiving::Writer& write,
                 const ArchiveOptions& options, core::SharedPool* shared = nullptr) {
  return archive_boundary([&] {
    check_level(options.level);
    return info_of(shared != nullptr ? archiving::write_archive(read, write, options, *shared)
                                     : archiving::write_archive(read, write, options));
  });
}

ArchiveInfo make(std::string_view input, const archiving::Writer& write,
                 const ArchiveOptions& options) {
  return make(memory_reader(input), write, options);
}

// The caller's dictionary, or the one its finder gives, asked for once.
class DictionaryOfCall {
 public:
  explicit DictionaryOfCall(const UnarchiveOptions& options) : options_(options) {}
  const Dictionary& operator()() {
    if (found_ == nullptr) found_ = options_.dictionary;
    if (found_ == nullptr && options_.findDictionary && !asked_) {
      asked_ = true;
      found_ = options_.findDictionary();
    }
    if (found_ == nullptr)
      throw archiving::Refusal("the archive was made with a dictionary; none was given",
                               ErrorCode::DictionaryRequired);
    return *found_;
  }

 private:
  const UnarchiveOptions& options_;
  const Dictionary* found_ = nullptr;
  bool asked_ = false;
};

int restore_threads(const UnarchiveOptions& options) {
  return options.revision >= 4 ? archiving::zstd_workers(options.threads) : 1;
}

Stats restore(const archiving::Reader& read, const UnarchiveOptions& options,
              const archiving::Writer& write, archiving::RunShare* share = nullptr) {
  return archive_boundary([&] {
    DictionaryOfCall dictionary(options);
    archiving::RestoreSettings settings;
    settings.windowLogMax = options.windowLogMax;
    settings.threads = restore_threads(options);
    Stats stats;
    const archiving::Writer counted = [&](std::string_view part) {
      stats.outputSize += part.size();
      write(part);
    };
    stats.inputSize =
        share != nullptr
            ? archiving::restore_stream(read, std::ref(dictionary), settings, counted, *share)
            : archiving::restore_stream(read, std::ref(dictionary), settings, counted);
    return stats;
  });
}

Stats restore(std::string_view input, const UnarchiveOptions& options,
              const archiving::Writer& write) {
  return restore(memory_reader(input), options, write);
}

// Appends to output, all or nothing: if output held 10 bytes and the restore fails after adding
// 5000, it is cut back to those 10 and the exception goes on. Only the length is put back, not the
// capacity.
template <class Buffer>
Stats restore_into(std::string_view input, Buffer& output, const UnarchiveOptions& options) {
  const std::size_t before = output.size();
  try {
    return restore(input, options, [&](std::string_view part) {
      output.insert(output.end(), part.begin(), part.end());
    });
  } catch (...) {
    output.resize(before);
    throw;
  }
}

// A view of the same bytes, not a copy, so the span's storage must outlive it.
std::string_view view_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

ArchiveInfo archive(std::string_view input, std::string& output, const ArchiveOptions& options) {
  const std::size_t before = output.size();
  try {
    return make(
        input, [&](std::string_view part) { output.append(part); }, options);
  } catch (...) {
    output.resize(before);
    throw;
  }
}

ArchiveInfo archive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                    const ArchiveOptions& options) {
  const std::size_t before = output.size();
  try {
    return make(
        view_of(input),
        [&](std::string_view part) { output.insert(output.end(), part.begin(), part.end()); },
        options);
  } catch (...) {
    output.resize(before);
    throw;
  }
}

std::string archive(std::string_view input, const ArchiveOptions& options) {
  std::string output;
  archive(input, output, options);
  return output;
}

ArchiveInfo archive(std::istream& input, std::ostream& output, const ArchiveOptions& options) {
  const ArchiveInfo info = make(
      detail::piecewise_reader(input),
      [&](std::string_view part) { detail::write_all(output, part); }, options);
  detail::flush_stream(output);
  return info;
}

ArchiveInfo archive(const ReadFn& read, const WriteFn& write, const ArchiveOptions& options) {
  return make(
      callback_reader(read), [&](std::string_view part) { write(part.data(), part.size()); },
      options);
}

Stats unarchive(std::string_view input, std::string& output, const UnarchiveOptions& options) {
  return restore_into(input, output, options);
}

Stats unarchive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                const UnarchiveOptions& options) {
  return restore_into(view_of(input), output, options);
}

std::string unarchive(std::string_view input, const UnarchiveOptions& options) {
  std::string output;
  restore_into(input, output, options);
  return output;
}

// Unlike the buffer forms, nothing is taken back on failure: the caller must discard what write
// received if this throws.
Stats unarchive(std::string_view input, const WriteFn& write, const UnarchiveOptions& options) {
  return restore(input, options, [&](std::string_view part) { write(part.data(), part.size()); });
}

Stats unarchive(std::istream& input, std::ostream& output, const UnarchiveOptions& options) {
  const Stats stats = restore(detail::piecewise_reader(input), options,
                              [&](std::string_view part) { detail::write_all(output, part); });
  detail::flush_stream(output);
  return stats;
}

Stats unarchive(const ReadFn& read, const WriteFn& write, const UnarchiveOptions& options) {
  return restore(callback_reader(read), options,
                 [&](std::string_view part) { write(part.data(), part.size()); });
}

std::vector<ArchiveInfo> list_archive(std::string_view input) {
  return archive_boundary([&] { return infos_of(archiving::list_archives(input)); });
}

std::vector<MemberInfo> list_archive_members(std::string_view input) {
  return archive_boundary([&] { return members_of(archiving::list_archives(input)); });
}

ArchiveListing list_archive(const ReadFn& read, const SkipFn& skip) {
  return archive_boundary([&] {
    // A caller's skip, too, may claim more than it was asked for.
    archiving::Skipper skipper;
    if (skip) skipper = [&skip](std::uint64_t n) { return std::min(n, skip(n)); };
    const std::vector<archiving::ArchiveEntry> entries =
        archiving::list_forward(callback_reader(read), skipper);
    return ArchiveListing{infos_of(entries), members_of(entries)};
  });
}

}  // namespace v1

void archiving::RunShareEnd::operator()(RunShare* share) const {
  delete share;
}

archiving::RunSharePtr archiving::make_run_share(int threads) {
  return RunSharePtr(new RunShare(threads));
}

bool archiving::starts_with_members(std::string_view start) {
  constexpr std::size_t kVersionAt = 12;
  return starts_archive(start) && start.size() > kVersionAt &&
         static_cast<std::uint8_t>(start[kVersionAt]) == kMembersVersion;
}

ArchiveInfo archiving::archive_on(RunShare& share, const ReadFn& read, const WriteFn& write,
                                  const ArchiveOptions& options) {
  return make(
      callback_reader(read), [&](std::string_view part) { write(part.data(), part.size()); },
      options, &share.pool());
}

Stats archiving::unarchive_on(RunShare& share, const ReadFn& read, const WriteFn& write,
                              const UnarchiveOptions& options) {
  return restore(
      callback_reader(read), options,
      [&](std::string_view part) { write(part.data(), part.size()); }, &share);
}

}  // namespace zok
