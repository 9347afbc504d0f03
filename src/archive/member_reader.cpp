#include "archive/member_reader.h"

#include <zok/zok.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "archive/layout1_reader.h"
#include "common/ordered_jobs.h"
#include "common/worker_pool.h"

namespace zok::archiving {
namespace {

using DContextPtr = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

constexpr std::size_t kReadSize = std::size_t{1} << 17;
constexpr std::size_t kFrameHeaderMost = 18;  // a zstd frame's header, at most

// The input as read, and where the reader stands in it.
class InputWindow {
 public:
  explicit InputWindow(const Reader& read) : read_(read) {}

  // The next n bytes, or fewer where the input ends first.
  std::string_view peek(std::size_t n) {
    while (held() < n && !ended_) more(n - held());
    return std::string_view(buffer_).substr(at_, std::min(n, held()));
  }
  // Whatever is at hand, read first when nothing is; empty at the input's end.
  std::string_view some() {
    if (held() == 0 && !ended_) more(1);
    return std::string_view(buffer_).substr(at_);
  }
  void skip(std::size_t n) {
    at_ += n;
    consumed_ += n;
  }
  std::uint64_t consumed() const { return consumed_; }

 private:
  std::size_t held() const { return buffer_.size() - at_; }
  void more(std::size_t wanted) {
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t held = buffer_.size();
    buffer_.resize(held + std::max(wanted, kReadSize));
    const std::size_t n = read_(buffer_.data() + held, buffer_.size() - held);
    buffer_.resize(held + n);
    if (n == 0) ended_ = true;
  }

  const Reader& read_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
};

DContextPtr decompression_context(const RestoreSettings& settings) {
  DContextPtr context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) throw std::bad_alloc();
  const std::size_t set =
      ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, settings.windowLogMax);
  if (ZSTD_isError(set))
    throw Refusal(std::string("bad window (zstd: ") + ZSTD_getErrorName(set) + ")",
                  ErrorCode::CompressorFailed);
  return context;
}

// Decompresses one zstd frame (or skips a skippable one) from the input, handing what it
// gives to take; the compressed bytes go to consumed as they are used. Returns at the
// frame's end; throws Refusal when the frame is damaged or the input ends inside it.
template <class Take, class Consumed>
void decompress_frame(InputWindow& in, ZSTD_DCtx* context, Take&& take, Consumed&& consumed) {
  std::string block(ZSTD_DStreamOutSize(), '\0');
  for (;;) {
    const std::string_view bytes = in.some();
    if (bytes.empty())
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    ZSTD_inBuffer source{bytes.data(), bytes.size(), 0};
    std::size_t left = 0;
    // A full block may leave decompressed bytes inside zstd: it is asked again until it
    // has room to spare or needs more input.
    do {
      ZSTD_outBuffer sink{block.data(), block.size(), 0};
      left = ZSTD_decompressStream(context, &sink, &source);
      if (ZSTD_isError(left))
        throw Refusal(std::string("damaged archive (zstd: ") + ZSTD_getErrorName(left) + ")",
                      ErrorCode::DamagedArchive);
      take(std::string_view(block.data(), sink.pos));
      if (left != 0 && source.pos == source.size && sink.pos < sink.size) break;
    } while (left != 0);
    consumed(bytes.substr(0, source.pos));
    in.skip(source.pos);
    if (left == 0) return;
  }
}

// A member read from the frame, decoded and checked by its job.
struct RestoredMember {
  std::string bytes;
};

// Member-sized buffers handed back after use: fresh pages for every member cost about a
// third as much again as decoding it (the kernel maps and clears them).
class BufferStock {
 public:
  explicit BufferStock(std::size_t most) : most_(most) {}
  std::string take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    std::string buffer = std::move(free_.back());
    free_.pop_back();
    buffer.clear();
    return buffer;
  }
  void give(std::string buffer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < most_) free_.push_back(std::move(buffer));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> free_;
  std::size_t most_;
};

