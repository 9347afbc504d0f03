// The zokz archive in memory: what it holds, what plain zstd makes of it, and that every
// truncation and every damaged byte is refused before anything is restored.
#include <gtest/gtest.h>
#include <zok/zok.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: the window a frame declares
#include <zstd.h>

#include <algorithm>
#include <random>
#include <string>

#include "api_fixture.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/member_reader.h"
#include "archive_test_inputs.h"
#include "common/hex_text.h"
#include "golden_inputs.h"
#include "input_in_pieces.h"
#include "plain_zstd_view.h"
#include "test_files.h"

namespace zok::archiving {
namespace {

using test::fixture;
using test::InputInPieces;
using test::prose;
using test::random_bytes;

Archive archive_of(const std::string& input, int level = 3,
                   std::uint8_t version = kCompactVersion) {
  ArchiveOptions options;
  options.level = level;
  options.dictionary = &fixture();
  return make_archive(input, options, version);
}

// Hands over fixture itself, not its result, because restore_archives takes a callable that yields
// the dictionary. A Refusal passes through and the partial output is lost with it, so tests that
// inspect the output after a refusal call restore_archives directly.
std::string restored(const std::string& archive) {
  std::string out;
  restore_archives(archive, fixture, RestoreSettings{}, out);
  return out;
}

void expect_every_cut_and_change_refused(const std::string& archive) {
  for (std::size_t size = 0; size < archive.size(); ++size) {
    std::string out;
    EXPECT_THROW(restore_archives(archive.substr(0, size), fixture, RestoreSettings{}, out),
                 Refusal)
        << "cut at " << size << " of " << archive.size();
    EXPECT_TRUE(out.empty());
  }
  for (std::size_t at = 0; at < archive.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80}) {
      std::string damaged = archive;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      std::string out;
      EXPECT_THROW(restore_archives(damaged, fixture, RestoreSettings{}, out), Refusal)
          << "byte " << at << " of " << archive.size() << " ^ " << int{flip};
      EXPECT_TRUE(out.empty());
    }
  }
}

using test::plain_zstd;

TEST(ZokzArchive, TextIsKeptAsAZokFileThatPlainZstdGivesBack) {
  const Archive archive = archive_of(prose());
  EXPECT_EQ(archive.header.kind, PayloadKind::Zok);
  EXPECT_EQ(archive.header.dictionary, fixture().fingerprint());
  // The header and trailer frames add nothing to what plain zstd gives back, so the payload's own
  // first bytes lead the result.
  const std::string zokFile = plain_zstd(archive.bytes);
  EXPECT_EQ(zokFile.compare(0, 3, "ZOK"), 0);
  zok::DecodeOptions back;
  back.dictionary = &fixture();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both whole texts.
  EXPECT_TRUE(zok::decode(zokFile, back) == prose());
  EXPECT_TRUE(restored(archive.bytes) == prose());
  EXPECT_EQ(list_archives(archive.bytes).at(0).trailer.originalSize, prose().size());
}

TEST(ZokzArchive, InputsThatNoTransformHelpsAreStoredAsTheyAre) {
  for (const std::string& input : {random_bytes(100000, 3), std::string(), std::string("x")}) {
    const Archive archive = archive_of(input);
    EXPECT_EQ(archive.header.kind, PayloadKind::Stored) << input.size();
    EXPECT_EQ(archive.header.dictionary, 0u);
    EXPECT_TRUE(plain_zstd(archive.bytes) == input);
    EXPECT_TRUE(restored(archive.bytes) == input);
    // zstd's frame for the file, after a header of no more than the tag, version, kind,
    // switches, level and check: the frame declares the size, its checksum is the original's.
    ArchiveOptions alone;
    alone.level = 3;
    EXPECT_TRUE(archive.bytes.substr(kCompactLeastHeaderSize) ==
                zstd_frames(input, alone, InputSize::Announced));
    EXPECT_EQ(list_archives(archive.bytes).at(0).trailer.originalSize, input.size());
  }
}

