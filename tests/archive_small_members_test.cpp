// Archives of many small members, as the writer's member size seam makes them: cheap enough to
// round-trip every kind of cut and damage every byte, on one thread and on several (the
// thread sanitizer runs these). And the default size, which must keep its bytes.
#include <gtest/gtest.h>
#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "archive/archive_writer.h"
#include "archive/member_reader.h"
#include "archive/member_writer.h"
#include "archive/run_share.h"
#include "archive_test_inputs.h"
#include "common/worker_pool.h"
#include "input_in_pieces.h"

namespace zok::archiving {
namespace {

using test::expect_verified_prefix;
using test::fixture;
using test::InputInPieces;
using test::prose_of;
using test::random_bytes;
using test::reader_in_pieces;

// The bytes of input, handed out a few at a time so that reads end anywhere.
Reader reader_of(const std::string& input, std::size_t most = 1000) {
  return reader_in_pieces(input, {most});
}

ArchiveOptions fast(int threads) {
  ArchiveOptions options;
  options.dictionary = &fixture();
  options.level = 3;
  options.threads = threads;
  return options;
}

struct Written {
  std::string bytes;
  ArchiveEntry entry;
};

Written write_of(const std::string& input, int threads, std::size_t memberSize) {
  Written out;
  out.entry = write_archive(
      reader_of(input), [&](std::string_view part) { out.bytes.append(part); }, fast(threads),
      nullptr, memberSize);
  return out;
}

// What restore_stream writes before it returns or refuses; refused tells which. Without a
// pool, the call starts its own threads.
std::string restored_of(const std::string& archive, int threads, bool& refused,
                        core::WorkerPool* pool = nullptr) {
  RestoreSettings settings;
  settings.threads = threads;
  std::string out;
  refused = false;
  try {
    restore_stream(
        reader_of(archive, 777), []() -> const Dictionary& { return fixture(); }, settings,
        [&](std::string_view part) { out.append(part); }, pool);
  } catch (const Refusal&) {
    refused = true;
  }
  return out;
}

struct Case {
  const char* name;
  std::size_t memberSize;
  std::string bytes;
};

std::vector<Case> cases() {
  std::string crlfRun = prose_of(700);
  crlfRun.resize(crlfRun.rfind('\n') + 1);
  while (crlfRun.size() < 3000) crlfRun += "\r\n";
  std::string mixed;
  for (unsigned i = 0; i < 6; ++i) mixed += prose_of(3000 + 500 * i) + random_bytes(2500, i);
  return {
      {"text", 4096, prose_of(40000)},
      {"stored", 4096, random_bytes(30000, 1)},
      {"mixed members", 4096, mixed},
      {"a cut inside a CR LF run", 1024, crlfRun + prose_of(900)},
      {"binary at a cut", 2048, prose_of(1500) + random_bytes(1500, 2) + prose_of(3000)},
      {"one byte past a member", 4096, prose_of(4097)},
      {"two whole members of bytes", 4096, std::string(8192, 'x')},
      {"an odd member size", 777, test::with_crlf(prose_of(9000))},
  };
}

TEST(ArchiveSmallMembers, RoundTripAcrossEveryCutTheSameOnEveryThreadCount) {
  for (const Case& input : cases()) {
    SCOPED_TRACE(input.name);
    const Written one = write_of(input.bytes, 1, input.memberSize);
    EXPECT_EQ(one.entry.header.version, kMembersVersion);
    for (int threads : {2, 8})
      EXPECT_TRUE(write_of(input.bytes, threads, input.memberSize).bytes == one.bytes) << threads;

    std::uint64_t total = 0;
    for (const MemberHead& member : one.entry.members) {
      EXPECT_LE(member.originalSize, input.memberSize);
      // A cut after a line feed keeps a CR LF pair whole.
      total += member.originalSize;
      if (total < input.bytes.size()) {
        EXPECT_NE(input.bytes[total - 1], '\r') << total;
      }
    }
    EXPECT_EQ(total, input.bytes.size());
    EXPECT_EQ(list_archives(one.bytes).at(0).members, one.entry.members);

    for (int threads : {1, 3}) {
      bool refused = true;
      EXPECT_TRUE(restored_of(one.bytes, threads, refused) == input.bytes) << threads;
      EXPECT_FALSE(refused) << threads;
    }
  }
}

// The inputs of a run, written and restored one after another on one pool whatever share of
// it each asks for, give the bytes of a run on its own threads.
TEST(ArchiveSmallMembers, InputsOneAfterAnotherShareOnePool) {
  RunShare shared(3);
  for (const Case& input : cases()) {
    SCOPED_TRACE(input.name);
    const std::string alone = write_of(input.bytes, 1, input.memberSize).bytes;
    for (int threads : {1, 2, 3}) {
      std::string bytes;
      write_archive(
          reader_of(input.bytes), [&](std::string_view part) { bytes.append(part); }, fast(threads),
          shared.pool(), input.memberSize);
      EXPECT_TRUE(bytes == alone) << threads;
      RestoreSettings settings;
      settings.threads = threads;
      std::string out;
      restore_stream(
          reader_of(alone, 777), []() -> const Dictionary& { return fixture(); }, settings,
          [&](std::string_view part) { out.append(part); }, shared);
      EXPECT_TRUE(out == input.bytes) << threads;
    }
  }
}

TEST(ArchiveSmallMembers, InputsOfOneMemberOrNoneKeepTheOnePayloadLayout) {
  for (const std::string& input : {std::string(), prose_of(4096)}) {
    const Written one = write_of(input, 2, 4096);
    EXPECT_EQ(one.entry.header.version, kCompactVersion) << input.size();
    bool refused = true;
    EXPECT_TRUE(restored_of(one.bytes, 2, refused) == input);
    EXPECT_FALSE(refused);
  }
}

TEST(ArchiveSmallMembers, EveryDamagedByteOrCutLeavesOnlyVerifiedMembersWritten) {
  std::string original;
  for (unsigned i = 0; i < 4; ++i) original += prose_of(5000) + random_bytes(1500, 10 + i);
  const Written packed = write_of(original, 1, 2048);
  ASSERT_GE(packed.entry.members.size(), 8u);
  std::mt19937 random(25);
  // One pool for every restore: threads started for each would take most of the time.
  core::WorkerPool pool(4);
  for (std::size_t at = 0; at < packed.bytes.size(); ++at) {
    std::string damaged = packed.bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    for (core::WorkerPool* threads : {static_cast<core::WorkerPool*>(nullptr), &pool}) {
      bool refused = false;
      const std::string written = restored_of(damaged, 1, refused, threads);
      EXPECT_TRUE(refused) << "restored with byte " << at << " changed"
                           << (threads != nullptr ? ", on the pool" : "");
      expect_verified_prefix(written, original, packed.entry.members);
    }
  }
  for (std::size_t size = 0; size < packed.bytes.size(); size += 13) {
    bool refused = false;
    const std::string written = restored_of(packed.bytes.substr(0, size), 3, refused, &pool);
    EXPECT_TRUE(refused) << size;
    expect_verified_prefix(written, original, packed.entry.members);
  }
}

// The archive with the first member's bytes changed inside its payload frame, and the frame's
// checksums and the trailer made right again: only that member's own check fails.
std::string with_first_member_changed(const std::string& archive) {
  const std::size_t frameSize = ZSTD_findFrameCompressedSize(archive.data() + kHeaderFrameSize,
                                                             archive.size() - kHeaderFrameSize);
  // The frame's size is not in its header (the writer streams it): its members are small.
  std::string content(std::size_t{1} << 20, '\0');
  content.resize(ZSTD_decompress(content.data(), content.size(), archive.data() + kHeaderFrameSize,
                                 frameSize));
  content[kMemberHeadSize + 10] ^= 1;
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                     ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  frame.resize(
      ZSTD_compress2(context.get(), frame.data(), frame.size(), content.data(), content.size()));
  const std::string_view trailerBytes =
      std::string_view(archive).substr(kHeaderFrameSize + frameSize);
  MembersTrailer trailer = parse_members_trailer(
      trailerBytes, parse_header(std::string_view(archive).substr(0, kHeaderFrameSize)));
  trailer.payloadHash = hash64(frame);
  return archive.substr(0, kHeaderFrameSize) + frame + members_trailer_frame(trailer);
}

// The first member's own refusal ends the writing: the members after it, already decoded on
// the workers, pass their checks but must not be written after a refused one. The one worker
// is held until the second member has been read, so that the first member's refusal is met
// inside the frame, with the second waiting behind it.
TEST(ArchiveSmallMembers, AMembersOwnRefusalWritesNothingAfterIt) {
  const std::string original = random_bytes(3000, 30);
  const Written packed = write_of(original, 1, 1024);
  ASSERT_GE(packed.entry.members.size(), 3u);
  const std::string damaged = with_first_member_changed(packed.bytes);
  // Where the second member ends in the archive, give or take a few bytes of the frame's own,
  // and a read after it: the third is read only then.
  const std::size_t secondEnd = kHeaderFrameSize + 64 + 2 * kMemberHeadSize +
                                packed.entry.members[0].originalSize +
                                packed.entry.members[1].originalSize;
  for (bool held : {false, true}) {
    core::WorkerPool pool(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool released = !held;
    pool.submit([&](int) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return released; });
    });
    InputInPieces pieces(damaged, {64});
    const Reader slowly = [&](char* buffer, std::size_t capacity) {
      const std::size_t n = pieces.read(buffer, capacity);
      if (pieces.position() >= secondEnd) {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
      }
      return n;
    };
    std::string written;
    try {
      restore_stream(
          slowly, []() -> const Dictionary& { return fixture(); }, RestoreSettings{},
          [&](std::string_view part) { written.append(part); }, &pool);
      ADD_FAILURE() << "restored with its first member changed";
    } catch (const Refusal& e) {
      EXPECT_EQ(e.code(), ErrorCode::ChecksumMismatch) << e.what();
    }
    EXPECT_EQ(written.size(), 0u) << (held ? "held" : "free");
  }
}