RestoredMember restore_member(const MemberHead& head, std::string payload,
                              const zok::Dictionary* dictionary, BufferStock& payloads,
                              BufferStock& outputs) {
  RestoredMember member;
  if (head.kind == PayloadKind::Stored) {
    member.bytes = std::move(payload);
  } else {
    member.bytes = outputs.take();
    if (!is_zok_file_with(payload, head.switches))
      throw Refusal("damaged archive (a member is not the zok file its head describes)",
                    ErrorCode::DamagedArchive);
    zok::DecodeOptions options;
    options.dictionary = dictionary;
    try {
      // The size the head claims, within what such a payload can hold.
      member.bytes.reserve(std::min<std::size_t>(head.originalSize, 16 * payload.size() + 4096));
      zok::decode(payload, member.bytes, options);
    } catch (const zok::Error& e) {
      throw Refusal(std::string("damaged archive (zok: ") + e.what() + ")",
                    ErrorCode::DamagedArchive);
    }
    payloads.give(std::move(payload));
  }
  if (member.bytes.size() != head.originalSize || hash64(member.bytes) != head.originalHash)
    throw Refusal("checksum mismatch: the restored bytes are not the original's",
                  ErrorCode::ChecksumMismatch);
  return member;
}

// Layout 2 after its header: the members as the frame gives them, then the trailer.
class MembersRestore {
 public:
  MembersRestore(const ArchiveHeader& header, const DictionarySource& dictionary,
                 const Writer& write, core::WorkerPool* pool, int threads)
      : header_(header),
        dictionary_(dictionary),
        write_(write),
        payloads_(2 * static_cast<std::size_t>(std::max(1, threads)) + 1),
        outputs_(2 * static_cast<std::size_t>(std::max(1, threads)) + 1),
        jobs_(pool, 2 * static_cast<std::size_t>(std::max(1, threads))) {}

  void run(InputWindow& in, const RestoreSettings& settings) {
    try {
      read_frame(in, settings);
    } catch (const Refusal&) {
      // The members before the damage that pass their own checks are still written (an
      // earlier member's own refusal comes first). When the refusal is a member's own, the
      // members after it are not: nothing follows a refused member.
      if (!memberRefused_)
        while (!jobs_.empty()) write_oldest();
      throw;
    }
    while (!jobs_.empty()) write_oldest();
    check_trailer(in);
  }

 private:
  void read_frame(InputWindow& in, const RestoreSettings& settings) {
    check_payload_frame_start(in.peek(5));
    const DContextPtr context = decompression_context(settings);
    decompress_frame(
        in, context.get(), [&](std::string_view bytes) { take(bytes); },
        [&](std::string_view bytes) {
          payloadHash_.update(bytes);
          payloadSize_ += bytes.size();
        });
    if (!headBytes_.empty() || head_)
      throw Refusal("damaged archive (its payload frame ends inside a member)",
                    ErrorCode::DamagedArchive);
  }

