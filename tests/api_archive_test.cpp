// The archive calls of the public library as a user calls them: round trips in memory and
// between streams, the stored payload, what plain zstd makes of an archive, the refusals of
// a wrong dictionary and of damaged archives, and the same bytes as the zokz program writes.
#include <gtest/gtest.h>
#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "archive_test_inputs.h"
#include "golden_inputs.h"
#include "input_in_pieces.h"
#include "plain_zstd_view.h"
#include "sha256.h"
#include "test_files.h"
#include "zok_process.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// A dictionary whose codewords differ from the fixture's: its lines in another order.
const Dictionary& other_dictionary() {
  // The static local is built on the first call and lives until the program ends, so a pointer to
  // it can be kept in options. Putting one line in front of the lexicon moves its other lines down
  // by one place, and that gives other codewords and another fingerprint.
  static const Dictionary dictionary =
      Dictionary::from_lexicon("zebra\n" + read_file(kTestLexicon));
  return dictionary;
}

// The options hold a pointer, not a dictionary. It stays good after the return because fixture()
// hands out a reference to a static object.
ArchiveOptions with_fixture(int level = 3) {
  ArchiveOptions options;
  options.dictionary = &fixture();
  options.level = level;
  return options;
}

// Keeps the pointer as given, so the dictionary must outlive the unarchive call that uses these
// options.
UnarchiveOptions back_with(const Dictionary* dictionary) {
  UnarchiveOptions options;
  options.dictionary = dictionary;
  return options;
}

