#include "archive/member_writer.h"

#include <zok/zok.h>
#include <zstd.h>

#include <functional>
#include <optional>
#include <utility>

#include "archive/ordered_jobs.h"
#include "common/worker_pool.h"

namespace zok::archiving {
namespace {

// The fast levels' members are chosen for on four blocks of 64 KiB spread over the member:
// their trials would otherwise cost several times zstd's own pass. The strong levels'
// trials take the library's sample, whose better choices their slower pass pays for.
constexpr int kFullTrialsFrom = 10;
constexpr std::size_t kFastSampleBlocks = 4;
constexpr std::size_t kFastSampleBlock = 64 * 1024;

std::string fast_sample(std::string_view member) {
  if (member.size() <= kFastSampleBlocks * kFastSampleBlock) return std::string(member);
  std::string sample;
  const std::size_t step = (member.size() - kFastSampleBlock) / (kFastSampleBlocks - 1);
  for (std::size_t i = 0; i < kFastSampleBlocks; ++i)
    sample.append(member.substr(i * step, kFastSampleBlock));
  return sample;
}

// One member as it goes into the frame: its head, then its payload.
struct EncodedMember {
  MemberHead head;
  std::string payload;
};

// A member's switches are chosen on a sample of it; it is stored when no transform clearly
// helps.
EncodedMember encode_member(const std::string& original, const ArchiveOptions& settings) {
  EncodedMember member;
  member.head.originalSize = static_cast<std::uint32_t>(original.size());
  member.head.originalHash = hash64(original);
  const PayloadChoice choice = settings.level >= kFullTrialsFrom
                                   ? choose_payload(original, settings)
                                   : choose_payload(fast_sample(original), settings);
  // Inside one frame only one of the two can be compressed: a member that the sample cannot
  // tell (a tar's text between compressed files) is stored, which never costs more than
  // zstd alone.
  if (choice.store || (settings.chooseOptions && choice.undecided)) {
    member.payload = original;
    member.head.payloadSize = member.head.originalSize;
    return member;
  }
  member.payload = zok::encode(original, choice.options);
  member.head.kind = PayloadKind::Zok;
  member.head.switches = switches_of(choice.options);
  member.head.payloadSize = static_cast<std::uint32_t>(member.payload.size());
  return member;
}

// Fills pending from read until it holds more than one member or the input ends; false at
// the end. The whole original's checksum is taken here, over exactly the bytes read. Before
// each read, which may wait on a slow pipe, idle hands on what is ready.
bool fill(const Reader& read, std::size_t memberSize, std::string& pending, Hash64& whole,
          const std::function<void()>& idle) {
  const std::size_t wanted = memberSize + 1;
  std::size_t held = pending.size();
  pending.resize(wanted);
  while (held < wanted) {
    if (idle) idle();
    const std::size_t n = read(pending.data() + held, wanted - held);
    if (n == 0) break;
    whole.update(std::string_view(pending.data() + held, n));
    held += n;
  }
  pending.resize(held);
  return held == wanted;
}

// The zstd frame of layout 2, its bytes handed on as zstd makes them and checksummed.
class FrameWriter {
 public:
  FrameWriter(const ArchiveOptions& settings, const Writer& write)
      : context_(configured_context(settings)), write_(write), out_(ZSTD_CStreamOutSize(), '\0') {}

  void add(std::string_view bytes) { compress(bytes, ZSTD_e_continue); }
  // What zstd's workers have finished, written out; the frame's bytes stay the same.
  void hand_on() { compress({}, ZSTD_e_continue); }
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

}  // namespace

ArchiveEntry write_archive(const Reader& read, const Writer& write, const ArchiveOptions& settings,
                           core::WorkerPool* pool, std::size_t memberSize) {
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
  if (pool == nullptr && asked > 1) pool = &own.emplace(asked);
  const int threads = pool != nullptr ? std::max(1, pool->size()) : 1;
  FrameWriter frame(settings, write);
  std::uint64_t originalSize = 0;
  // Two members per thread keep every worker busy while the oldest goes into the frame.
  OrderedJobs<EncodedMember> members(pool, 2 * static_cast<std::size_t>(threads));
  const auto put_oldest = [&] {
    const EncodedMember member = members.take();
    std::string head;
    append_member_head(head, member.head);
    frame.add(head);
    frame.add(member.payload);
    entry.members.push_back(member.head);
    originalSize += member.head.originalSize;
  };
  for (;;) {
    while (pending.size() > memberSize || (!more && !pending.empty())) {
      const std::size_t cut =
          pending.size() > memberSize ? member_cut(pending, memberSize) : pending.size();
      std::string member = pending.substr(0, cut);
      pending.erase(0, cut);
      // Members go into the frame as soon as they are ready, so that a pipe sees them early.
      while (members.full() || members.ready()) put_oldest();
      members.submit(
          [&settings, member = std::move(member)] { return encode_member(member, settings); });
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

}  // namespace zok::archiving
