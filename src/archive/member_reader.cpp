#include "archive/member_reader.h"

#include <zok/zok.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "archive/input_window.h"
#include "archive/layout1_reader.h"
#include "archive/member_decoder.h"
#include "archive/run_share.h"
#include "common/worker_pool.h"

namespace zok::archiving {
namespace {

constexpr std::size_t kFrameHeaderMost = 18;  // a zstd frame's header, at most
// Past a member's original: the room the decoder asks for ahead of its last bytes.
constexpr std::size_t kDecodeSlack = std::size_t{64} << 10;

// A member from the frame to the output: its payload as the frame gives it, then its
// original, restored and checked on a worker. The slot, buffers and all, serves member after
// member of its archive, so that their pages are faulted in once.
struct MemberSlot {
  MemberHead head;
  const zok::Dictionary* dictionary = nullptr;
  MemberBytes payload;
  MemberBytes restored;
  std::exception_ptr failure;  // its refusal, once restored
  bool restoredYet = false;    // under the restore's mutex, as failure

  std::string_view original() const {
    return head.kind == PayloadKind::Stored ? payload.view() : restored.view();
  }
};

// The original of a member into its slot, checked against its head.
void restore_member(MemberSlot& slot, MemberDecoder& decoder) {
  if (slot.head.kind != PayloadKind::Stored) {
    if (!is_zok_file_with(slot.payload.view(), slot.head.switches))
      throw Refusal("damaged archive (a member is not the zok file its head describes)",
                    ErrorCode::DamagedArchive);
    // Room for the size the head claims, within what such a payload can hold, and for the
    // decoder's last block: the buffer then never grows once it has served a member.
    slot.restored.resize(0);
    slot.restored.room(
        std::min<std::size_t>(slot.head.originalSize, 16 * slot.payload.size() + 4096) +
        kDecodeSlack);
    decoder.decode(slot.payload.view(), slot.dictionary, slot.restored);
  }
  const std::string_view original = slot.original();
  if (original.size() != slot.head.originalSize || hash64(original) != slot.head.originalHash)
    throw Refusal("checksum mismatch: the restored bytes are not the original's",
                  ErrorCode::ChecksumMismatch);
}

// Layout 2 after its header: the members as the frame gives them, then the trailer. The
// calling thread decompresses the frame straight into the members' payloads; each member
// is restored on a worker, and whichever worker finishes the oldest member still unwritten
// writes it and those after it that are ready, so that the writes stall neither the
// decompression nor the decoding. Without a pool all of it happens on the calling thread,
// member after member.
class MembersRestore {
 public:
  // The members are restored on pool, with room for threads of them at a time, or each on
  // the calling thread without one. tools are the calling thread's; workerDecoders, when
  // given, hold one for each thread of pool, kept from an earlier archive.
  MembersRestore(const ArchiveHeader& header, const DictionarySource& dictionary,
                 const Writer& write, core::WorkerPool* pool, int threads, RestoreTools& tools,
                 std::vector<MemberDecoder>* workerDecoders)
      : header_(header),
        dictionary_(dictionary),
        write_(write),
        pool_(pool != nullptr && pool->size() > 0 ? pool : nullptr),
        tools_(tools) {
    if (pool_ != nullptr && workerDecoders == nullptr) {
      ownDecoders_ = std::make_unique<std::vector<MemberDecoder>>(pool_->size());
      workerDecoders = ownDecoders_.get();
    }
    decoders_ = workerDecoders;
    // A member for each thread, one being read, one being written and one to spare for a
    // member slower than the rest: more only map and clear more memory (measured on 216 MB of
    // text, 4 and 8 threads).
    const int used = pool_ != nullptr ? std::clamp(threads, 1, pool_->size()) : 0;
    slots_.resize(pool_ != nullptr ? static_cast<std::size_t>(used) + 3 : 1);
    for (auto& slot : slots_) slot = std::make_unique<MemberSlot>();
  }
  // Work still running holds the slots and this: it is waited for, and writes nothing more.
  ~MembersRestore() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.wait(lock, [&] { return written_ == submitted_; });
  }
  MembersRestore(const MembersRestore&) = delete;
  MembersRestore& operator=(const MembersRestore&) = delete;

  void run(InputWindow& in, const RestoreSettings& settings) {
    try {
      read_frame(in, settings);
    } catch (const Refusal&) {
      // The members before the damage that pass their own checks are still written; an
      // earlier member's own refusal (or a failed write) comes first.
      settle();
      throw;
    }
    settle();
    check_trailer(in);
  }

