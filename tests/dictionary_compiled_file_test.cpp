#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_tables.h"
#include "dictionary/build_pipeline.h"
#include "dictionary/code_index_set.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/dictionary_fingerprint.h"
#include "dictionary/load_or_build.h"
#include "dictionary/validation_stamp.h"
#include "dictionary/word_table.h"
#include "dictionary_test_support.h"

namespace zok::core {
namespace {

using test::CapturedReporter;
using test::error_of;
using test::lines_of;
using test::put_u32;
using test::read_file;
using test::ScratchDir;
using test::u32;
using test::u32_at;
using test::write_file;

using test::kBuildLines;

// Lays out a compiled file by hand: record count, then a transition and a count per record,
// n_strings, n_chars and the codes, each as one u32. A transition holds the label in its low 8
// bits, kLastBit (0x100), kTerminalBit (0x200) and the target record from bit 10 up. So 0x661 is
// 'a', ends a word and leads to record 1, while 0x900 in record 0 names record 2 as the start
// state.
std::string compiled_bytes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                           std::uint32_t n_strings, std::uint32_t n_chars,
                           const std::vector<std::uint32_t>& codes) {
  std::string bytes = u32(static_cast<std::uint32_t>(records.size()));
  for (const auto& [t, count] : records) bytes += u32(t) + u32(count);
  bytes += u32(n_strings) + u32(n_chars);
  for (std::uint32_t c : codes) bytes += u32(c);
  return bytes;
}

// The compiled file of the lexicon lines b, a, ab.
const std::string kSmallCompiled =
    compiled_bytes({{0x900, 0}, {0x362, 1}, {0x661, 1}, {0x362, 3}}, 3, 7, {1, 2, 0});

// A 32-bit number written over a file's bytes at offset.
struct Damage {
  const char* what;
  std::size_t offset;
  std::uint32_t value;
};

Dictionary load_silently(const DictionaryPaths& paths) {
  return load_or_build(paths, Reporter::silent());
}

std::string error_loading(const DictionaryPaths& paths) {
  return error_of([&] { load_silently(paths); });
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

TEST(CompiledDictionary, FirstLoadBuildsTheExactFileAndLaterLoadsReadIt) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  write_file(paths.lexicon(), lines_of({"b", "a", "ab"}));
  CapturedReporter first;
  const Dictionary built = load_or_build(paths, first.reporter());
  EXPECT_EQ(first.out(), kBuildLines);
  EXPECT_EQ(first.err(), "");
  // The comparison is byte for byte, so a change to the layout, the record order or the counts
  // fails here even if loading still works.
  EXPECT_EQ(read_file(paths.compiled()), kSmallCompiled);
  EXPECT_FALSE(exists(paths.temporary()));
  EXPECT_FALSE(exists(paths.compiled() + ".part"));
  EXPECT_EQ(built.n_strings, 3);
  EXPECT_EQ(built.n_chars, 7);
  EXPECT_EQ(built.word_codes, (std::vector<std::uint32_t>{1, 2, 0}));

  // A changed lexicon takes effect only once the compiled file is deleted.
  write_file(paths.lexicon(), lines_of({"other", "words"}));
  CapturedReporter second;
  const Dictionary loaded = load_or_build(paths, second.reporter());
  // Empty output is the proof that nothing was built, since a build prints kBuildLines.
  EXPECT_EQ(second.out(), "");
  EXPECT_EQ(loaded.word_codes, built.word_codes);
  ASSERT_EQ(loaded.aut_size(), 4u);
  std::filesystem::remove(paths.compiled());
  EXPECT_EQ(load_silently(paths).n_strings, 2);
}

// The files of zok's cache directory under `cache`.
std::vector<std::string> stamps_in(const std::string& cache) {
  std::vector<std::string> names;
  for (const std::filesystem::path& p : test::entries_of(cache + "/zok")) names.push_back(p);
  return names;
}

// Loads as the command line makes them, with a cache directory of the test's own for the
// records.
class ValidationRecords : public ::testing::Test {
 protected:
  ValidationRecords() {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    paths.stampValidation = true;
  }
  ~ValidationRecords() override {
    if (saved_) {
      ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

  // The compiled file's record as of the time now.
  ValidationStamp stamp_of(std::time_t now) const {
    const int fd = ::open(paths.compiled().c_str(), O_RDONLY);
    std::optional<ValidationStamp> stamp = ValidationStamp::of(fd, now);
    ::close(fd);
    return *stamp;
  }
  // Records what validation found in good, the compiled file's bytes, as if the file had
  // settled.
  ValidationStamp record_settled(const Dictionary& good) const {
    const ValidationStamp stamp = stamp_of(std::time(nullptr) + 60);
    stamp.write(good, *good.validated);
    return stamp;
  }

  const std::optional<std::string> saved_ = [] {
    const char* value = std::getenv("XDG_CACHE_HOME");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }();
  ScratchDir dir;
  ScratchDir cache;
  DictionaryPaths paths = dir.paths();
};

ino_t inode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// A compiled file unchanged for some seconds is recorded as validated in the user's cache
// directory, and later loads take the record; a fresh file, a rewritten one and the
// library's loads are validated in full and get no record. A record that does not match
// the file's bytes, or is not written exactly as zok writes it, is ignored: the file is
// validated in full and the record written anew.
TEST_F(ValidationRecords, SettledFilesAreStampedAndOnlyAMatchingStampIsTaken) {
  write_file(paths.compiled(), kSmallCompiled);

  EXPECT_EQ(load_silently(paths).validated->words, 3u);
  EXPECT_TRUE(stamps_in(cache.path()).empty()) << "a file just written got a stamp";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  load_compiled_file(paths.compiled());  // the library's load
  EXPECT_TRUE(stamps_in(cache.path()).empty()) << "the library wrote a stamp";

  EXPECT_EQ(load_silently(paths).validated->words, 3u);
  const std::vector<std::string> stamps = stamps_in(cache.path());
  ASSERT_EQ(stamps.size(), 1u);
  const std::string genuine = read_file(stamps[0]);
  // Words, their bytes plus one each, depth, and the check of these and the file's bytes.
  ASSERT_EQ(genuine.substr(0, 6), "3 7 2 ");
  ASSERT_EQ(genuine.size(), 6u + 16 + 1);
  const ino_t taken = inode_of(stamps[0]);
  EXPECT_EQ(load_silently(paths).validated->words, 3u);
  EXPECT_EQ(inode_of(stamps[0]), taken) << "a matching stamp was not taken";

  const std::string check = genuine.substr(6, 16);
  const struct {
    const char* what;
    std::string text;
  } ignored[] = {
      {"another word count", "1 7 2 " + check + "\n"},
      {"other byte and depth counts", "3 8 3 " + check + "\n"},
      {"another check", "3 7 2 " + std::string(16, '0') + "\n"},
      {"a sign", "+3 7 2 " + check + "\n"},
      {"a leading zero", "03 7 2 " + check + "\n"},
      {"a capital hex digit", "3 7 2 " + check.substr(0, 15) + "X\n"},
      {"trailing junk", "3 7 2 " + check + "\nx"},
      {"more fields", "3 7 2 " + check + " 1\n"},
      {"no line end", "3 7 2 " + check},
      {"nothing", ""},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.what);
    write_file(stamps[0], c.text);
    EXPECT_EQ(load_silently(paths).validated->words, 3u);
    EXPECT_EQ(read_file(stamps[0]), genuine) << "the stamp was not replaced";
  }

  // Written again, the file is another: the old stamp speaks for nothing.
  write_file(paths.compiled(), kSmallCompiled);
  EXPECT_EQ(load_silently(paths).validated->words, 3u);
}

// A record is found by the identity of the file, which a change made behind the kernel
// (a raw write to a disk image) keeps: found for bytes other than those it was made for, it
// is not taken, and those bytes are validated in full, for the encoder's load and for the
// decoder's, which makes its word table from the codes.
TEST_F(ValidationRecords, ARecordIsTakenOnlyForTheBytesItWasMadeFor) {
  const std::size_t codes = 44;
  const Damage damages[] = {
      {"a count that only the walk over the states checks", 4 + 8 * 2 + 4, 5},
      {"two words, one code", codes + 4, 1},
      {"code index beyond the lines", codes, 3},
      {"codeword byte 'a'", codes, 'a'},
  };
  for (const auto& c : damages) {
    for (const bool decoding : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (decoding ? ", decoding" : ", encoding"));
      std::filesystem::remove_all(cache.path() + "/zok");
      write_file(paths.compiled(), kSmallCompiled);
      const Dictionary good = load_compiled_file(paths.compiled());
      record_settled(good);
      const std::string record = stamps_in(cache.path()).at(0);

      std::string damaged = kSmallCompiled;
      put_u32(damaged, c.offset, c.value);
      write_file(paths.compiled(), damaged);
      std::filesystem::rename(record, cache.path() + "/zok/" + stamp_of(std::time(nullptr)).name());
      ZeroedArray<std::uint32_t> code_hashes;
      EXPECT_EQ(error_of([&] {
                  load_or_build(paths, Reporter::silent(), decoding ? &code_hashes : nullptr);
                }),
                "Error in automat file.");
    }
  }
}

// The compiled file of the repository's lexicon: records and codes that a load through a
// record reads in many pieces.
std::string full_compiled() {
  const ScratchDir build;
  std::filesystem::copy_file(std::filesystem::path(ZOK_SOURCE_DIR) / "zok_lz77.dic",
                             build.paths().lexicon());
  load_silently(build.paths());
  return read_file(build.paths().compiled());
}

// Through a record the decoder's table is made without the checks the record stands for,
// from the codes as they are read: it must hold what the full pass over the codes gives,
// over the same records, with the fingerprint of the whole file.
TEST_F(ValidationRecords, ThroughARecordTheWordTableIsTheSame) {
  for (const std::string& compiled : {kSmallCompiled, full_compiled()}) {
    SCOPED_TRACE(std::to_string(compiled.size()) + " bytes");
    std::filesystem::remove_all(cache.path() + "/zok");
    write_file(paths.compiled(), compiled);
    ZeroedArray<std::uint32_t> full;
    const Dictionary good = load_or_build(paths, Reporter::silent(), &full);
    record_settled(good);
    // What the load below asks: the record speaks for these bytes.
    ASSERT_TRUE(stamp_of(std::time(nullptr)).read(good));

    ZeroedArray<std::uint32_t> stamped;
    const Dictionary loaded = load_or_build(paths, Reporter::silent(), &stamped);
    EXPECT_TRUE(std::ranges::equal(std::as_bytes(std::span<const fsa_record>(loaded.fsa)),
                                   std::as_bytes(std::span<const fsa_record>(good.fsa))));
    EXPECT_EQ(loaded.n_strings, good.n_strings);
    EXPECT_EQ(loaded.n_chars, good.n_chars);
    EXPECT_EQ(loaded.validated->word_chars, good.validated->word_chars);
    EXPECT_EQ(loaded.fingerprint, dictionary_fingerprint(good));
    EXPECT_TRUE(loaded.word_codes.empty()) << "the codes were kept: the record was not taken";
    ASSERT_EQ(stamped.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) ASSERT_EQ(stamped[i], full[i]) << i;
    const WordTable table(loaded, std::move(stamped));
    const WordTable reference(good);
    for (const std::int64_t index : {0, 1, 2}) EXPECT_EQ(table.word(index), reference.word(index));
    if (compiled == kSmallCompiled) {
      EXPECT_EQ(table.word(0), "b");
      EXPECT_EQ(table.word(1), "a");
      EXPECT_EQ(table.word(2), "ab");
    }

    // Made for the code indexes of one input alone, through the record and in full.
    const std::uint8_t input[] = {0, 2, 234, 233, 255, 255, 233};
    const auto held = std::make_shared<const CodeIndexSet>(input, sizeof input);
    for (const bool recorded : {true, false}) {
      SCOPED_TRACE(recorded ? "through the record" : "in full");
      if (!recorded) std::filesystem::remove_all(cache.path() + "/zok");
      ZeroedArray<std::uint32_t> kept;
      const Dictionary d = load_or_build(paths, Reporter::silent(), &kept, held.get());
      EXPECT_EQ(d.word_codes.empty(), recorded);
      ASSERT_EQ(kept.size(), held->count());
      const WordTable some(d, std::move(kept), held);
      for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(kCodeSpace); ++index) {
        if (held->holds(index)) {
          ASSERT_EQ(some.word(index), reference.word(index)) << index;
        }
      }
    }
  }
}

