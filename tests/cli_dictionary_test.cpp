// The dictionary as a user of the zok program meets it: lexicons and compiled files that
// are refused, with their exact messages and statuses, and the ones that build and load.
// Every run is the real binary in a temporary working directory of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace zok {
namespace {

namespace fs = std::filesystem;
using test::after_banner;
using test::contains;
using test::describe;
using test::kBuildLines;
using test::put_u32;
using test::read_file;
using test::RunResult;
using test::u32_at;
using test::with_crlf;
using test::write_file;

constexpr std::uint32_t kLastBit = 0x100;  // bits of a stored transition word
constexpr std::uint32_t kLabelAndFlags = 0x3FF;
constexpr int kTargetShift = 10;

// Dictionary on, EOL coding off: a decoding run loads the dictionary before it reads the body.
const std::string kDictionaryHeader = "ZOK\xDF";

// Field offsets of a compiled file: aut_size, the 8-byte records, n_strings, n_chars, codes.
struct CompiledLayout {
  explicit CompiledLayout(const std::string& bytes) : aut_size(u32_at(bytes, 0)) {}
  std::size_t record(std::uint32_t i) const { return 4 + 8 * std::size_t(i); }
  std::size_t count(std::uint32_t i) const { return record(i) + 4; }
  std::size_t n_strings() const { return record(aut_size); }
  std::size_t n_chars() const { return n_strings() + 4; }
  std::size_t code(std::uint32_t k) const { return n_chars() + 4 + 4 * std::size_t(k); }
  std::uint32_t aut_size;
};

class CliDictionary : public test::CliTest {
 protected:
  // A run that must stop on the dictionary with `message` alone on standard error, before
  // the output is opened: an earlier file of the output's name keeps its contents.
  void expect_refused(const std::vector<std::string>& args, const std::string& message) {
    put("out", "earlier contents");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(after_banner(r.out).rfind("Loading dictionary\n", 0), 0u) << r.out;
    EXPECT_FALSE(contains(r.out, "Loaded dictionary")) << r.out;
    EXPECT_FALSE(contains(r.out, "coding file")) << r.out;
    EXPECT_EQ(get("out"), "earlier contents");
  }

  // Both directions: encoding a text and decoding a file that says it used the dictionary.
  void expect_refused_both_ways(const std::string& message) {
    put("in.txt", "the cat sat on the mat\n");
    if (!exists("in.zok")) put("in.zok", kDictionaryHeader + "body");
    {
      SCOPED_TRACE("encoding");
      expect_refused({"in.txt", "out"}, message);
    }
    {
      SCOPED_TRACE("decoding");
      expect_refused({"in.zok", "out"}, message);
    }
  }

