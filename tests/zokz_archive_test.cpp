// The zokz archive in memory: what it holds, what plain zstd makes of it, and that every
// truncation and every damaged byte is refused before anything is restored.
#include <gtest/gtest.h>
#include <zok/zok.h>
#include <zstd.h>

#include <random>
#include <string>

#include "api_fixture.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive_test_inputs.h"
#include "common/hex_text.h"
#include "golden_inputs.h"
#include "plain_zstd_view.h"
#include "test_files.h"

namespace zok::archiving {
namespace {

using test::fixture;
using test::prose;
using test::random_bytes;

Archive archive_of(const std::string& input, int level = 3) {
  ArchiveOptions options;
  options.level = level;
  options.dictionary = &fixture();
  return make_archive(input, options);
}

std::string restored(const std::string& archive) {
  std::string out;
  restore_archives(archive, fixture, RestoreSettings{}, out);
  return out;
}

using test::plain_zstd;

TEST(ZokzArchive, TextIsKeptAsAZokFileThatPlainZstdGivesBack) {
  const Archive archive = archive_of(prose());
  EXPECT_EQ(archive.header.kind, PayloadKind::Zok);
  EXPECT_EQ(archive.header.dictionary, fixture().fingerprint());
  const std::string zokFile = plain_zstd(archive.bytes);
  EXPECT_EQ(zokFile.compare(0, 3, "ZOK"), 0);
  zok::DecodeOptions back;
  back.dictionary = &fixture();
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
    // Never larger than zstd alone by more than the header and trailer frames.
    ArchiveOptions alone;
    alone.level = 3;
    EXPECT_LE(archive.bytes.size(),
              zstd_frames(input, alone).size() + kHeaderFrameSize + kTrailerFrameSize);
  }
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

// Every shorter archive and every archive with one byte changed, anywhere: refused, and
// nothing of it restored.
TEST(ZokzArchive, EveryTruncationAndEveryDamagedByteIsRefused) {
  for (const std::string& input : {prose().substr(0, 3000), random_bytes(2000, 3)}) {
    const std::string archive = archive_of(input).bytes;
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
}

}  // namespace
}  // namespace zok::archiving
