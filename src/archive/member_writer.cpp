#include "archive/member_writer.h"

#include <zok/zok.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams, ZSTD_toFlushNow
#include <zstd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "archive/member_encoder.h"
#include "common/huge_pages.h"
#include "common/ordered_jobs.h"
#include "common/worker_pool.h"

namespace zok::archiving {
namespace {

// The strong levels' frame of members gets a window of 16 MiB where the level's own is
// smaller (8 MiB at -19): a restore holds one window whatever its threads, and a large
// input repeats itself from further back than 8 MiB (a tar of /usr/share/doc, stored:
// 0.982 x zstd -19). zstd's workers would then take jobs of four windows; -19's own 32 MiB
// keep their memory near what it was (that tar at -T4: 647 MiB instead of 753, the archive
// 0.007 % smaller).
constexpr int kMembersWindowLog = 24;
constexpr int kMembersJobSize = 32 << 20;
// The strong levels choose between a member's two forms by compressing both after what the
// frame's window holds, at this level: on a tar of /usr/share/doc, level 3 and 6 trials
// misjudged members that level 9, 12 and 19 agreed on, and 9 costs a few per cent of -19.
constexpr int kContextTrialLevel = 9;
// A member changes kind from the one before only when the other kind is this much smaller:
// a change also costs the next member the context it would have found, which the trial does
// not see. On that tar, margins of 1.5 to 6 % came within 0.1 % of each other; 10 % lost
// 0.3 % and none lost 0.6 %.
constexpr double kSwitchMargin = 0.03;

using ContextPtr = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

// The window the frame of members is given beyond its level's, or 0 to keep that: a window
// asked for (--long) stays as asked, and the fast levels keep theirs.
int members_window_log(const ArchiveOptions& settings) {
  if (settings.windowLog > 0 || settings.level < kStrongLevelsFrom) return 0;
  const int level =
      static_cast<int>(ZSTD_getCParams(settings.level, ZSTD_CONTENTSIZE_UNKNOWN, 0).windowLog);
  return level < kMembersWindowLog ? kMembersWindowLog : 0;
}

// The trial's window: the frame's, but no more than -19's 8 MiB, so that a long window
// (--long, --ultra) does not make each trial reload a hundred megabytes.
int trial_window_log(const ArchiveOptions& settings) {
  constexpr int kMostLog = 23;
  const int frame =
      settings.windowLog > 0
          ? settings.windowLog
          : static_cast<int>(
                ZSTD_getCParams(settings.level, ZSTD_CONTENTSIZE_UNKNOWN, 0).windowLog);
  return std::min(frame, kMostLog);
}

// Decides between a member's two forms by compressing each after the bytes the frame's
// window holds: a sample on its own cannot see that a tar's text repeats what earlier
// members left in the window, in the form they were written. The decision depends only on
// the input, never on timing, so that every thread count writes the same archive; the
// frame itself stays one plain stream.
class ContextTrial {
 public:
  explicit ContextTrial(const ArchiveOptions& settings)
      : context_(ZSTD_createCCtx(), ZSTD_freeCCtx),
        windowLog_(trial_window_log(settings)),
        window_(std::size_t{1} << windowLog_) {
    if (!context_) throw std::bad_alloc();
  }

  // Bytes as they go into the frame; the window's worth last seen is kept.
  void saw(std::string_view bytes) {
    if (bytes.size() >= window_) {
      recent_.assign(bytes.substr(bytes.size() - window_));
      return;
    }
    const std::size_t keep = std::min(recent_.size(), window_ - bytes.size());
    recent_.erase(0, recent_.size() - keep);
    recent_.append(bytes);
  }

  // Whether the member goes in stored, given the kind of the member before it (none for
  // the first).
  bool store(std::string_view original, std::string_view transformed,
             std::optional<PayloadKind> before) {
    const double stored = static_cast<double>(compressed(original));
    const double zok = static_cast<double>(compressed(transformed));
    if (!before) return stored < zok;
    return *before == PayloadKind::Stored ? stored < zok * (1.0 + kSwitchMargin)
                                          : stored < zok * (1.0 - kSwitchMargin);
  }

 private:
  std::size_t compressed(std::string_view bytes) {
    ZSTD_CCtx* c = context_.get();
    check_zstd(ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters));
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kContextTrialLevel));
    check_zstd(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog_));
    check_zstd(ZSTD_CCtx_refPrefix(c, recent_.data(), recent_.size()));
    out_.resize(ZSTD_compressBound(bytes.size()));
    const std::size_t n = ZSTD_compress2(c, out_.data(), out_.size(), bytes.data(), bytes.size());
    check_zstd(n);
    return n;
  }

  ContextPtr context_;
  int windowLog_;
  std::size_t window_;
  std::string recent_;
  std::string out_;
};