std::string hex(std::uint64_t value) {
  // Room for "0x", sixteen digits and the closing null: 2 + 16 + 1 = 19. The digits are padded
  // with zeros, so 255 becomes 0x00000000000000ff, and a search in a message has to find the full
  // width.
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool is_archive_refusal(ErrorCode code) {
  // Only the codes that blame the archive itself count. Damage reported as WrongDictionary,
  // DictionaryRequired or WriteFailed would fail the tests that use this.
  return code == ErrorCode::NotArchive || code == ErrorCode::TruncatedArchive ||
         code == ErrorCode::DamagedArchive || code == ErrorCode::ChecksumMismatch ||
         code == ErrorCode::NewerVersion;
}

TEST(ApiArchive, EveryFormInAndOutGivesTheSameArchiveAndTheOriginalBack) {
  for (const NamedInput& input : archive_inputs()) {
    SCOPED_TRACE(input.name);
    std::string packed = "kept ";
    const ArchiveInfo info = archive(input.bytes, packed, with_fixture());
    ASSERT_EQ(packed.compare(0, 5, "kept "), 0) << "the archive is appended";
    packed.erase(0, 5);
    EXPECT_EQ(info.archiveSize, packed.size());
    EXPECT_EQ(info.originalSize, input.bytes.size());
    EXPECT_EQ(archive(input.bytes, with_fixture()), packed);

    const std::vector<std::uint8_t> bytesIn(input.bytes.begin(), input.bytes.end());
    std::vector<std::uint8_t> spanOut;
    archive(bytesIn, spanOut, with_fixture());
    EXPECT_TRUE(std::string(spanOut.begin(), spanOut.end()) == packed);

    std::istringstream streamIn(input.bytes);
    std::ostringstream streamOut;
    archive(streamIn, streamOut, with_fixture());
    EXPECT_TRUE(streamOut.str() == packed);

    InputInPieces pieces(input.bytes, {1000});
    std::string called;
    archive(
        pieces.reader(), [&](const char* data, std::size_t size) { called.append(data, size); },
        with_fixture());
    EXPECT_TRUE(called == packed);

    const UnarchiveOptions back = back_with(&fixture());
    EXPECT_TRUE(unarchive(packed, back) == input.bytes);
    std::vector<std::uint8_t> restoredBytes;
    const Stats stats =
        unarchive(std::vector<std::uint8_t>(packed.begin(), packed.end()), restoredBytes, back);
    EXPECT_TRUE(restoredBytes == bytesIn);
    EXPECT_EQ(stats.inputSize, packed.size());
    EXPECT_EQ(stats.outputSize, input.bytes.size());
    std::istringstream archiveIn(packed);
    std::ostringstream restoredOut;
    unarchive(archiveIn, restoredOut, back);
    EXPECT_TRUE(restoredOut.str() == input.bytes);
    std::string written;
    unarchive(
        packed, [&](const char* data, std::size_t size) { written.append(data, size); }, back);
    EXPECT_TRUE(written == input.bytes);
  }
}

TEST(ApiArchive, TextIsTransformedAndBytesThatNoTransformHelpsAreStored) {
  const std::string text = prose();
  std::string packedText;
  const ArchiveInfo textInfo = archive(text, packedText, with_fixture());
  EXPECT_EQ(textInfo.kind, PayloadKind::Zok);
  EXPECT_TRUE(textInfo.useDictionary);
  EXPECT_EQ(textInfo.dictionary, fixture().fingerprint());
  EXPECT_EQ(textInfo.level, 3);

  // Random bytes give a transform nothing to gain from, so the stored form must win even though a
  // dictionary was offered.
  const std::string noise = random_bytes(100000, 5);
  std::string packed;
  const ArchiveInfo stored = archive(noise, packed, with_fixture());
  EXPECT_EQ(stored.kind, PayloadKind::Stored);
  EXPECT_FALSE(stored.useDictionary);
  // With no dictionary used the fingerprint field reads 0, so useDictionary tells whether the
  // field means anything.
  EXPECT_EQ(stored.dictionary, 0u);
  // Never larger than zstd alone at the same level, but for 0.1% and 64 bytes.
  std::string alone(ZSTD_compressBound(noise.size()), '\0');
  // ZSTD_compressBound gave enough room for the worst case, and the return value is the real size,
  // so the string is cut to it. For a result of 100000 bytes the limit below is 100000 + 100 + 64
  // = 100164.
  alone.resize(ZSTD_compress(alone.data(), alone.size(), noise.data(), noise.size(), 3));
  EXPECT_LE(packed.size(), alone.size() + alone.size() / 1000 + 64);
  // A stored archive needs no dictionary to come back.
  EXPECT_TRUE(unarchive(packed) == noise);
}

TEST(ApiArchive, PlainZstdGivesTheTransformedFileOrTheStoredOriginal) {
  for (const NamedInput& input : archive_inputs()) {
    SCOPED_TRACE(input.name);
    const std::string packed = archive(input.bytes, with_fixture());
    const ArchiveInfo info = list_archive(packed).at(0);
    const std::string payload = plain_zstd(packed);
    // A stored payload is the input itself, so there are no switches to replay and the rest of the
    // loop does not apply.
    if (info.kind == PayloadKind::Stored) {
      EXPECT_TRUE(payload == input.bytes);
      continue;
    }
    EncodeOptions switches;
    // Encoding again with the switches the archive lists must give its payload byte for byte. This
    // ties the listed switches to what was really done, not just to what was asked for.
    switches.dictionary = info.useDictionary ? &fixture() : nullptr;
    switches.useEOLcoding = info.useEOLcoding;
    switches.tryShorter = info.tryShorter;
    EXPECT_TRUE(payload == encode(input.bytes, switches));
    DecodeOptions back;
    // The dictionary is passed even when the payload was made without one, and decoding must still
    // give the input back.
    back.dictionary = &fixture();
    EXPECT_TRUE(decode(payload, back) == input.bytes);
  }
}

TEST(ApiArchive, TheSwitchesGivenAreKeptWithoutTheChoice) {
  const std::string text = prose();
  struct Case {
    bool eol, shorter, store;
  };
  // The four cases cover both values of eol with both values of shorter. The store flag changes
  // along with them, because prose must stay transformed whether or not the fallback is allowed.
  for (const Case c : {Case{true, true, false}, Case{false, true, false}, Case{true, false, true},
                       Case{false, false, true}}) {
    SCOPED_TRACE(std::to_string(c.eol) + std::to_string(c.shorter) + std::to_string(c.store));
    ArchiveOptions options = with_fixture();
    // With the choice off the switches below must be taken as they are; with it on, the library
    // could replace them and the comparisons would not hold.
    options.chooseOptions = false;
    options.storeWhenLarger = c.store;
    options.useEOLcoding = c.eol;
    options.tryShorter = c.shorter;
    std::string packed;
    const ArchiveInfo info = archive(text, packed, options);
    ASSERT_EQ(info.kind, PayloadKind::Zok);
    EXPECT_TRUE(info.useDictionary);
    EXPECT_EQ(info.useEOLcoding, c.eol);
    EXPECT_EQ(info.tryShorter, c.shorter);
    EncodeOptions switches;
    switches.dictionary = &fixture();
    switches.useEOLcoding = c.eol;
    switches.tryShorter = c.shorter;
    EXPECT_TRUE(plain_zstd(packed) == encode(text, switches));
    EXPECT_TRUE(unarchive(packed, back_with(&fixture())) == text);
  }
  // Noise without the stored fallback stays transformed, and still comes back.
  ArchiveOptions transformOnly = with_fixture();
  // Only the fallback is turned off here; the choice of switches keeps its default.
  transformOnly.storeWhenLarger = false;
  const std::string noise = random_bytes(20000, 9);
  std::string packed;
  EXPECT_EQ(archive(noise, packed, transformOnly).kind, PayloadKind::Zok);
  EXPECT_TRUE(unarchive(packed, back_with(&fixture())) == noise);
}

TEST(ApiArchive, AWrongOrMissingDictionaryIsRefusedBeforeAnythingIsRestored) {
  const std::string packed = archive(prose(), with_fixture());
  // A marker already in the output: if it is unchanged after the refusal, nothing was appended or
  // cleared.
  std::string out = "before";
  try {
    unarchive(packed, out, back_with(&other_dictionary()));
    FAIL() << "restored with another dictionary";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WrongDictionary);
    const std::string message = e.what();
    EXPECT_NE(message.find(hex(fixture().fingerprint())), std::string::npos) << message;
    EXPECT_NE(message.find(hex(other_dictionary().fingerprint())), std::string::npos) << message;
    // Both fingerprints appear in the message, so their order is what tells a reader which one the
    // archive wants and which one was loaded.
    EXPECT_LT(message.find(hex(fixture().fingerprint())),
              message.find(hex(other_dictionary().fingerprint())))
        << "the archive's fingerprint first: " << message;
  }
  EXPECT_EQ(out, "before");

  std::string written;
  const WriteFn write = [&](const char* data, std::size_t size) { written.append(data, size); };
  try {
    // Neither a dictionary nor a finder is given, which has its own error code, apart from that of
    // a wrong dictionary. The writer must not have been called by then.
    unarchive(packed, write, UnarchiveOptions{});
    FAIL() << "restored without a dictionary";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::DictionaryRequired) << e.what();
  }
  EXPECT_TRUE(written.empty());

  // The finder is asked once, and only for archives that need a dictionary.
  int asked = 0;
  UnarchiveOptions found;
  found.findDictionary = [&] {
    ++asked;
    return &fixture();
  };
  const std::string stored = archive(random_bytes(5000, 4), with_fixture());
  unarchive(stored, found);
  EXPECT_EQ(asked, 0);
  // Two of the three joined archives need the dictionary, yet the count goes from 0 to 1, so the
  // one found first must serve the rest of the call. The expected text relies on prose() and
  // random_bytes() giving the same bytes for the same arguments.
  EXPECT_TRUE(unarchive(packed + stored + packed, found) ==
              prose() + random_bytes(5000, 4) + prose());
  EXPECT_EQ(asked, 1);
}