  // Builds the compiled file of `lexicon` with a first run and returns its bytes.
  std::string compiled_from(const std::string& lexicon) {
    put("zok_lz77.dic", lexicon);
    fs::remove(path("zok_lz77.mph"));
    put("build.txt", "a");
    const RunResult r = run({"build.txt", "build.zok"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return get("zok_lz77.mph");
  }
};

TEST_F(CliDictionary, LexiconsThatCannotBeBuiltAreRefused) {
  const std::string previous(300, 'p');
  const struct {
    const char* what;
    std::string lexicon;  // empty: no lexicon file at all
    std::string message;
  } cases[] = {
      {"no lexicon", "",
       "Cannot open dictionary file.\nzok: ./zok_lz77.dic: No such file or directory\n" +
           test::missing_dictionary_note(test::default_places())},
      {"line of 302 bytes", "a\n" + std::string(302, 'q') + "\n", "Lexicon string too long."},
      {"expands beyond 301 bytes", previous + "\n" + std::string(197, 'x') + "300\n",
       "Lexicon string too long."},
      {"count above the previous word", "ab\nx3\n",
       "Lexicon line 2: count 3 exceeds the previous word (2 bytes)."},
      {"negative count", "ab\ncd\nx-1\n", "Lexicon line 3: negative count -1."},
      {"count that overflows", "ab\nx99999999999\n", "Lexicon line 2: count too large."},
      {"empty word", "ab\n0\n", "Lexicon line 2: the line expands to an empty word."},
      {"CR inside a line", "ab\r\nc\rd\r\n",
       "Lexicon line 2: CR byte that is not directly before the line end."},
      {"NUL byte", std::string("ab\ncd\ne\0f\n", 10), "Lexicon line 3: NUL byte in the line."},
      {"repeated word", "the\ncat\nsat\nthe\nmat\n", "Lexicon line 4 repeats the word of line 1."},
      {"repeated by a compressed line", "walking\ntalking\ntalk3\n",
       "Lexicon line 3 repeats the word of line 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lexicon.empty() && test::installed_dictionary_present()) continue;  // found there
    fs::remove(path("zok_lz77.dic"));
    if (!c.lexicon.empty()) put("zok_lz77.dic", c.lexicon);
    expect_refused_both_ways(c.message);
    EXPECT_FALSE(exists("zok_lz77.mph"));
    EXPECT_FALSE(exists("zok_lz77.mph.part"));
  }
}

TEST_F(CliDictionary, ShortCompiledFileOrCountAboveItsLimitIsNeverRebuilt) {
  const std::string good = compiled_from("b\na\nab\n");
  const CompiledLayout at(good);
  ASSERT_EQ(at.code(3), good.size());
  std::vector<std::pair<std::string, std::string>> cases;  // what, damaged file
  for (std::size_t size : {std::size_t(0), std::size_t(3), at.record(2) + 5, at.n_strings(),
                           at.n_chars() + 2, good.size() - 1}) {
    cases.emplace_back("cut to " + std::to_string(size), good.substr(0, size));
  }
  const struct {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  } counts[] = {
      {"aut_size 4,194,305", 0, 4194305},
      {"n_strings 4,194,305", at.n_strings(), 4194305},
      {"n_strings past the end", at.n_strings(), 4},
      {"n_chars 268,435,457", at.n_chars(), 268435457},
  };
  for (const auto& c : counts) {
    std::string bytes = good;
    put_u32(bytes, c.offset, c.value);
    cases.emplace_back(c.what, bytes);
  }
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    put("zok_lz77.mph", bytes);
    expect_refused_both_ways("Error in MPH-FSA file.");
    EXPECT_TRUE(get("zok_lz77.mph") == bytes) << "the compiled file was replaced";
  }
}

TEST_F(CliDictionary, DamagedRecordsAreRefusedInBothDirections) {
  const std::string good = compiled_from("b\na\nab\n");
  put("text.txt", "a b ab ab b a\n");
  ASSERT_EQ(run({"-e", "text.txt", "in.zok"}).status, 0);  // a real file to decode
  const CompiledLayout at(good);
  const std::uint32_t last = at.aut_size - 1;
  const struct {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  } cases[] = {
      {"record 0 beyond the records", at.record(0), ((at.aut_size + 5) << kTargetShift) | kLastBit},
      {"target not below its own record", at.record(last),
       (u32_at(good, at.record(last)) & kLabelAndFlags) | (last << kTargetShift)},
      {"count that the transitions do not give", at.count(last), u32_at(good, at.count(last)) + 1},
      {"n_chars off by one", at.n_chars(), u32_at(good, at.n_chars()) + 1},
      {"no codeword", at.code(0), 'a'},
      {"two words with one codeword", at.code(1), u32_at(good, at.code(0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    put_u32(bytes, c.offset, c.value);
    put("zok_lz77.mph", bytes);
    expect_refused_both_ways("Error in automat file.");
    EXPECT_TRUE(get("zok_lz77.mph") == bytes) << "the compiled file was replaced";
  }
  put("zok_lz77.mph", good + "extra bytes after the table");
  ASSERT_EQ(run({"in.zok", "back.txt"}).status, 0);
  EXPECT_EQ(get("back.txt"), get("text.txt"));
}

TEST_F(CliDictionary, CrLfLexiconGivesTheSameCompiledFileAndOutput) {
  const std::string lexicon = read_file(fs::path(ZOK_TEST_DATA_DIR) / "test_lexicon.dic");
  ASSERT_FALSE(lexicon.empty());
  const std::string text = "You know, the cat sat THERE.\nAnd then It was Gone\n";
  put("in.txt", text);
  const std::string lf = compiled_from(lexicon);
  ASSERT_EQ(run({"in.txt", "lf.zok"}).status, 0);
  const std::string crlf = compiled_from(with_crlf(lexicon));
  EXPECT_TRUE(crlf == lf) << "the compiled files differ";
  ASSERT_EQ(run({"in.txt", "crlf.zok"}).status, 0);
  EXPECT_EQ(get("crlf.zok"), get("lf.zok"));
  ASSERT_EQ(run({"lf.zok", "back.txt"}).status, 0);
  EXPECT_EQ(get("back.txt"), text);
}

// A compiled file that earlier builds made from the lexicon a, b, a, whose later a took the
// code index 2, past the two words: its files decode as far as their codes are below the
// word count, and the dictionary is no longer used to encode.
TEST_F(CliDictionary, CompiledFileWithARepeatedWordFromAnEarlierBuild) {
  fs::copy_file(fs::path(ZOK_TEST_DATA_DIR) / "repeated-word/a-b-a.mph", path("zok_lz77.mph"));
  put("b.zok", kDictionaryHeader + "\x06\x01");  // the word of code index 1
  const RunResult b = run({"b.zok", "b.txt"});
  ASSERT_EQ(b.status, 0) << describe(b);
  EXPECT_TRUE(contains(b.out, "Loaded dictionary (2 words)\n")) << b.out;
  EXPECT_EQ(get("b.txt"), "b");

  put("ab.zok", kDictionaryHeader + "\x06\x02\x01");  // "a b" as those builds encoded it
  const RunResult ab = run({"ab.zok", "ab.txt"});
  EXPECT_EQ(ab.status, 2) << describe(ab);
  EXPECT_TRUE(contains(ab.out, "File is corrupted!\n")) << ab.out;
  EXPECT_FALSE(exists("ab.txt"));

  put("in.txt", "a b");
  expect_refused({"in.txt", "out"},
                 "Compiled dictionary built from a lexicon with a repeated word; delete it and "
                 "compile the lexicon again.");
}

TEST_F(CliDictionary, ChangedLexiconTakesEffectOnceTheCompiledFileIsDeleted) {
  const std::string text = "the cat and the dog\n";
  put("in.txt", text);
  const std::string compiled = compiled_from("cat\nthe\nand\n");
  ASSERT_EQ(run({"-e", "in.txt", "old.zok"}).status, 0);

  put("zok_lz77.dic", "dog\nand\nthe\ncat\nsat\n");
  const RunResult stale = run({"-e", "in.txt", "stale.zok"});
  ASSERT_EQ(stale.status, 0) << stale.out << stale.err;
  EXPECT_TRUE(contains(stale.out, "Loading dictionary\nLoaded dictionary (3 words)\n"))
      << stale.out;
  EXPECT_EQ(stale.err,
            "zok: ./zok_lz77.dic is newer than ./zok_lz77.mph; the compiled dictionary is used as "
            "it is, so that files encoded with it still decode.\n"
            "zok: to use the changed lexicon, delete ./zok_lz77.mph: the next run compiles it "
            "again.\n");
  EXPECT_EQ(run({"-q", "-e", "in.txt", "quiet.zok"}).err, "");
  EXPECT_TRUE(get("zok_lz77.mph") == compiled);
  EXPECT_EQ(get("stale.zok"), get("old.zok"));

  fs::remove(path("zok_lz77.mph"));
  const RunResult rebuilt = run({"-e", "in.txt", "new.zok"});
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
  EXPECT_TRUE(contains(rebuilt.out, kBuildLines + "Loaded dictionary (5 words)\n")) << rebuilt.out;
  EXPECT_NE(get("new.zok"), get("old.zok"));
  ASSERT_EQ(run({"new.zok", "new.txt"}).status, 0);
  EXPECT_EQ(get("new.txt"), text);
}

// Where a run finds its dictionary: ZOK_DICT_DIR when set, else the working directory when
// it holds a dictionary file, else the data directory of the prefix the program is
// installed under. Lexicons of 3, 5 and 4 words tell the three apart.
TEST_F(CliDictionary, SearchOrder) {
  const fs::path binary = path("prefix/bin/zok");
  fs::create_directories(binary.parent_path());
  fs::copy_file(ZOK_BINARY, binary);
  const fs::path data = test::data_dir_beside(binary);
  const fs::path work = path("work");
  const fs::path named = path("named");
  const struct {
    const char* what;
    bool setVariable;
    std::string named, work, data;  // lexicons; "mph": only a compiled file
    int words;
  } cases[] = {
      {"ZOK_DICT_DIR first", true, "a\nb\nc\n", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\n", 3},
      {"then the working directory", false, "", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\n", 5},
      {"a compiled file alone counts", false, "", "mph", "a\nb\nc\nd\n", 5},
      {"then the installed prefix", false, "", "", "a\nb\nc\nd\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& d : {named, work, data}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    const auto place = [](const fs::path& d, const std::string& lexicon) {
      if (lexicon.empty()) return;
      write_file(d / "zok_lz77.dic", lexicon == "mph" ? "a\nb\nc\nd\ne\n" : lexicon);
      if (lexicon != "mph") return;
      test::Invocation build(d, {"-q", "/dev/null", "-"});
      build.env = {{"ZOK_DICT_DIR", d.string()}};
      ASSERT_EQ(test::run_zok(build).status, 0);
      fs::remove(d / "zok_lz77.dic");
    };
    place(named, c.named);
    place(work, c.work);
    place(data, c.data);
    write_file(work / "in.txt", "a b c d e\n");

    test::Invocation encode(work, {"in.txt", "in.zok"});
    encode.program = binary.string();
    if (c.setVariable) encode.env = {{"ZOK_DICT_DIR", named.string()}};
    const RunResult r = test::run_zok(encode);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Loaded dictionary (" + std::to_string(c.words) + " words)"))
        << r.out;
    EXPECT_EQ(r.err, "");
    // A dictionary found elsewhere is compiled there, never into the working directory.
    EXPECT_EQ(fs::exists(work / "zok_lz77.mph"), c.words == 5);
  }
}

TEST_F(CliDictionary, MissingDictionaryNamesThePlacesLookedIn) {
  const fs::path binary = path("prefix/bin/zok");
  fs::create_directories(binary.parent_path());
  fs::copy_file(ZOK_BINARY, binary);
  fs::create_directories(path("empty"));
  put("in.txt", "the text");
  put("out", "earlier contents");
  const std::string reason = "Cannot open dictionary file.\nzok: ";
  struct Case {
    const char* what;
    std::string variable;
    std::string err;
  };
  std::vector<Case> cases = {
      {"ZOK_DICT_DIR alone", path("empty").string(),
       reason + path("empty").string() + "/zok_lz77.dic: No such file or directory\n" +
           test::missing_dictionary_note("ZOK_DICT_DIR (" + path("empty").string() + ")") + "\n"},
  };
  if (!test::installed_dictionary_present()) {
    cases.push_back({"every default place", "",
                     reason + "./zok_lz77.dic: No such file or directory\n" +
                         test::missing_dictionary_note(test::default_places(binary)) + "\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Invocation encode(dir(), {"in.txt", "out"});
    encode.program = binary.string();
    if (!c.variable.empty()) encode.env = {{"ZOK_DICT_DIR", c.variable}};
    const RunResult r = test::run_zok(encode);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(get("out"), "earlier contents");
  }
}

}  // namespace
}  // namespace zok