// The first read's room; each later one asks for as much as is held.
constexpr std::size_t kFirstRead = std::size_t{64} << 10;

// Fills pending from read until it holds more than one member or the input ends; false at
// the end. The whole original's checksum is taken here, over exactly the bytes read. Before
// each read, which may wait on a slow pipe, idle hands on what is ready.
bool fill(const Reader& read, std::size_t memberSize, std::string& pending, Hash64& whole,
          const std::function<void()>& idle) {
  const std::size_t wanted = memberSize + 1;
  std::size_t held = pending.size();
  // Reserved whole, so that it never moves, but cleared only as far as it is read into.
  if (pending.capacity() < wanted) {
    pending.reserve(wanted);
    core::advise_huge_pages(pending.data(), pending.capacity());
  }
  while (held < wanted) {
    // Room grows with what came, so that a small input does not clear a whole member's.
    pending.resize(std::min(wanted, held + std::max(kFirstRead, held)));
    if (idle) idle();
    const std::size_t n = read(pending.data() + held, pending.size() - held);
    if (n == 0) break;
    whole.update(std::string_view(pending.data() + held, n));
    held += n;
  }
  pending.resize(held);
  return held == wanted;
}

// At the fast levels zstd's workers take jobs of 4 MiB (at least two windows), each of
// which starts from the whole window before it. zstd's own jobs there are 8 MiB, starting
// from an eighth of the window: its worker waited for 8 MiB of payload before it began, the
// reading thread then waited for the last job, and a frame of several jobs lost matches
// at each job's start. On the evaluation texts of more than one member, and 20 and 216 MB
// of text, the archives at -1, -3, -6 and -9 came out 1.9 % smaller to 0.01 % larger. The
// strong levels keep -19's jobs of 32 MiB with their larger window (set_strong_window), which
// start from the whole window already.
constexpr std::size_t kFastJob = std::size_t{4} << 20;

void set_fast_jobs(ZSTD_CCtx* context, const ArchiveOptions& settings) {
  if (settings.level >= kStrongLevelsFrom || settings.windowLog > 0) return;
  const unsigned windowLog = ZSTD_getCParams(settings.level, ZSTD_CONTENTSIZE_UNKNOWN, 0).windowLog;
  const std::size_t job = std::max(kFastJob, std::size_t{2} << windowLog);
  check_zstd(ZSTD_CCtx_setParameter(context, ZSTD_c_jobSize, static_cast<int>(job)));
  check_zstd(ZSTD_CCtx_setParameter(context, ZSTD_c_overlapLog, 9));  // the whole window
}

// From level 10 on: the larger window of kMembersWindowLog, with its jobs.
void set_strong_window(ZSTD_CCtx* context, const ArchiveOptions& settings, bool workers) {
  const int log = members_window_log(settings);
  if (log == 0) return;
  check_zstd(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, log));
  if (workers) check_zstd(ZSTD_CCtx_setParameter(context, ZSTD_c_jobSize, kMembersJobSize));
}

// The zstd frame of layout 2, its bytes handed on as zstd makes them and checksummed.
class FrameWriter {
 public:
  FrameWriter(const ArchiveOptions& settings, const Writer& write)
      : context_(configured_context(settings)), write_(write), out_(ZSTD_CStreamOutSize(), '\0') {
    check_zstd(ZSTD_CCtx_getParameter(context_, ZSTD_c_nbWorkers, &workers_));
    if (workers_ > 0) set_fast_jobs(context_, settings);
    set_strong_window(context_, settings, workers_ > 0);
  }

  void add(std::string_view bytes) { compress(bytes, ZSTD_e_continue); }
  // What zstd's workers have finished, written out; the frame's bytes stay the same. Only
  // when there is some: asked for more with no input, zstd waits for its oldest job to make
  // some, and this thread, which reads and transforms the next members, would wait with it.
  void hand_on() {
    if (workers_ == 0 || ZSTD_toFlushNow(context_) > 0) compress({}, ZSTD_e_continue);
  }
  void end() { compress({}, ZSTD_e_end); }
  std::uint64_t size() const { return size_; }
  std::uint64_t hash() const { return hash_.digest(); }

 private:
  void compress(std::string_view bytes, ZSTD_EndDirective mode) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
      ZSTD_outBuffer sink{out_.data(), out_.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context_, &sink, &in, mode);
      check_zstd(left);
      const std::string_view made(out_.data(), sink.pos);
      if (!made.empty()) {
        hash_.update(made);
        size_ += made.size();
        write_(made);
      }
      const bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size && sink.pos < sink.size;
      if (done) return;
    }
  }

  ZSTD_CCtx* context_;
  int workers_ = 0;
  const Writer& write_;
  std::string out_;
  Hash64 hash_;
  std::uint64_t size_ = 0;
};