// A record is taken only while the cache root, zok's directory in it and the record are
// the user's own and writable by no one else; each change below is undone after its load.
TEST_F(ValidationRecords, ARecordIsTakenOnlyWhereNoOtherUserCanChangeIt) {
  write_file(paths.compiled(), kSmallCompiled);
  const Dictionary good = load_compiled_file(paths.compiled());
  const ValidationStamp stamp = record_settled(good);
  const std::string root = cache.path();
  const std::string zok = root + "/zok";
  const std::string record = zok + "/" + stamp.name();
  ASSERT_TRUE(stamp.read(good));

  constexpr uid_t kAnother = 65534;  // nobody
  const bool root_user = ::geteuid() == 0;
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
    bool needsRoot;  // to hand a file to another user
  } changes[] = {
      {"zok's directory writable by the group", [&] { ::chmod(zok.c_str(), 0770); },
       [&] { ::chmod(zok.c_str(), 0700); }, false},
      {"zok's directory writable by all, sticky", [&] { ::chmod(zok.c_str(), 01777); },
       [&] { ::chmod(zok.c_str(), 0700); }, false},
      {"the cache root writable by others", [&] { ::chmod(root.c_str(), 0702); },
       [&] { ::chmod(root.c_str(), 0700); }, false},
      {"the record writable by the group", [&] { ::chmod(record.c_str(), 0620); },
       [&] { ::chmod(record.c_str(), 0600); }, false},
      {"zok's directory a symbolic link",
       [&] {
         std::filesystem::rename(zok, root + "/real");
         std::filesystem::create_directory_symlink(root + "/real", zok);
       },
       [&] {
         std::filesystem::remove(zok);
         std::filesystem::rename(root + "/real", zok);
       },
       false},
      {"the cache root another user's", [&] { (void)::chown(root.c_str(), kAnother, kAnother); },
       [&] { (void)::chown(root.c_str(), 0, 0); }, true},
      {"zok's directory another user's", [&] { (void)::chown(zok.c_str(), kAnother, kAnother); },
       [&] { (void)::chown(zok.c_str(), 0, 0); }, true},
      {"the record another user's", [&] { (void)::chown(record.c_str(), kAnother, kAnother); },
       [&] { (void)::chown(record.c_str(), 0, 0); }, true},
  };
  for (const auto& c : changes) {
    if (c.needsRoot && !root_user) continue;
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_FALSE(stamp.read(good));
    c.undo();
    EXPECT_TRUE(stamp.read(good));
  }
}