// zstd's content checksum of the members' frame is left to the trailer's payload checksum,
// which covers it: changed, it is refused there, once every member has passed its own check
// and been written.
TEST(ArchiveSmallMembers, AChangedContentChecksumIsRefusedByTheTrailer) {
  const std::string original = prose_of(12000);
  const Written packed = write_of(original, 1, 4096);
  ASSERT_GE(packed.entry.members.size(), 2u);
  const std::size_t frameEnd = kHeaderFrameSize + packed.entry.payloadSize;
  for (std::size_t at = frameEnd - 4; at < frameEnd; ++at) {
    std::string damaged = packed.bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    std::string written;
    try {
      restore_stream(
          reader_of(damaged), []() -> const Dictionary& { return fixture(); }, RestoreSettings{},
          [&](std::string_view part) { written.append(part); });
      ADD_FAILURE() << "restored with byte " << at << " changed";
    } catch (const Refusal& e) {
      EXPECT_EQ(e.code(), ErrorCode::DamagedArchive) << e.what();
      EXPECT_STREQ(e.what(), "damaged archive (its payload fails the trailer's checksum)");
    }
    EXPECT_TRUE(written == original) << at;
  }
}

// The members' frame skips zstd's content check, and the reader's zstd context is kept from
// frame to frame: a plain zstd frame after the archive must still have its own checked.
TEST(ArchiveSmallMembers, APlainFrameAfterTheMembersStillHasItsContentChecked) {
  const std::string original = prose_of(12000);
  const Written packed = write_of(original, 1, 4096);
  ASSERT_GE(packed.entry.members.size(), 2u);
  const std::string tail = prose_of(3000);
  std::string plain = zstd_frames(tail, fast(1), InputSize::Announced);
  plain.back() = static_cast<char>(plain.back() ^ 0x01);  // in the content checksum
  for (int threads : {1, 4}) {
    RestoreSettings settings;
    settings.threads = threads;
    std::string written;
    EXPECT_THROW(
        restore_stream(
            reader_of(packed.bytes + plain), []() -> const Dictionary& { return fixture(); },
            settings, [&](std::string_view part) { written.append(part); }),
        Refusal)
        << threads << " threads";
    EXPECT_TRUE(written.compare(0, original.size(), original) == 0) << threads << " threads";
  }
}

// The default member size writes what it wrote before the seam existed: these digests are
// of archives written then.
TEST(ArchiveSmallMembers, TheDefaultMemberSizeKeepsTheArchivesBytes) {
  const std::string input = prose_of(kMemberSize + 300000) + random_bytes(kMemberSize / 2, 7);
  for (int threads : {1, 4}) {
    std::string bytes;
    write_archive(
        reader_of(input, 1 << 16), [&](std::string_view part) { bytes.append(part); },
        fast(threads));
    EXPECT_EQ(bytes.size(), 2121317u) << threads;
    EXPECT_EQ(hash64(bytes), 0xe5d05d5dfd1d290fu) << threads;
  }
}

}  // namespace
}  // namespace zok::archiving
