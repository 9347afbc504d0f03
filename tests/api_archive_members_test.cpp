// Archives of more than one member, as a user of the public library sees them: round trips
// across the members' cuts, the same bytes for every number of threads, the index, and
// damage in each member, which leaves only verified members written.
#include <gtest/gtest.h>
#include <zok/zok.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "archive_test_inputs.h"
#include "plain_zstd_view.h"

namespace zok::test {
namespace {

constexpr std::size_t kMember = kArchiveMember;

ArchiveOptions fast(int threads = 1) {
  ArchiveOptions options;
  options.dictionary = &fixture();
  options.level = 1;
  options.threads = threads;
  return options;
}

UnarchiveOptions back(int threads = 1) {
  UnarchiveOptions options;
  options.dictionary = &fixture();
  options.threads = threads;
  return options;
}

struct MembersCase {
  const char* name;
  std::string bytes;
};

std::vector<MembersCase> members_cases() {
  std::string crlfRun = prose_of(kMember / 2 + 1000);
  crlfRun.resize(crlfRun.rfind('\n') + 1);
  while (crlfRun.size() < kMember + 200000) crlfRun += "\r\n";
  std::string binaryAtCut = prose_of(kMember - 300000) + random_bytes(600000, 3) + prose_of(5000);
  return {
      {"one byte past a member", prose_of(kMember + 1)},
      {"a cut inside a CR LF run", crlfRun + prose_of(3000)},
      {"binary at a cut", binaryAtCut},
      // No line feed: members of exactly 4 MiB, and no empty one after the last.
      {"two whole members of bytes", std::string(2 * kMember, 'x')},
      {"text, binary, text", prose_of(5000000) + random_bytes(5000000, 4) + prose_of(3000000)},
  };
}

TEST(ApiArchiveMembers, RoundTripsAcrossTheCutsTheSameForEveryThreadCount) {
  for (const MembersCase& input : members_cases()) {
    SCOPED_TRACE(input.name);
    const std::string packed = archive(input.bytes, fast(1));
    for (int threads : {2, 8})
      EXPECT_TRUE(archive(input.bytes, fast(threads)) == packed) << threads;
    std::istringstream streamIn(input.bytes);
    std::ostringstream streamOut;
    archive(streamIn, streamOut, fast(3));
    EXPECT_TRUE(streamOut.str() == packed);

    for (int threads : {1, 4}) EXPECT_TRUE(unarchive(packed, back(threads)) == input.bytes);
    std::istringstream archiveIn(packed);
    std::ostringstream restored;
    unarchive(archiveIn, restored, back(2));
    EXPECT_TRUE(restored.str() == input.bytes);

    const std::vector<MemberInfo> members = list_archive_members(packed);
    ASSERT_GE(members.size(), 2u);
    std::uint64_t total = 0;
    for (const MemberInfo& member : members) {
      EXPECT_GT(member.originalSize, 0u);
      EXPECT_LE(member.originalSize, kMember);
      total += member.originalSize;
    }
    EXPECT_EQ(total, input.bytes.size());
    const ArchiveInfo info = list_archive(packed).at(0);
    EXPECT_EQ(info.originalSize, input.bytes.size());
    EXPECT_EQ(info.archiveSize, packed.size());
    // Any zstd decoder reads it: the members' payloads with their heads between them.
    EXPECT_GT(plain_zstd(packed).size(), 20 * members.size());
  }
}

TEST(ApiArchiveMembers, EachMemberIsTransformedOrStoredAsItsOwnSampleSays) {
  const std::string mixed = prose_of(9000000) + random_bytes(9000000, 5);
  const std::vector<MemberInfo> members = list_archive_members(archive(mixed, fast()));
  const auto kind_of = [&](std::size_t i) { return members.at(i).kind; };
  EXPECT_EQ(kind_of(0), PayloadKind::Zok);
  EXPECT_TRUE(members.front().useDictionary);
  EXPECT_EQ(kind_of(members.size() - 1), PayloadKind::Stored);
  EXPECT_FALSE(members.back().useDictionary);
}

// The prose's words in an order of their own: text that the transform helps and that
// nothing before it repeats.
std::string shuffled_words(std::size_t n, unsigned seed) {
  std::vector<std::string> words;
  std::istringstream in(prose());
  for (std::string word; in >> word;) words.push_back(word);
  std::mt19937 random(seed);
  std::string text;
  for (int column = 1; text.size() < n; ++column)
    text += words[random() % words.size()] + (column % 12 == 0 ? "\n" : " ");
  text.resize(n);
  return text;
}

TEST(ApiArchiveMembers, AtStrongLevelsTextThatRepeatsTheWindowKeepsTheFormItWasWrittenIn) {
  // The first member is mostly bytes no compressor shrinks and ends in the words; the second
  // repeats them, which only the form they went into the window in finds there.
  const std::string words = shuffled_words(kMember / 4, 8);
  const std::string input = random_bytes(kMember - words.size(), 9) + words + words + words + words;
  ArchiveOptions strong = fast();
  strong.level = 10;
  const std::string packed = archive(input, strong);
  const std::vector<MemberInfo> members = list_archive_members(packed);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].kind, members[0].kind);
  EXPECT_EQ(unarchive(packed, back()), input);
}