  // Bytes of the frame: heads and payloads, each member handed to a job when whole.
  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!head_) {
        const std::size_t n = std::min(bytes.size(), kMemberHeadSize - headBytes_.size());
        headBytes_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (headBytes_.size() < kMemberHeadSize) continue;
        start_member();
        continue;
      }
      const std::size_t n =
          std::min<std::size_t>(bytes.size(), head_->payloadSize - payload_.size());
      payload_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (payload_.size() == head_->payloadSize) submit_member();
    }
  }

  void start_member() {
    head_ = parse_member_head(headBytes_, header_);
    headBytes_.clear();
    // Before the first member is decoded: a wrong dictionary gives wrong text that looks right.
    if (head_->kind == PayloadKind::Zok && (head_->switches & kSwitchDictionary) && !checked_)
      checked_ = refuse_other_dictionary(header_, dictionary_);
    payload_.reserve(std::min<std::size_t>(head_->payloadSize, kMemberSize));
    if (head_->payloadSize == 0) submit_member();
  }

  void submit_member() {
    const MemberHead head = *head_;
    head_.reset();
    // The heads are compared with the index by their checksum: a damaged frame of many tiny
    // members must not make the reader hold a head for each.
    std::string bytes;
    append_member_head(bytes, head);
    heads_.update(bytes);
    ++members_;
    // Members go out as soon as they are restored, so that a pipe sees them early.
    while (jobs_.full() || jobs_.ready()) write_oldest();
    const zok::Dictionary* dictionary =
        (head.switches & kSwitchDictionary) != 0 ? checked_ : nullptr;
    jobs_.submit([this, head, payload = std::move(payload_), dictionary]() mutable {
      return restore_member(head, std::move(payload), dictionary, payloads_, outputs_);
    });
    payload_ = payloads_.take();
  }

  void write_oldest() {
    memberRefused_ = true;  // unless take() returns
    RestoredMember member = jobs_.take();
    memberRefused_ = false;
    whole_.update(member.bytes);
    originalSize_ += member.bytes.size();
    write_(member.bytes);
    outputs_.give(std::move(member.bytes));
  }

  void check_trailer(InputWindow& in) {
    const std::string_view start = in.peek(8);
    if (start.empty())
      throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
    if (!is_trailer(start))
      throw Refusal("damaged archive (its payload is more than one frame)",
                    ErrorCode::DamagedArchive);
    if (start.size() < 8)
      throw Refusal("truncated archive (its trailer is cut short)", ErrorCode::TruncatedArchive);
    const std::uint64_t size = members_trailer_size(start);
    // The trailer names the members read, so its size is known: a damaged size field must not
    // make the reader wait for, or hold, gigabytes.
    if (size != kMembersTrailerFixedSize + kMemberHeadSize * members_)
      throw Refusal("damaged archive (its trailer is not zokz's)", ErrorCode::DamagedArchive);
    const std::string_view bytes = in.peek(size);
    if (bytes.size() < size)
      throw Refusal("truncated archive (its trailer is cut short)", ErrorCode::TruncatedArchive);
    const MembersTrailer trailer = parse_members_trailer(bytes, header_);
    in.skip(size);
    if (trailer.payloadHash != payloadHash_.digest())
      throw Refusal("damaged archive (its payload fails the trailer's checksum)",
                    ErrorCode::DamagedArchive);
    std::string index;
    for (const MemberHead& head : trailer.index) append_member_head(index, head);
    if (hash64(index) != heads_.digest())
      throw Refusal("damaged archive (its index is not its members)", ErrorCode::DamagedArchive);
    if (trailer.originalSize != originalSize_ || trailer.originalHash != whole_.digest())
      throw Refusal("checksum mismatch: the restored bytes are not the original's",
                    ErrorCode::ChecksumMismatch);
  }

  const ArchiveHeader& header_;
  const DictionarySource& dictionary_;
  const Writer& write_;
  std::string headBytes_;
  std::optional<MemberHead> head_;
  std::string payload_;
  const zok::Dictionary* checked_ = nullptr;
  Hash64 heads_;
  std::uint64_t members_ = 0;
  bool memberRefused_ = false;
  Hash64 payloadHash_;
  std::uint64_t payloadSize_ = 0;
  Hash64 whole_;
  std::uint64_t originalSize_ = 0;
  // Before the jobs, which hand buffers back until they are waited for; payloads and
  // restored members apart, so that a buffer taken is large enough.
  BufferStock payloads_;
  BufferStock outputs_;
  core::OrderedJobs<RestoredMember> jobs_;
};

// The input as the layout 1 reader takes it.
class WindowInput : public PieceInput {
 public:
  explicit WindowInput(InputWindow& in) : in_(in) {}
  std::string_view peek(std::size_t n) override { return in_.peek(n); }
  std::string_view some() override { return in_.some(); }
  void skip(std::size_t n) override { in_.skip(n); }