// Layout 3's header frame holds what its payload frame does not: a zok payload's size and
// hash, the fingerprint when the dictionary switch is on, the size in as few bytes as it
// needs. Each field comes back as written; a size spelled in more bytes than it needs, or
// over what a layout 3 archive may hold, is refused.
TEST(ZokzArchive, TheCompactHeaderHoldsEachFieldInTheBytesItNeeds) {
  struct Case {
    PayloadKind kind;
    std::uint8_t switches;
    std::uint64_t originalSize;
    std::size_t frameSize;
  };
  const Case cases[] = {
      {PayloadKind::Stored, 0, 0, 24},
      {PayloadKind::Zok, 2, 0, 33},
      {PayloadKind::Zok, 2, 127, 33},
      {PayloadKind::Zok, 7, 128, 42},
      {PayloadKind::Zok, 7, 4062, 42},
      {PayloadKind::Zok, 1, 16384, 43},
      {PayloadKind::Zok, 5, kCompactMostOriginal, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.originalSize);
    CompactHeader fields;
    fields.header.kind = c.kind;
    fields.header.switches = c.switches;
    fields.header.level = -5;
    fields.header.dictionary = (c.switches & kSwitchDictionary) != 0 ? 0x0123456789abcdef : 0;
    fields.originalSize = c.originalSize;
    fields.originalHash = c.kind == PayloadKind::Zok ? 0xfedcba9876543210 : 0;
    const std::string frame = "the payload frame";
    const std::string bytes = compact_header_frame(fields, frame);
    ASSERT_EQ(bytes.size(), c.frameSize);
    const CompactHeader parsed = parse_compact_header(bytes + frame);
    EXPECT_EQ(parsed.frameSize, c.frameSize);
    EXPECT_EQ(parsed.header.version, kCompactVersion);
    EXPECT_EQ(parsed.header.kind, c.kind);
    EXPECT_EQ(parsed.header.switches, c.switches);
    EXPECT_EQ(parsed.header.level, -5);
    EXPECT_EQ(parsed.header.dictionary, fields.header.dictionary);
    EXPECT_EQ(parsed.originalSize, c.originalSize);
    EXPECT_EQ(parsed.originalHash, fields.originalHash);
    EXPECT_TRUE(compact_check_matches(parsed, bytes, frame));
    EXPECT_FALSE(compact_check_matches(parsed, bytes, frame.substr(1)));
  }
  CompactHeader fields;
  fields.header.kind = PayloadKind::Zok;
  fields.originalSize = kCompactMostOriginal + 1;
  EXPECT_THROW(parse_compact_header(compact_header_frame(fields, "")), Refusal);
  // 5 as two bytes (0x85 0x00), the frame's size made to agree.
  fields.originalSize = 5;
  std::string padded = compact_header_frame(fields, "");
  padded.insert(padded.size() - 8, 1, '\0');
  padded[padded.size() - 10] = static_cast<char>(0x85);
  padded[4] = static_cast<char>(padded[4] + 1);
  EXPECT_THROW(parse_compact_header(padded), Refusal);
}

TEST(ZokzArchive, ConcatenatedArchivesRestoreInOrder) {
  const std::string a = prose();
  const std::string b = random_bytes(5000, 3);
  const std::string both = archive_of(a).bytes + archive_of(b).bytes;
  EXPECT_TRUE(restored(both) == a + b);
  EXPECT_EQ(list_archives(both).size(), 2u);
}

// What zstd itself wrote restores as zstd restores it, alone or beside archives.
TEST(ZokzArchive, PlainZstdFramesRestoreAsZstdRestoresThem) {
  ArchiveOptions plain;
  plain.level = 3;
  const std::string text = prose();
  const std::string frame = zstd_frames(text, plain);
  EXPECT_TRUE(restored(frame) == text);
  // A skippable frame of another writer gives nothing.
  const std::string skippable(
      "\x50\x2a\x4d\x18\x03\x00\x00\x00"
      "abc",
      11);
  EXPECT_TRUE(restored(skippable + frame + archive_of("tail").bytes) == text + "tail");
  std::string out;
  EXPECT_THROW(restore_archives(frame.substr(0, frame.size() - 1), fixture, RestoreSettings{}, out),
               Refusal);
}

TEST(ZokzArchive, TheFramesDoNotDependOnTheNumberOfWorkers) {
  std::string input;
  while (input.size() < 3 << 20)
    input += prose() + random_bytes(10000, static_cast<unsigned>(input.size()));
  ArchiveOptions one;
  one.level = 3;
  one.dictionary = &fixture();
  ArchiveOptions four = one;
  four.threads = 4;
  EXPECT_TRUE(make_archive(input, one).bytes == make_archive(input, four).bytes);
}

TEST(ZokzArchive, AnotherDictionaryIsRefusedBeforeDecodingNamingBoth) {
  const Archive archive = archive_of(prose());
  const zok::Dictionary other = zok::Dictionary::from_lexicon("the\nof\nand\n");
  std::string out;
  try {
    restore_archives(
        archive.bytes, [&]() -> const zok::Dictionary& { return other; }, RestoreSettings{}, out);
    FAIL() << "restored with another dictionary";
  } catch (const Refusal& refusal) {
    const std::string message = refusal.what();
    EXPECT_NE(message.find(core::hex64(fixture().fingerprint())), std::string::npos) << message;
    EXPECT_NE(message.find(core::hex64(other.fingerprint())), std::string::npos) << message;
  }
  EXPECT_TRUE(out.empty());
}