 private:
  void read_frame(InputWindow& in, const RestoreSettings& settings) {
    check_payload_frame_start(in.peek(5));
    // zstd's content checksum would refuse nothing that is not refused already: every
    // member's original has its checksum, and the trailer's checksum covers the frame as
    // stored, its own checksum included.
    decompress_frame(
        in, tools_.context(settings.windowLogMax, RestoreTools::ContentCheck::Skipped),
        [&] { return room(); }, [&](std::size_t n) { took(n); },
        [&](std::string_view bytes) { payloadHash_.update(bytes); });
    if (headHeld_ != 0 || filling_ != nullptr)
      throw Refusal("damaged archive (its payload frame ends inside a member)",
                    ErrorCode::DamagedArchive);
  }

  // Where the frame's next bytes go: the rest of a head, or of the payload being filled,
  // which grows as its bytes come (a damaged head must not make it take what it claims).
  std::span<char> room() {
    if (filling_ == nullptr) return {headBytes_ + headHeld_, kMemberHeadSize - headHeld_};
    MemberBytes& payload = filling_->payload;
    const std::size_t want = filling_->head.payloadSize - payload.size();
    // At first a whole member's room, as most payloads need no more.
    if (payload.capacity() == payload.size())
      payload.room(std::min<std::size_t>(std::max(want, kMemberSize),
                                         std::max(payload.size(), kMemberSize)));
    return {payload.data() + payload.size(), std::min(want, payload.capacity() - payload.size())};
  }

  void took(std::size_t n) {
    if (filling_ == nullptr) {
      headHeld_ += n;
      if (headHeld_ == kMemberHeadSize) start_member();
      return;
    }
    filling_->payload.resize(filling_->payload.size() + n);
    if (filling_->payload.size() == filling_->head.payloadSize) submit_member();
  }

  void start_member() {
    headHeld_ = 0;
    const MemberHead head =
        parse_member_head(std::string_view(headBytes_, kMemberHeadSize), header_);
    // The heads are compared with the index by their checksum: a damaged frame of many tiny
    // members must not make the reader hold a head for each.
    heads_.update(std::string_view(headBytes_, kMemberHeadSize));
    ++members_;
    MemberSlot& slot = free_slot();
    // Before the first member is decoded: a wrong dictionary gives wrong text that looks right.
    if (head.kind == PayloadKind::Zok && (head.switches & kSwitchDictionary) && !checked_)
      checked_ = refuse_other_dictionary(header_, dictionary_);
    filling_ = &slot;
    filling_->head = head;
    filling_->dictionary = (head.switches & kSwitchDictionary) != 0 ? checked_ : nullptr;
    filling_->payload.resize(0);
    if (head.payloadSize == 0) submit_member();
  }

