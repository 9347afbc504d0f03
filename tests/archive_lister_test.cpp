// The archives listed as they are read forward, for -l: the same entries and refusals as the
// lister in memory, for every layout, cut and damaged byte, from a small share of the bytes.
#include "archive/archive_lister.h"

#include <gtest/gtest.h>
#include <zok/zok.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "archive/archive_writer.h"
#include "archive/member_writer.h"
#include "archive_test_inputs.h"
#include "input_in_pieces.h"
#include "plain_zstd_view.h"

namespace zok::archiving {
namespace {

using test::fixture;
using test::prose;
using test::prose_of;
using test::random_bytes;

ArchiveOptions fast() {
  ArchiveOptions options;
  options.dictionary = &fixture();
  options.level = 3;
  return options;
}

std::string layout(const std::string& input, std::uint8_t version) {
  return make_archive(input, fast(), version).bytes;
}

// An archive of members of memberSize bytes, as zokz writes them but smaller.
std::string members(const std::string& input, std::size_t memberSize) {
  std::string out;
  std::string_view rest = input;
  write_archive(
      [&rest](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, rest.size());
        rest.copy(buffer, n);
        rest.remove_prefix(n);
        return n;
      },
      [&](std::string_view part) { out.append(part); }, fast(), nullptr, memberSize);
  return out;
}

// What an entry says, every field, for comparisons that name what differs.
std::string described(const std::vector<ArchiveEntry>& entries) {
  std::ostringstream out;
  for (const ArchiveEntry& e : entries) {
    out << (e.plain ? "plain" : "archive") << " v" << int{e.header.version} << " kind "
        << int(e.header.kind) << " log " << int{e.header.memberSizeLog} << " switches "
        << int{e.header.switches} << " level " << int{e.header.level} << " dict "
        << e.header.dictionary << " size " << e.trailer.originalSize << " hash "
        << e.trailer.originalHash << " payloadHash " << e.trailer.payloadHash << " kept "
        << e.trailer.originalHashKept << " archive " << e.archiveSize << " payload "
        << e.payloadSize << " members";
    for (const MemberHead& m : e.members)
      out << " " << int(m.kind) << "/" << int{m.switches} << "/" << m.payloadSize << "/"
          << m.originalSize << "/" << m.originalHash;
    out << "\n";
  }
  return out.str();
}

// The lister read forward, its reads a few bytes each (so that every peek spans reads), and
// how many bytes it was handed; with seek, the rest is skipped, else read and dropped.
struct Forward {
  std::string listed;  // described(), or the refusal
  std::uint64_t read = 0;
};

Forward forward(const std::string& bytes, bool seek) {
  Forward result;
  test::InputInPieces pieces(bytes, {7});
  const Skipper skip = [&](std::uint64_t n) { return pieces.skip(n); };
  try {
    result.listed = described(list_forward(pieces.reader(), seek ? skip : Skipper()));
  } catch (const Refusal& refusal) {
    result.listed =
        std::string("refused ") + std::to_string(int(refusal.code())) + ": " + refusal.what();
  }
  result.read = pieces.handed();
  return result;
}

std::string in_memory(const std::string& bytes, bool& checksumRefusal) {
  checksumRefusal = false;
  try {
    return described(list_archives(bytes));
  } catch (const Refusal& refusal) {
    const std::string what = refusal.what();
    // The refusals that need the payload read, which the lister read forward leaves to the
    // restore.
    checksumRefusal = what == "damaged archive (its payload fails the trailer's checksum)" ||
                      what == "damaged archive (it fails its header's check)";
    return "refused " + std::to_string(int(refusal.code())) + ": " + what;
  }
}

std::vector<std::string> archives() {
  const std::string text = prose().substr(0, 5000);
  const std::string noise = random_bytes(3000, 4);
  const std::string plain = test::zstd_frame_unchecked(text);
  const std::string skippable(
      "\x50\x2a\x4d\x18\x03\x00\x00\x00"
      "abc",
      11);
  return {
      layout(text, kCompactVersion),
      layout(noise, kCompactVersion),
      layout("", kCompactVersion),
      layout(text, kFormatVersion),
      layout(noise, kFormatVersion),
      members(text + noise + text, 2048),
      layout(text, kCompactVersion) + layout(noise, kFormatVersion) + members(text, 1024),
      plain + skippable + layout(text, kCompactVersion) + plain,
  };
}

TEST(ArchiveLister, ListsWhatTheListerInMemoryListsWithOrWithoutSeeking) {
  for (const std::string& bytes : archives()) {
    bool checksum = false;
    const std::string expected = in_memory(bytes, checksum);
    ASSERT_EQ(expected.find("refused"), std::string::npos) << expected;
    EXPECT_EQ(forward(bytes, true).listed, expected);
    EXPECT_EQ(forward(bytes, false).listed, expected);
  }
}

// Every cut, and every byte changed (the layouts' own frames) or a sample of them (the
// payloads): refused alike, but where the payload's checksum, which needs the payload read,
// refuses it first (a damaged block header can end a frame early: the bytes after it are
// then unknown data to a lister that does not read the payload).
TEST(ArchiveLister, RefusesWhatTheListerInMemoryRefusesInTheSameWords) {
  std::mt19937 random(7);
  for (const std::string& bytes : archives()) {
    std::vector<std::string> damaged;
    for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 64)
      damaged.push_back(bytes.substr(0, size));
    for (std::size_t at = 0; at < bytes.size(); at += 1 + (at > 64 ? random() % 17 : 0)) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ (1 + random() % 255));
      damaged.push_back(changed);
    }
    for (const std::string& input : damaged) {
      bool checksum = false;
      const std::string expected = in_memory(input, checksum);
      if (!checksum) {
        EXPECT_EQ(forward(input, true).listed, expected);
      }
    }
  }
}

// A large archive is listed from its own frames and its blocks' headers: a small share of its
// bytes, whichever layout holds it.
TEST(ArchiveLister, ReadsOnlyTheFramesOwnBytesWhereItCanSeek) {
  const std::string input = prose_of(3 << 20) + random_bytes(2 << 20, 9);
  for (const std::string& bytes :
       {layout(input, kCompactVersion), layout(input, kFormatVersion), members(input, 1 << 20)}) {
    const Forward listed = forward(bytes, true);
    EXPECT_EQ(listed.listed.find("refused"), std::string::npos) << listed.listed;
    EXPECT_LT(listed.read, bytes.size() / 50) << listed.read << " of " << bytes.size();
  }
}

}  // namespace
}  // namespace zok::archiving