TEST(ApiArchive, EveryTruncationAndByteFlipIsRefusedAndLeavesTheOutputAsItWas) {
  const std::string packed = archive(prose() + random_bytes(3000, 6) + prose(), with_fixture());
  const UnarchiveOptions back = back_with(&fixture());
  for (int part = 0; part < 64; ++part) {
    // Part runs from 0 to 63, so the cuts go from the empty input to just short of the whole
    // archive, which would be valid. For 6400 bytes the sizes are 0, 100, 200 and so on up to
    // 6300.
    const std::size_t size = packed.size() * part / 64;
    std::string out = "before";
    try {
      unarchive(std::string_view(packed).substr(0, size), out, back);
      ADD_FAILURE() << "restored a truncation to " << size << " bytes";
    } catch (const Error& e) {
      EXPECT_TRUE(is_archive_refusal(e.code())) << size << ": " << e.what();
    }
    EXPECT_EQ(out, "before") << size;
  }
  // A fixed seed makes the trials repeat from run to run, so a reported position can be tried
  // again.
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    std::string damaged = packed;
    const std::size_t at = random() % damaged.size();
    // The mask lies between 1 and 255. A mask of 0 would leave the byte as it was, and the
    // undamaged archive would rightly be restored.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    std::string out;
    try {
      unarchive(damaged, out, back);
      ADD_FAILURE() << "restored with byte " << at << " changed";
    } catch (const Error& e) {
      EXPECT_TRUE(is_archive_refusal(e.code())) << at << ": " << e.what();
    }
    // Damage may be met only after part of the content has been restored; that part must not stay
    // in the caller's string.
    EXPECT_TRUE(out.empty()) << at;
  }
}