// A loaded dictionary is the run's own copy: a write into the file afterwards, in place
// as dd conv=notrunc makes it, reaches nothing that was checked.
TEST(CompiledDictionary, WritesIntoTheFileAfterLoadingDoNotReachTheDictionary) {
  ScratchDir dir;
  write_file(dir.paths().compiled(), kSmallCompiled);
  const Dictionary loaded = load_compiled_file(dir.paths().compiled());
  {
    std::FILE* f = std::fopen(dir.paths().compiled().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::string junk(kSmallCompiled.size(), '\xee');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(loaded.fsa[1].transition, 0x362u);
  EXPECT_EQ(loaded.word_codes, (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(CompiledDictionary, EmptyLexiconGivesTheEmptyDictionary) {
  ScratchDir dir;
  write_file(dir.paths().lexicon(), "");
  const Dictionary d = load_silently(dir.paths());
  // Even without words there is a record 0. It has target 0 and only the last bit set, and no
  // codes follow the two zero counts.
  EXPECT_EQ(read_file(dir.paths().compiled()), compiled_bytes({{kLastBit, 0}}, 0, 0, {}));
  EXPECT_EQ(d.n_strings, 0);
}

TEST(CompiledDictionary, CrLfLexiconGivesTheSameFile) {
  ScratchDir lf, crlf;
  const std::string text = read_file(ZOK_TEST_DATA_DIR "/test_lexicon.dic");
  std::string withCr;
  for (char c : text) withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(lf.paths().lexicon(), text);
  write_file(crlf.paths().lexicon(), withCr);
  load_silently(lf.paths());
  load_silently(crlf.paths());
  const std::string compiled = read_file(lf.paths().compiled());
  EXPECT_EQ(read_file(crlf.paths().compiled()), compiled);
  // Skips the record count (4 bytes) and the records (8 bytes each) to reach n_strings. Checking
  // it guards against two files that agree only because both came out empty.
  EXPECT_EQ(u32_at(compiled, 4 + 8 * std::size_t(u32_at(compiled, 0))), 4000u);
}

TEST(CompiledDictionary, MissingAndUnreadableFiles) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  EXPECT_EQ(error_loading(paths), "Cannot open dictionary file.");
  // A compiled file that exists but cannot be read is an error, never rebuilt over.
  write_file(paths.lexicon(), "a\n");
  // A directory at that path exists but cannot be read as a file, which works for any user, root
  // included. The valid lexicon beside it would allow a rebuild, so the error shows that none is
  // tried.
  std::filesystem::create_directory(paths.compiled());
  EXPECT_EQ(error_loading(paths), "Cannot open MPH-FSA file.");
  EXPECT_TRUE(std::filesystem::is_directory(paths.compiled()));
  std::filesystem::remove(paths.compiled());
  write_file(paths.compiled(), kSmallCompiled);
  ::chmod(paths.compiled().c_str(), 0);
  if (std::FILE* f = std::fopen(paths.compiled().c_str(), "rb")) {
    std::fclose(f);  // running as root: permissions do not keep us out
  } else {
    EXPECT_EQ(error_loading(paths), "Cannot open MPH-FSA file.");
    // The comma expression restores the permissions before read_file opens the file; split up or
    // reordered, the read would fail.
    EXPECT_EQ((::chmod(paths.compiled().c_str(), 0600), read_file(paths.compiled())),
              kSmallCompiled);
  }
}

TEST(CompiledDictionary, FailedBuildLeavesNoCompiledFile) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  write_file(paths.lexicon(), lines_of({"ab", "cd", "x9"}));
  CapturedReporter captured;
  EXPECT_EQ(error_of([&] { load_or_build(paths, captured.reporter()); }),
            "Lexicon line 3: count 9 exceeds the previous word (2 bytes).");
  // The output breaks off after the sorting step without a line end, so the bad line was found
  // before any later step was announced. x9 asks for 9 bytes of cd, which has 2.
  EXPECT_EQ(captured.out(), "Building MPH from plain dictionary:\n    sorting words...");
  EXPECT_FALSE(exists(paths.compiled()));
  EXPECT_FALSE(exists(paths.compiled() + ".part"));
  // Leftovers of an interrupted build do not disturb the next one.
  write_file(paths.lexicon(), lines_of({"b", "a", "ab"}));
  write_file(paths.temporary(), "zzz\nyyy\n");
  write_file(paths.compiled() + ".part", "junk");
  load_silently(paths);
  EXPECT_EQ(read_file(paths.compiled()), kSmallCompiled);
}

TEST(CompiledDictionary, RepeatedWordIsRefusedAndNothingIsSaved) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // The two equal words are not neighbours in the lexicon, and the message still has to name both
  // line numbers.
  write_file(paths.lexicon(), lines_of({"b", "a", "b"}));
  EXPECT_EQ(error_of([&] { load_silently(paths); }), "Lexicon line 3 repeats the word of line 1.");
  EXPECT_FALSE(std::filesystem::exists(paths.compiled()));
  EXPECT_FALSE(std::filesystem::exists(paths.compiled() + ".part"));
}

TEST(CompiledDictionary, LinesBeyondTheCodeSpaceGetNoCode) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  std::string lexicon;
  for (int i = 0; i < kCodeSpace + 3; ++i) {
    std::string word;
    // Spells i in base 26, lowest digit first: 0 gives a, 25 gives z, 26 gives ab. Distinct
    // numbers give distinct words, so none is refused as a repeat, and with no digits in them no
    // line is taken for a compressed one.
    for (int n = i; n > 0 || word.empty(); n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    lexicon += word + "\n";
  }
  write_file(paths.lexicon(), lexicon);
  CapturedReporter captured;
  const Dictionary d = load_or_build(paths, captured.reporter());
  EXPECT_EQ(captured.err(),
            "Lexicon lines after line 84669 lie beyond the code space and are ignored.\n");
  EXPECT_EQ(d.n_strings, kCodeSpace);
}

TEST(CompiledDictionary, ShortFilesAndCountsBeyondTheLimitsAreRefused) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // Cuts the 56-byte file at every shorter length, including 0: an empty compiled file is an error
  // too, not a reason to build.
  for (std::size_t size = 0; size < kSmallCompiled.size(); ++size) {
    write_file(paths.compiled(), kSmallCompiled.substr(0, size));
    EXPECT_EQ(error_loading(paths), "Error in MPH-FSA file.") << size;
  }
  write_file(paths.compiled(), kSmallCompiled + "extra bytes");
  EXPECT_EQ(load_silently(paths).n_strings, 3);

  // Offset 0 holds the record count, 36 (4 + 4 * 8) n_strings and 40 n_chars. The pairs around
  // 4194304 and 268435456 pin the limits as inclusive: one more is refused on the count alone,
  // while the limit itself goes on to the later checks. 1000 strings would need 4000 bytes of
  // codes where 12 are present.
  const struct {
    std::size_t offset;
    std::uint32_t value;
    const char* message;
  } cases[] = {
      {0, 4194305, "Error in MPH-FSA file."},
      {36, 4194305, "Error in MPH-FSA file."},  // n_strings above its limit
      {36, 1000, "Error in MPH-FSA file."},     // more entries than the file holds
      {40, 268435457, "Error in MPH-FSA file."},
      {40, 268435456, "Error in automat file."},  // within the limit, but not the words
  };
  for (const auto& c : cases) {
    std::string bytes = kSmallCompiled;
    put_u32(bytes, c.offset, c.value);
    write_file(paths.compiled(), bytes);
    EXPECT_EQ(error_loading(paths), c.message) << c.offset << " " << c.value;
  }
}

TEST(CompiledDictionary, LargestAutomatonCountPassesTheCountCheck) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // 32 MiB of zero records, the full 4194304 allowed. The message differs from the one for
  // 4194305, which shows that the count passed and the contents failed.
  write_file(paths.compiled(),
             u32(4194304) + std::string(8 * std::size_t(4194304), '\0') + u32(0) + u32(0));
  EXPECT_EQ(error_loading(paths), "Error in automat file.");  // read, then found damaged
}