// Every shorter archive and every archive with one byte changed, anywhere, in the layout
// zokz writes and in the layout 1 of earlier releases: refused, and nothing of it restored.
TEST(ZokzArchive, EveryTruncationAndEveryDamagedByteIsRefused) {
  for (const std::uint8_t version : {kCompactVersion, kFormatVersion}) {
    for (const std::string& input : {prose().substr(0, 3000), random_bytes(2000, 3)}) {
      const std::string archive = archive_of(input, 3, version).bytes;
      SCOPED_TRACE("layout " + std::to_string(version));
      expect_every_cut_and_change_refused(archive);
    }
  }
}

// What the reader in pieces writes of archive, its reads a few bytes each, holding inMemory
// bytes of a layout 1 payload and of its restored bytes in memory (the rest in temporary
// files); refused says whether it refused.
std::string restored_in_pieces(const std::string& archive, std::size_t inMemory, bool& refused) {
  RestoreSettings settings;
  settings.spoolInMemory = inMemory;
  InputInPieces pieces(archive, {333});
  std::string out;
  refused = false;
  try {
    restore_stream(pieces.reader(), fixture, settings,
                   [&](std::string_view part) { out.append(part); });
  } catch (const Refusal&) {
    refused = true;
  }
  return out;
}

// Layout 1 read in pieces, its payload and restored bytes beyond a few kilobytes held in
// temporary files: zok files and stored inputs, a payload of two frames (as zstd's workers
// once wrote), archives in a row; and every cut and every damaged byte refused with nothing
// written, since layout 1 is checked only at its end.
TEST(ZokzArchive, Layout1IsRestoredInPiecesAndWrittenOnlyOnceChecked) {
  const std::string text = prose();
  const std::string noise = random_bytes(20000, 5);
  ArchiveOptions plain;
  plain.level = 3;
  const std::string a = noise.substr(0, 9000);
  const std::string b = noise.substr(9000);
  const std::string frames =
      zstd_frames(a, plain, InputSize::Announced) + zstd_frames(b, plain, InputSize::Announced);
  const std::string twoFrames =
      header_frame(ArchiveHeader{}) + frames +
      trailer_frame(ArchiveTrailer{noise.size(), hash64(noise), hash64(frames)});
  const std::string zokArchive = archive_of(text, 3, kFormatVersion).bytes;
  const std::string storedArchive = archive_of(noise, 3, kFormatVersion).bytes;
  const struct {
    std::string archive;
    std::string original;
  } cases[] = {{zokArchive, text},
               {storedArchive, noise},
               {twoFrames, noise},
               {zokArchive + storedArchive + archive_of(text).bytes, text + noise + text}};
  for (const auto& c : cases) {
    for (const std::size_t inMemory : {std::size_t{1000}, kMemberSize}) {
      bool refused = true;
      EXPECT_TRUE(restored_in_pieces(c.archive, inMemory, refused) == c.original) << inMemory;
      EXPECT_FALSE(refused);
    }
  }
  std::mt19937 random(3);
  for (const std::string& archive : {zokArchive, storedArchive}) {
    for (std::size_t at = 0; at < archive.size(); at += 1 + random() % 7) {
      std::string damaged = archive;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
      for (const std::string& input : {damaged, archive.substr(0, at)}) {
        bool refused = false;
        EXPECT_TRUE(restored_in_pieces(input, 1000, refused).empty()) << at;
        EXPECT_TRUE(refused) << at;
      }
    }
  }
}