// Archives of layout 1 as an earlier release wrote them, committed and never rewritten: every
// reader restores them, in memory and from a stream, to the originals their sums name.
TEST(ApiArchive, Layout1ArchivesOfEarlierReleasesRestore) {
  const fs::path dir = fs::path(ZOK_TEST_DATA_DIR) / "archive-layout1";
  std::istringstream sums(read_file(dir / "SHA256SUMS"));
  std::string digest, name;
  int archives = 0;
  while (sums >> digest >> name) {
    SCOPED_TRACE(name);
    ++archives;
    const std::string packed = read_file(dir / name);
    EXPECT_EQ(sha256_hex(unarchive(packed, back_with(&fixture()))), digest);
    std::istringstream in(packed);
    std::ostringstream out;
    unarchive(in, out, back_with(&fixture()));
    EXPECT_EQ(sha256_hex(out.str()), digest);
    for (const ArchiveInfo& info : list_archive(packed)) EXPECT_GT(info.originalSize, 0u);
  }
  EXPECT_GE(archives, 4) << "SHA256SUMS names the committed archives";
}

TEST(ApiArchive, ListsEveryArchiveOfAConcatenation) {
  const std::string text = prose();
  const std::string noise = random_bytes(30000, 8);
  // The two archives differ in level, kind and size, so entries listed in the wrong order or with
  // mixed fields would show.
  const std::string first = archive(text, with_fixture(5));
  const std::string second = archive(noise, with_fixture(1));
  const std::vector<ArchiveInfo> listed = list_archive(first + second);
  // An assertion that ends the test, because the lines below index both entries.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].kind, PayloadKind::Zok);
  EXPECT_EQ(listed[0].level, 5);
  EXPECT_EQ(listed[0].originalSize, text.size());
  // Each entry counts its own bytes only, not the rest of the concatenation.
  EXPECT_EQ(listed[0].archiveSize, first.size());
  EXPECT_LT(listed[0].payloadSize, first.size());
  EXPECT_EQ(listed[1].kind, PayloadKind::Stored);
  EXPECT_EQ(listed[1].originalSize, noise.size());
  EXPECT_EQ(listed[1].archiveSize, second.size());
  try {
    list_archive(text);
    FAIL() << "listed a text";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::NotArchive);
  }
}

// Read forward through callbacks, the listing is the one in memory, archives and members; the
// payloads are skipped, and a skip that claims more than asked moves no further.
TEST(ApiArchive, ListsFromCallbacksWhatItListsInMemory) {
  const std::string text = prose();
  const std::string both = archive(text, with_fixture(5)) + archive(random_bytes(30000, 8));
  InputInPieces pieces(both);
  const SkipFn overclaiming = [&](std::uint64_t n) {
    pieces.skip(n);
    return n + 100;
  };
  const ArchiveListing listing = list_archive(pieces.reader(), overclaiming);
  const std::vector<ArchiveInfo> infos = list_archive(both);
  ASSERT_EQ(listing.archives.size(), infos.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(listing.archives[i].kind, infos[i].kind);
    EXPECT_EQ(listing.archives[i].originalSize, infos[i].originalSize);
    EXPECT_EQ(listing.archives[i].originalChecksum, infos[i].originalChecksum);
    EXPECT_EQ(listing.archives[i].archiveSize, infos[i].archiveSize);
  }
  EXPECT_EQ(listing.members.size(), list_archive_members(both).size());
  EXPECT_LT(pieces.handed(), both.size() / 4);
}

// A writer that fails (a full disk) is the caller's failure, not damage to the archive.
TEST(ApiArchive, TheWritersOwnFailurePassesUnchanged) {
  // The type derives from neither Error nor std::exception, so it reaches the test only if the
  // library lets foreign exceptions through without wrapping them.
  struct DiskFull {};
  for (const NamedInput& input : archive_inputs()) {
    // With nothing to restore the limit below is 0 and no byte goes past it, so DiskFull would not
    // be thrown.
    if (input.bytes.empty()) continue;
    SCOPED_TRACE(input.name);
    const std::string packed = archive(input.bytes, with_fixture());
    std::size_t written = 0;
    const WriteFn fill = [&](const char*, std::size_t size) {
      // Fails once the total would pass half of the original. For 1000 bytes that is the write
      // that goes beyond 500; for a single byte the limit is 0 and the first write fails.
      if (written + size > input.bytes.size() / 2) throw DiskFull{};
      written += size;
    };
    EXPECT_THROW(unarchive(packed, fill, back_with(&fixture())), DiskFull);
  }
  std::istringstream in(archive(prose(), with_fixture()));
  std::ostringstream closed;
  // Setting badbit does not throw by itself, since a stream has exceptions switched off by
  // default. The library has to look at the stream's state to notice that its writes fail.
  closed.setstate(std::ios::badbit);
  try {
    unarchive(in, closed, back_with(&fixture()));
    FAIL() << "restored to a failed stream";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WriteFailed) << e.what();
  }
}