TEST(CompiledDictionary, DamagedRecordsAndCodesAreRefused) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // Records of {a, ab, b}: 0 entry, 1 "b" after a, 2 "a" in the start state, 3 "b" there.
  const auto record = [](int i) { return 4 + 8 * std::size_t(i); };
  const auto count = [](int i) { return 8 + 8 * std::size_t(i); };
  const std::size_t codes = 44;
  const Damage cases[] = {
      {"no record 0", 0, 0},
      {"record 0 beyond the records", record(0), (9u << 10) | kLastBit},
      {"record 0 into the middle of a state", record(0), (3u << 10) | kLastBit},
      {"record 0 not last", record(0), 2u << 10},
      {"record 0 with a count", count(0), 1},
      {"target not below the record", record(2), 0x61 | kTerminalBit | (2u << 10)},
      {"target beyond the array", record(3), 0x362 | (50u << 10)},
      {"last state not ended", record(3), 0x262},
      {"labels out of order", record(2), 0x663},
      {"NUL label", record(1), 0x300},
      {"transition to no word", record(1), 0x162},
      {"count not recomputed", count(3), 2},
      {"terminal bit lost", record(2), 0x461},
      {"more words than lines", 36, 2},
      {"n_chars off by one", 40, 8},
      {"codeword byte 151", codes, 151},
      {"codeword byte 'a'", codes, 'a'},
      {"third byte a prefix", codes, 0xEAEAEA},
      {"two words, one code", codes + 4, 1},
      {"code index beyond the lines", codes, 3},
  };
  for (const auto& c : cases) {
    std::string bytes = kSmallCompiled;
    if (c.offset == 0) {
      bytes = u32(0) + u32(0) + u32(0);
    } else {
      put_u32(bytes, c.offset, c.value);
    }
    write_file(paths.compiled(), bytes);
    EXPECT_EQ(error_loading(paths), "Error in automat file.") << c.what;
  }
}