// A zstd frame of input that declares a window of 2^windowLog bytes, whatever its size: what
// zstd writes for a stream with --long=31.
std::string frame_with_window(const std::string& input, int windowLog) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
  ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  std::string out(ZSTD_compressBound(input.size()) + 1024, '\0');
  ZSTD_outBuffer sink{out.data(), out.size(), 0};
  ZSTD_inBuffer source{input.data(), input.size(), 0};
  // Announced only at its end, the input's size is unknown to zstd, as on a pipe.
  EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(c, &sink, &source, ZSTD_e_continue)));
  EXPECT_EQ(ZSTD_compressStream2(c, &sink, &source, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(c);
  out.resize(sink.pos);
  return out;
}

std::uint64_t declared_window(const std::string& archive) {
  const std::size_t start = compact_header_size(archive);
  ZSTD_frameHeader header;
  EXPECT_EQ(ZSTD_getFrameHeader(&header, archive.data() + start, archive.size() - start), 0u);
  return header.windowSize;
}

// --long=31 on a small input asks for no more window than the input needs, so that every
// reader restores it; a frame that does need more is refused with the options that allow
// it, not called damaged, and restored when they are given.
TEST(ZokzArchive, WindowsAreCappedToTheInputAndLargerOnesRefusedWithAHint) {
  ArchiveOptions settings;
  settings.level = 3;
  settings.windowLog = 31;
  settings.dictionary = &fixture();
  for (const std::string& input : {random_bytes(300000, 7), prose()}) {
    const Archive capped = make_archive(input, settings);
    EXPECT_LE(declared_window(capped.bytes), 2 * input.size());
    EXPECT_TRUE(restored(capped.bytes) == input);
  }

  const std::string text = prose();
  ArchiveHeader header;
  const std::string frame = frame_with_window(text, 31);
  const std::string wide = header_frame(header) + frame +
                           trailer_frame(ArchiveTrailer{text.size(), hash64(text), hash64(frame)});
  for (const std::string& bytes : {wide, frame}) {
    std::string out;
    try {
      restore_archives(bytes, fixture, RestoreSettings{}, out);
      ADD_FAILURE() << "restored a frame whose window is over the limit";
    } catch (const Refusal& refusal) {
      EXPECT_EQ(refusal.code(), ErrorCode::WindowTooLarge);
      EXPECT_STREQ(refusal.what(),
                   "window size larger than maximum: 2147483648 > 134217728; use --long=31 or "
                   "--memory=2048MB");
    }
    EXPECT_TRUE(out.empty());
    RestoreSettings allowed;
    allowed.windowLogMax = 31;
    restore_archives(bytes, fixture, allowed, out);
    EXPECT_TRUE(out == text);
  }
}

// -l lists what -d restores: plain zstd frames alone or after archives are one entry each
// run, with the sizes they declare.
TEST(ZokzArchive, PlainFramesAreListedAsTheyAreRestored) {
  ArchiveOptions plain;
  plain.level = 3;
  const std::string text = prose();
  const std::string frame = zstd_frames(text, plain);
  const std::vector<ArchiveEntry> alone = list_archives(frame + frame);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_TRUE(alone[0].plain);
  EXPECT_EQ(alone[0].archiveSize, 2 * frame.size());
  EXPECT_EQ(alone[0].trailer.originalSize, kUnknownSize) << "a stream declares no size";
  const std::string sized = zstd_frames(text, plain, InputSize::Announced);
  const std::vector<ArchiveEntry> after = list_archives(archive_of("head").bytes + sized);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_FALSE(after[0].plain);
  EXPECT_TRUE(after[1].plain);
  EXPECT_EQ(after[1].trailer.originalSize, text.size());
}

// Refusals that say what is wrong: bytes after whole archives are not the start of another,
// and layout 0, which no zokz wrote, is no newer layout.
TEST(ZokzArchive, RefusalsNameTrailingDataAndAnUnknownLayout) {
  const std::string archive = archive_of(prose(), 3, kFormatVersion).bytes;
  const std::string message =
      "archive followed by unknown data (at byte " + std::to_string(archive.size()) + ")";
  std::string out;
  for (const auto& refuse : {+[](const std::string& b) { (void)list_archives(b); },
                             +[](const std::string& b) { (void)restored(b); }}) {
    try {
      refuse(archive + "garbage");
      ADD_FAILURE() << "trailing data accepted";
    } catch (const Refusal& refusal) {
      EXPECT_EQ(refusal.what(), message);
      EXPECT_EQ(refusal.code(), ErrorCode::DamagedArchive);
    }
  }
  std::string layout0 = archive;
  layout0[12] = 0;
  const std::uint32_t check =
      static_cast<std::uint32_t>(hash64(std::string_view(layout0).substr(8, 16)));
  for (int i = 0; i < 4; ++i) layout0[24 + i] = static_cast<char>(check >> (8 * i));
  try {
    (void)restored(layout0);
    ADD_FAILURE() << "layout 0 accepted";
  } catch (const Refusal& refusal) {
    EXPECT_STREQ(refusal.what(),
                 "damaged archive (its header names layout 0, which no zokz writes)");
    EXPECT_EQ(refusal.code(), ErrorCode::DamagedArchive);
  }
}

}  // namespace
}  // namespace zok::archiving
