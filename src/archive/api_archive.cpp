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
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"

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
  if (level < std::max(ZSTD_minCLevel(), -128) || level > ZSTD_maxCLevel())
    throw Error(ErrorCode::CompressorFailed,
                "level " + std::to_string(level) + " is not one of zstd's levels");
}

ArchiveInfo info_of(const archiving::ArchiveHeader& header,
                    const archiving::ArchiveTrailer& trailer, std::uint64_t payloadSize,
                    std::uint64_t archiveSize) {
  ArchiveInfo info;
  info.kind = header.kind;
  info.useDictionary = (header.switches & archiving::kSwitchDictionary) != 0;
  info.useEOLcoding = (header.switches & archiving::kSwitchEolCoding) != 0;
  info.tryShorter = (header.switches & archiving::kSwitchTryShorter) != 0;
  info.level = header.level;
  info.dictionary = header.dictionary;
  info.originalSize = trailer.originalSize;
  info.originalChecksum = trailer.originalHash;
  info.payloadSize = payloadSize;
  info.archiveSize = archiveSize;
  return info;
}

// The archive of input, handed to take whole.
template <class Take>
ArchiveInfo make(std::string_view input, const ArchiveOptions& options, Take take) {
  return archive_boundary([&] {
    check_level(options.level);
    archiving::Archive made = archiving::make_archive(input, options);
    const ArchiveInfo info =
        info_of(made.header, made.trailer, made.payloadSize, made.bytes.size());
    take(std::move(made.bytes));
    return info;
  });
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

Stats restore(std::string_view input, const UnarchiveOptions& options,
              const archiving::Writer& write) {
  return archive_boundary([&] {
    DictionaryOfCall dictionary(options);
    archiving::RestoreSettings settings;
    settings.windowLogMax = options.windowLogMax;
    Stats stats;
    stats.inputSize = input.size();
    archiving::restore_archives(input, std::ref(dictionary), settings, [&](std::string_view part) {
      stats.outputSize += part.size();
      write(part);
    });
    return stats;
  });
}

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

std::string_view view_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

ArchiveInfo archive(std::string_view input, std::string& output, const ArchiveOptions& options) {
  return make(input, options, [&](std::string bytes) {
    if (output.empty()) {
      output = std::move(bytes);  // no copy of the archive where there is nothing to keep
    } else {
      output += bytes;
    }
  });
}

ArchiveInfo archive(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                    const ArchiveOptions& options) {
  return make(view_of(input), options,
              [&](std::string bytes) { output.insert(output.end(), bytes.begin(), bytes.end()); });
}

std::string archive(std::string_view input, const ArchiveOptions& options) {
  std::string output;
  make(input, options, [&](std::string bytes) { output = std::move(bytes); });
  return output;
}

ArchiveInfo archive(std::istream& input, std::ostream& output, const ArchiveOptions& options) {
  const std::string bytes = detail::read_all(input);
  return make(bytes, options, [&](std::string made) {
    detail::write_all(output, made);
    detail::flush_stream(output);
  });
}

ArchiveInfo archive(const ReadFn& read, const WriteFn& write, const ArchiveOptions& options) {
  const std::string bytes = detail::read_all(read);
  return make(bytes, options, [&](std::string made) { write(made.data(), made.size()); });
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

Stats unarchive(std::string_view input, const WriteFn& write, const UnarchiveOptions& options) {
  return restore(input, options, [&](std::string_view part) { write(part.data(), part.size()); });
}

Stats unarchive(std::istream& input, std::ostream& output, const UnarchiveOptions& options) {
  const std::string bytes = detail::read_all(input);
  const Stats stats =
      restore(bytes, options, [&](std::string_view part) { detail::write_all(output, part); });
  detail::flush_stream(output);
  return stats;
}

Stats unarchive(const ReadFn& read, const WriteFn& write, const UnarchiveOptions& options) {
  const std::string bytes = detail::read_all(read);
  return restore(bytes, options, [&](std::string_view part) { write(part.data(), part.size()); });
}

std::vector<ArchiveInfo> list_archive(std::string_view input) {
  return archive_boundary([&] {
    std::vector<ArchiveInfo> infos;
    for (const archiving::ArchiveEntry& e : archiving::list_archives(input))
      infos.push_back(info_of(e.header, e.trailer, e.payloadSize, e.archiveSize));
    return infos;
  });
}

}  // namespace v1
}  // namespace zok