TEST(ApiArchive, LevelsOutsideZstdsAreRefused) {
  // The highest level of zstd is 22, so 23 is the first one past the top.
  for (const int level : {23, 100, -1000}) {
    ArchiveOptions options = with_fixture(level);
    try {
      archive(prose(), options);
      ADD_FAILURE() << "archived at level " << level;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::CompressorFailed) << e.what();
    }
  }
  // Negative levels are zstd's fast ones and must be accepted. The listing must give -5 back with
  // its sign.
  ArchiveOptions fast = with_fixture(-5);
  const std::string packed = archive(prose(), fast);
  EXPECT_EQ(list_archive(packed).at(0).level, -5);
  EXPECT_TRUE(unarchive(packed, back_with(&fixture())) == prose());
}

TEST(ApiArchive, FailedStreamsAreReportedAsSuch) {
  // The failed open only sets the stream's failbit. Unless that is checked, the stream would look
  // like an empty input and give an archive of nothing.
  std::ifstream missing("/nonexistent/zok-archive-input");
  std::ostringstream out;
  try {
    archive(missing, out, with_fixture());
    FAIL() << "archived a stream that did not open";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::ReadFailed);
  }
  // The input is good here, so the failure can come only from the output.
  std::istringstream in(prose());
  std::ostringstream closed;
  closed.setstate(std::ios::badbit);
  try {
    archive(in, closed, with_fixture());
    FAIL() << "wrote to a failed stream";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WriteFailed);
  }
}

// The zokz program and the library write the same archive for the same input and options.
TEST(ApiArchive, WritesTheBytesThatZokzWrites) {
  const TempDir scratch;
  const fs::path dictionary = scratch.path() / "dictionary";
  fs::create_directory(dictionary);
  fs::copy_file(kTestLexicon, dictionary / "zok_lz77.dic");
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> flags;
    ArchiveOptions options;
  };
  // The options in the table leave the dictionary unset; each run fills it in on its own copy.
  ArchiveOptions level3;
  level3.level = 3;
  ArchiveOptions longWindow;
  longWindow.level = 3;
  longWindow.windowLog = 24;
  // Used with no extra flags, so the library and the program each fall back on their own defaults,
  // and a change to only one of them shows up here.
  const ArchiveOptions defaults;
  const std::vector<Case> cases = {
      {"prose -3", prose(), {"-3"}, level3},
      {"mixed -3 --long=24",
       prose() + random_bytes(30000, 2) + prose(),
       {"-3", "--long=24"},
       longWindow},
      {"noise -19", random_bytes(20000, 3), {}, defaults},
      {"verse -19", read_file(kGoldenDir / "verse.txt"), {}, defaults},
  };
  // Read from the directory that ZOK_DICT_DIR names for the program, so both sides code with the
  // same words in the same order.
  const Dictionary loaded = Dictionary::from_directory(dictionary.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.write("in", c.bytes);
    // The cases share one directory and one output name, so from the second case on out.zst
    // already exists and -f is needed to replace it.
    Invocation run{scratch.path(), {"-q", "-f", "-T1"}};
    run.args.insert(run.args.end(), c.flags.begin(), c.flags.end());
    run.args.insert(run.args.end(), {"-o", "out.zst", "in"});
    run.program = ZOKZ_BINARY;
    run.env = {{"ZOK_DICT_DIR", dictionary.string()}};
    const RunResult result = run_zok(run);
    // Stops before the comparison, because after a failed run out.zst could be missing or left
    // over from the case before.
    ASSERT_EQ(result.status, 0) << result.err;
    ArchiveOptions options = c.options;
    options.dictionary = &loaded;
    EXPECT_TRUE(archive(c.bytes, options) == scratch.read("out.zst"));
  }
}

}  // namespace
}  // namespace zok::test