ArchiveEntry layout1_entry(Archive&& made) {
  ArchiveEntry entry;
  entry.header = made.header;
  entry.trailer = made.trailer;
  entry.archiveSize = made.bytes.size();
  entry.payloadSize = made.payloadSize;
  return entry;
}

ArchiveEntry write_members(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::WorkerPool* pool, core::SharedPool* shared,
                           std::size_t memberSize) {
  Hash64 whole;
  std::string pending;
  bool more = fill(read, memberSize, pending, whole, nullptr);
  if (!more) {
    Archive made = make_archive(pending, settings);
    write(made.bytes);
    return layout1_entry(std::move(made));
  }

  ArchiveEntry entry;
  entry.header.version = kMembersVersion;
  entry.header.memberSizeLog = member_size_log(memberSize);
  entry.header.level = static_cast<std::int8_t>(settings.level);
  entry.header.dictionary = settings.dictionary != nullptr ? settings.dictionary->fingerprint() : 0;
  const std::string header = header_frame(entry.header);
  write(header);

  std::optional<core::WorkerPool> own;
  const int asked = zstd_workers(settings.threads);
  int threads = 1;
  if (pool != nullptr) {
    threads = std::max(1, pool->size());
  } else if (asked > 1) {
    pool = shared != nullptr ? shared->get() : &own.emplace(asked);
    if (pool != nullptr) threads = std::max(1, std::min(asked, pool->size()));
  }
  FrameWriter frame(settings, write);
  std::uint64_t originalSize = 0;
  // Two members per thread keep every worker busy while the oldest goes into the frame.
  // Room for a member and the byte past it, or a member's payload (a zok file adds its
  // header and trailer: larger ones grow).
  SpareBuffers spares(memberSize + 64);
  MemberEncoders encoders(settings, spares);
  core::OrderedJobs<EncodedMember> members(pool, 2 * static_cast<std::size_t>(threads));
  std::optional<ContextTrial> trial;
  if (chosen_in_context(settings)) trial.emplace(settings);
  std::optional<PayloadKind> before;
  const auto put_oldest = [&] {
    EncodedMember member = members.take();
    if (!member.original.empty() && trial->store(member.original, member.payload, before)) {
      std::swap(member.payload, member.original);
      member.head.kind = PayloadKind::Stored;
      member.head.switches = 0;
      member.head.payloadSize = member.head.originalSize;
    }
    if (!member.original.empty()) spares.give(std::move(member.original));
    before = member.head.kind;
    std::string head;
    append_member_head(head, member.head);
    frame.add(head);
    frame.add(member.payload);
    if (trial) {
      trial->saw(head);
      trial->saw(member.payload);
    }
    spares.give(std::move(member.payload));
    entry.members.push_back(member.head);
    originalSize += member.head.originalSize;
  };
  for (;;) {
    while (pending.size() > memberSize || (!more && !pending.empty())) {
      const std::size_t cut =
          pending.size() > memberSize ? member_cut(pending, memberSize) : pending.size();
      // The member keeps the buffer it was read into; what follows it, a line or less, goes
      // into a spare one.
      std::string member = std::exchange(pending, spares.take());
      pending.assign(member, cut);
      member.resize(cut);
      // Members go into the frame as soon as they are ready, so that a pipe sees them early.
      while (members.full() || members.ready()) put_oldest();
      members.submit([&encoders, member = std::move(member)]() mutable {
        return encoders.encode(std::move(member));
      });
    }
    if (!more) break;
    more = fill(read, memberSize, pending, whole, [&] {
      while (members.ready()) put_oldest();
      frame.hand_on();
    });
  }
  while (!members.empty()) put_oldest();
  frame.end();

  MembersTrailer trailer{originalSize, whole.digest(), frame.hash(), entry.members};
  const std::string tail = members_trailer_frame(trailer);
  write(tail);
  entry.trailer = ArchiveTrailer{trailer.originalSize, trailer.originalHash, trailer.payloadHash};
  entry.payloadSize = frame.size();
  entry.archiveSize = header.size() + frame.size() + tail.size();
  return entry;
}

}  // namespace

ArchiveEntry write_archive(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::WorkerPool* pool, std::size_t memberSize) {
  return write_members(read, write, settings, pool, nullptr, memberSize);
}

ArchiveEntry write_archive(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::SharedPool& shared, std::size_t memberSize) {
  return write_members(read, write, settings, nullptr, &shared, memberSize);
}

}  // namespace zok::archiving