 private:
  InputWindow& in_;
};

// The bytes of the zstd frame that starts the input, found by reading more until it ends
// there (at most most of them); 0 when it does not hold together or the input ends first.
std::size_t frame_size_ahead(InputWindow& in, std::uint64_t most) {
  for (std::size_t want = std::size_t{1} << 16;; want *= 2) {
    const std::string_view bytes = in.peek(want);
    const std::size_t size = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
    if (!ZSTD_isError(size)) return size;
    if (ZSTD_getErrorCode(size) != ZSTD_error_srcSize_wrong || bytes.size() < want) return 0;
    if (want > most)
      throw Refusal("damaged archive (its payload frame outgrows its header)",
                    ErrorCode::DamagedArchive);
  }
}

// A layout 3 archive, held whole: its header and its one payload frame, no larger than the
// header allows (a member's worth). Where the bytes stop making sense, what has been gathered
// goes to the in-memory reader, which refuses it in its own words.
std::string gather_compact(InputWindow& in) {
  const CompactHeader fields = parse_compact_header(in.peek(kCompactMostHeaderSize));
  std::string archive(in.peek(fields.frameSize));
  in.skip(archive.size());
  const std::string_view start = in.peek(kFrameHeaderMost);
  if (start.empty()) return archive;
  const std::size_t size = frame_size_ahead(in, most_compact_frame(fields, start));
  archive += in.peek(size != 0 ? size : std::size_t{1} << 16);
  in.skip(size != 0 ? size : archive.size() - fields.frameSize);
  return archive;
}

// A plain zstd frame, restored as zstd restores it; a skippable frame gives nothing.
void restore_plain_frame(InputWindow& in, const RestoreSettings& settings, const Writer& write) {
  check_window(in.peek(kFrameHeaderMost), settings);
  const DContextPtr context = decompression_context(settings);
  decompress_frame(
      in, context.get(),
      [&](std::string_view bytes) {
        if (!bytes.empty()) write(bytes);
      },
      [](std::string_view) {});
}

}  // namespace

std::uint64_t restore_stream(const Reader& read, const DictionarySource& dictionary,
                             const RestoreSettings& settings, const Writer& write,
                             core::WorkerPool* pool) {
  InputWindow in(read);
  // Started at the first archive of members: an archive of one payload is restored on this
  // thread, and many small inputs must not each start and stop threads.
  std::optional<core::WorkerPool> own;
  bool afterArchive = false;
  do {
    const std::string_view start = in.peek(13);  // up to the layout version
    if (starts_plain_frame(start)) {
      restore_plain_frame(in, settings, write);
      afterArchive = false;
      continue;
    }
    // A frame of ours that does not start an archive is a damaged header, which the reader
    // below names.
    if (in.consumed() != 0 && !starts_archive(start) && !carries_tag(start))
      refuse_trailing_at(in.consumed(), afterArchive);
    afterArchive = true;
    if (starts_compact(start)) {
      // A single member: held whole, and written only when it has passed every check.
      std::string restored;
      restore_archives(gather_compact(in), dictionary, settings, restored);
      write(restored);
      continue;
    }
    // Whatever is no archive is refused in the in-memory reader's words.
    if (!starts_archive(start)) restore_archives(start, dictionary, settings, write);
    if (parse_header(in.peek(kHeaderFrameSize)).version == kFormatVersion) {
      WindowInput input(in);
      restore_layout1(input, dictionary, settings, write);
      continue;
    }
    const ArchiveHeader header = parse_header(in.peek(kHeaderFrameSize));
    in.skip(kHeaderFrameSize);
    if (pool == nullptr && settings.threads > 1) pool = &own.emplace(settings.threads);
    MembersRestore(header, dictionary, write, pool, pool != nullptr ? pool->size() : 1)
        .run(in, settings);
  } while (!in.peek(1).empty());
  return in.consumed();
}

}  // namespace zok::archiving