TEST(ApiArchiveMembers, AtStrongLevelsTheMembersFindWhatTheyRepeatFrom16MiBBack) {
  // Bytes no compressor shrinks, repeated 12 MiB later: beyond the 4 MiB window of levels
  // 9 to 16, within the 16 MiB that the strong levels give a frame of members (level 12's
  // tables are the first that reach that far).
  const std::string repeated = random_bytes(2 << 20, 10);
  const std::string input = repeated + random_bytes(10 << 20, 11) + repeated;
  const double once = static_cast<double>(input.size() - repeated.size());
  for (int level : {9, 12}) {
    SCOPED_TRACE(level);
    ArchiveOptions options = fast();
    options.level = level;
    const std::string packed = archive(input, options);
    const double size = static_cast<double>(packed.size());
    if (level >= 10) {
      EXPECT_LT(size, once * 1.01);
      EXPECT_EQ(unarchive(packed, back()), input);
    } else {
      EXPECT_GT(size, once * 1.1);
    }
  }
}

TEST(ApiArchiveMembers, InputsOfOneMemberKeepTheOnePayloadLayout) {
  const std::string text = prose_of(kMember);
  const std::string packed = archive(text, fast());
  EXPECT_TRUE(plain_zstd(packed).compare(0, 3, "ZOK") == 0) << "plain zstd gives the zok file";
  EXPECT_EQ(list_archive_members(packed).size(), 1u);
}

TEST(ApiArchiveMembers, DamageOrTruncationAnywhereLeavesOnlyVerifiedMembersWritten) {
  const std::string original = prose_of(6000000) + random_bytes(3000000, 6) + prose_of(4000000);
  const std::string packed = archive(original, fast());
  const std::vector<MemberInfo> members = list_archive_members(packed);
  ASSERT_GE(members.size(), 3u);
  std::mt19937 random(12);
  std::vector<std::size_t> spots;
  for (int i = 0; i < 40; ++i) spots.push_back(random() % packed.size());
  // The header, the frame's start, the trailer's index and its end.
  for (std::size_t at : {std::size_t{13}, std::size_t{30}, packed.size() - 50, packed.size() - 1})
    spots.push_back(at);
  for (std::size_t at : spots) {
    std::string damaged = packed;
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    for (int threads : {1, 3}) {
      std::string written;
      try {
        unarchive(
            damaged, [&](const char* data, std::size_t size) { written.append(data, size); },
            back(threads));
        ADD_FAILURE() << "restored with byte " << at << " changed";
      } catch (const Error& e) {
        EXPECT_NE(e.code(), ErrorCode::OutOfMemory) << at << ": " << e.what();
      }
      expect_verified_prefix(written, original, members);
      std::string inMemory = "kept";
      EXPECT_THROW(unarchive(damaged, inMemory, back(threads)), Error);
      EXPECT_EQ(inMemory, "kept") << at;
    }
  }
  for (int part = 1; part < 32; ++part) {
    const std::string cut = packed.substr(0, packed.size() * part / 32);
    std::string written;
    EXPECT_THROW(
        unarchive(
            cut, [&](const char* data, std::size_t size) { written.append(data, size); }, back(2)),
        Error)
        << cut.size();
    expect_verified_prefix(written, original, members);
  }
}

TEST(ApiArchiveMembers, AWrongDictionaryIsRefusedBeforeTheFirstMemberThatNeedsIt) {
  const std::string original = random_bytes(5000000, 7) + prose_of(5000000);
  const std::string packed = archive(original, fast());
  const Dictionary other = Dictionary::from_lexicon("zebra\n" + read_file(kTestLexicon));
  UnarchiveOptions wrong;
  wrong.dictionary = &other;
  std::string written;
  try {
    unarchive(
        packed, [&](const char* data, std::size_t size) { written.append(data, size); }, wrong);
    ADD_FAILURE() << "restored with another dictionary";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WrongDictionary) << e.what();
  }
  // At most the stored members before the first transformed one.
  const std::vector<MemberInfo> members = list_archive_members(packed);
  expect_verified_prefix(written, original, members);
  std::uint64_t storedBefore = 0;
  for (const MemberInfo& member : members) {
    if (member.kind == PayloadKind::Zok) break;
    storedBefore += member.originalSize;
  }
  EXPECT_GT(storedBefore, 0u);
  EXPECT_LE(written.size(), storedBefore);
}

}  // namespace
}  // namespace zok::test
