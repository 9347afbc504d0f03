#include "archive/member_decoder.h"

// ZSTD_d_forceIgnoreChecksum.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <new>

#include "api/boundary.h"
#include "api/dictionary_impl.h"
#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "common/byte_source.h"
#include "common/error.h"
#include "common/huge_pages.h"
#include "container/container.h"
#include "decoder/decoder.h"

namespace zok::archiving {
namespace {

// The decoder's output, straight into a member's buffer, which holds exactly the bytes
// written once the decoder has flushed.
class MemberSink final : public core::ByteSink {
 public:
  explicit MemberSink(MemberBytes& out) : out_(out) {
    out_.resize(0);
    point(kStep);
  }
  void flush() override { out_.resize(static_cast<std::size_t>(next_ - begin_)); }

 private:
  void makeRoom(std::size_t n) override {
    flush();
    point(std::max(n, kStep));
  }
  void point(std::size_t n) {
    out_.room(n);
    auto* begin = reinterpret_cast<std::uint8_t*>(out_.data());
    setBuffer(begin, begin + out_.size(), begin + out_.capacity());
  }
  static constexpr std::size_t kStep = 64 * 1024;
  MemberBytes& out_;
};

}  // namespace

void MemberBytes::grow(std::size_t capacity) {
  block_.reserve(capacity, size_);
  core::advise_huge_pages(block_.data(), block_.size());
}

core::WordCache& MemberDecoder::cache_for(const core::WordTable& table) {
  if (!cache_ || table_ != &table) {
    // Written through when made: kept for member after member, it comes to hold most words.
    cache_.emplace(table, true);
    table_ = &table;
  }
  return *cache_;
}

void MemberDecoder::decode(std::string_view payload, const zok::Dictionary* dictionary,
                           MemberBytes& out) {
  try {
    detail::at_boundary([&] {
      core::MemorySource source(payload.data(), payload.size());
      const std::optional<core::Options> options = core::read_header(source);
      // The reader has seen the magic and the flags byte: only a zok file gets here.
      if (!options) core::fail_corrupt();
      core::WordCache* cache = options->useDictionary && dictionary != nullptr
                                   ? &cache_for(detail::DictionaryAccess::impl(*dictionary).words())
                                   : nullptr;
      MemberSink sink(out);
      core::decode_serial(source, sink, *options, cache, core::Reporter::silent());
    });
  } catch (const zok::Error& e) {
    throw Refusal(std::string("damaged archive (zok: ") + e.what() + ")",
                  ErrorCode::DamagedArchive);
  }
}

RestoreTools::RestoreTools() : context_(ZSTD_createDCtx(), ZSTD_freeDCtx) {
  if (!context_) throw std::bad_alloc();
}

ZSTD_DCtx* RestoreTools::context(int windowLogMax, ContentCheck check) {
  ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_only);
  limit_window(context_.get(), windowLogMax);
  // Set for every frame: the context serves frames of both kinds one after another.
  ZSTD_DCtx_setParameter(
      context_.get(), ZSTD_d_forceIgnoreChecksum,
      check == ContentCheck::Skipped ? ZSTD_d_ignoreChecksum : ZSTD_d_validateChecksum);
  return context_.get();
}

bool RestoreTools::oversized() const {
  constexpr std::size_t kKeptMost = std::size_t{64} << 20;
  return input.capacity() > kKeptMost || block.capacity() > kKeptMost ||
         restored.capacity() > kKeptMost;
}

std::unique_ptr<RestoreTools> ToolStock::take() {
  return free_.take([] { return std::make_unique<RestoreTools>(); });
}

void ToolStock::give(std::unique_ptr<RestoreTools> tools) {
  if (!tools->oversized()) free_.give(std::move(tools));
}

}  // namespace zok::archiving