// A path of n bytes 'q' built by hand: records 1..n chain down to the empty state.
std::string chain_file(std::uint32_t n) {
  // For n = 3, record 0 points to 3, then 3 leads to 2, 2 to 1, and 1 ends the word qqq. Only
  // record 1 is terminal and counts 1; the others count 0 because no word ends on or before them.
  // n_chars is n + 1, so the length of the path is the only thing that can be refused.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records = {{(n << 10) | kLastBit, 0}};
  for (std::uint32_t i = 1; i <= n; ++i)
    records.push_back(
        {'q' | kLastBit | ((i - 1) << 10) | (i == 1 ? kTerminalBit : 0), i == 1 ? 1u : 0u});
  return compiled_bytes(records, 1, n + 1, {0});
}

TEST(CompiledDictionary, PathsLongerThanTheLongestWordAreRefused) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // 301 bytes is also the longest word the lexicon reader accepts. Record 0 comes on top of the
  // path, hence 302 records.
  write_file(paths.compiled(), chain_file(301));
  EXPECT_EQ(load_silently(paths).aut_size(), 302u);
  write_file(paths.compiled(), chain_file(302));
  EXPECT_EQ(error_loading(paths), "Error in automat file.");
}

TEST(CompiledDictionary, EntriesBeyondTheWordsCarryNoMeaning) {
  ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // Made by earlier builds from the lexicon a, b, a: three entries for two words.
  std::string bytes = read_file(ZOK_TEST_DATA_DIR "/repeated-word/a-b-a.mph");
  // The last four bytes are the third code entry, and the two words use the first two. 0xFFFFFFFF
  // is no codeword, so the load would fail if this entry were checked.
  put_u32(bytes, bytes.size() - 4, 0xFFFFFFFF);
  write_file(paths.compiled(), bytes);
  EXPECT_EQ(load_silently(paths).n_strings, 3);
}