  // The slot of the next member, once what it held is written; a refusal (or failed write)
  // of an earlier member stops the reading here.
  MemberSlot& free_slot() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return submitted_ - written_ < slots_.size(); });
    if (failure_) std::rethrow_exception(failure_);
    return *slots_[submitted_ % slots_.size()];
  }

  void submit_member() {
    MemberSlot& slot = *filling_;
    filling_ = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.restoredYet = false;
      ++submitted_;
    }
    if (pool_ == nullptr) {
      restore(slot, tools_.decoder);
    } else {
      pool_->submit([this, &slot](int thread) {
        restore(slot, (*decoders_)[static_cast<std::size_t>(thread)]);
      });
    }
  }

  // On a worker (or the calling thread without one): the member restored, then the members
  // ready to be written, if no other thread is writing them.
  void restore(MemberSlot& slot, MemberDecoder& decoder) {
    std::exception_ptr failure;
    try {
      restore_member(slot, decoder);
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    slot.failure = failure;
    slot.restoredYet = true;
    if (writing_) return;
    writing_ = true;
    while (written_ < submitted_) {
      MemberSlot& oldest = *slots_[written_ % slots_.size()];
      if (!oldest.restoredYet) break;
      if (!failure_) failure_ = oldest.failure;
      if (!failure_ && !stopping_) {
        lock.unlock();
        failure = write_member(oldest);
        lock.lock();
        if (!failure_) failure_ = failure;
      }
      ++written_;
      changed_.notify_all();
    }
    writing_ = false;
  }

  // Nothing after a refused member is written: the writes stop at the first failure.
  std::exception_ptr write_member(const MemberSlot& slot) {
    try {
      const std::string_view original = slot.original();
      whole_.update(original);
      originalSize_ += original.size();
      write_(original);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  }

  // Every member handed over is written (or refused); the first refusal is thrown.
  void settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return written_ == submitted_; });
    if (failure_) std::rethrow_exception(failure_);
  }

  void check_trailer(InputWindow& in) {
    const std::uint64_t size = trailer_size_after_payload(in.peek(8));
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
  core::WorkerPool* pool_;  // nullptr: every member on the calling thread
  // The calling thread's alone: the frame as it is read.
  char headBytes_[kMemberHeadSize] = {};
  std::size_t headHeld_ = 0;
  MemberSlot* filling_ = nullptr;  // the member whose payload the frame is giving
  const zok::Dictionary* checked_ = nullptr;
  Hash64 heads_;
  std::uint64_t members_ = 0;
  Hash64 payloadHash_;
  // The writing thread's (one at a time, under writing_): what has been written.
  Hash64 whole_;
  std::uint64_t originalSize_ = 0;
  RestoreTools& tools_;
  // One for each thread of the pool, used by that thread alone.
  std::vector<MemberDecoder>* decoders_ = nullptr;
  std::unique_ptr<std::vector<MemberDecoder>> ownDecoders_;
  std::vector<std::unique_ptr<MemberSlot>> slots_;  // member n in slots_[n % size]
  std::mutex mutex_;
  std::condition_variable changed_;  // a member written
  std::uint64_t submitted_ = 0;      // members handed to restore()
  std::uint64_t written_ = 0;        // members written, or passed over after a failure
  bool writing_ = false;             // a thread is writing members
  bool stopping_ = false;            // nothing more is written
  std::exception_ptr failure_;       // the first refusal or failed write, in member order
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
void restore_plain_frame(InputWindow& in, const RestoreSettings& settings, const Writer& write,
                         RestoreTools& tools) {
  check_window(in.peek(kFrameHeaderMost), settings);
  tools.block.resize(0);
  const std::span<char> block(tools.block.room(ZSTD_DStreamOutSize()), ZSTD_DStreamOutSize());
  decompress_frame(
      in, tools.context(settings.windowLogMax), [&] { return block; },
      [&](std::size_t n) {
        if (n != 0) write(std::string_view(block.data(), n));
      },
      [](std::string_view) {});
}

// The pool for an archive of members: the one given, else the shared one, else one of its
// own for this call, started only when it has more than one thread to use.
class MembersPool {
 public:
  MembersPool(core::WorkerPool* given, core::SharedPool* shared, int threads)
      : given_(given), shared_(shared), threads_(threads) {}
  core::WorkerPool* get() {
    if (given_ != nullptr || threads_ < 2) return given_;
    if (shared_ != nullptr) return shared_->get();
    if (!own_) own_.emplace(threads_);
    return &*own_;
  }
  // The members restored at once.
  int threads() const { return given_ != nullptr ? given_->size() : threads_; }

 private:
  core::WorkerPool* given_;
  core::SharedPool* shared_;
  int threads_;
  std::optional<core::WorkerPool> own_;
};

std::uint64_t restore_all(const Reader& read, const DictionarySource& dictionary,
                          const RestoreSettings& settings, const Writer& write, MembersPool& pool,
                          RestoreTools& tools, std::vector<MemberDecoder>* workerDecoders) {
  InputWindow in(read, tools.input);
  bool afterArchive = false;
  do {
    const std::string_view start = in.peek(13);  // up to the layout version
    if (starts_plain_frame(start)) {
      restore_plain_frame(in, settings, write, tools);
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
      restore_archives(gather_compact(in), dictionary, settings, restored, &tools);
      write(restored);
      continue;
    }
    // Whatever is no archive is refused in the in-memory reader's words.
    if (!starts_archive(start)) restore_archives(start, dictionary, settings, write);
    if (parse_header(in.peek(kHeaderFrameSize)).version == kFormatVersion) {
      restore_layout1(in, dictionary, settings, write);
      continue;
    }
    const ArchiveHeader header = parse_header(in.peek(kHeaderFrameSize));
    in.skip(kHeaderFrameSize);
    // Started at the first archive of members: an archive of one payload is restored on this
    // thread, and many small inputs must not each start and stop threads.
    MembersRestore(header, dictionary, write, pool.get(), pool.threads(), tools, workerDecoders)
        .run(in, settings);
  } while (!in.peek(1).empty());
  return in.consumed();
}

}  // namespace

std::uint64_t restore_stream(const Reader& read, const DictionarySource& dictionary,
                             const RestoreSettings& settings, const Writer& write,
                             core::WorkerPool* pool) {
  MembersPool members(pool, nullptr, settings.threads);
  RestoreTools tools;
  return restore_all(read, dictionary, settings, write, members, tools, nullptr);
}

std::uint64_t restore_stream(const Reader& read, const DictionarySource& dictionary,
                             const RestoreSettings& settings, const Writer& write,
                             RunShare& share) {
  MembersPool members(nullptr, &share.pool(), settings.threads);
  std::unique_ptr<RestoreTools> tools = share.tools().take();
  const std::uint64_t consumed =
      restore_all(read, dictionary, settings, write, members, *tools, &share.worker_decoders());
  share.tools().give(std::move(tools));
  return consumed;
}

}  // namespace zok::archiving