// Runs that start together in one empty directory: one builds, all load the same file.
TEST(CompiledDictionary, ConcurrentFirstLoadsBuildOnce) {
  ScratchDir reference, shared;
  const std::string text = read_file(ZOK_TEST_DATA_DIR "/test_lexicon.dic");
  write_file(reference.paths().lexicon(), text);
  write_file(shared.paths().lexicon(), text);
  load_silently(reference.paths());
  const std::string expected = read_file(reference.paths().compiled());

  constexpr int kRuns = 8;
  std::vector<std::unique_ptr<CapturedReporter>> reporters;
  for (int i = 0; i < kRuns; ++i) reporters.push_back(std::make_unique<CapturedReporter>());
  std::vector<Dictionary> results(kRuns);
  std::atomic<int> failures{0};
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Each thread writes only its own slot of results and its own reporter, so only the failure
    // count has to be atomic. An Error must be caught here, because an exception leaving a
    // thread's function ends the whole program.
    runs.emplace_back([&, i] {
      try {
        results[i] = load_or_build(shared.paths(), reporters[i]->reporter());
      } catch (const Error&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(read_file(shared.paths().compiled()), expected);
  // A run that built has printed the build lines and one that only loaded has printed nothing, so
  // non-empty outputs count the builds.
  int builds = 0;
  for (int i = 0; i < kRuns; ++i) {
    const std::string out = reporters[i]->out();
    if (!out.empty()) {
      ++builds;
      EXPECT_EQ(out, kBuildLines);
    }
    EXPECT_EQ(results[i].word_codes, results[0].word_codes);
  }
  EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace zok::core
