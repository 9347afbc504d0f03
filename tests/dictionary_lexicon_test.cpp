#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_tables.h"
#include "dictionary/lexicon_reader.h"
#include "dictionary_test_support.h"

namespace zok::core {
namespace {

using test::error_of;
using test::lines_of;
using test::MemoryFile;

// A length of 0 can serve as the end mark because a line that expands to an empty word is an
// error, never a word of length 0.
std::vector<std::string> words_of(const std::string& lexicon, int max_lines = kCodeSpace) {
  MemoryFile file(lexicon);
  LexiconReader reader(file.get(), true, max_lines);
  std::vector<std::string> words;
  for (int len = reader.next_word(); len != 0; len = reader.next_word())
    words.emplace_back(reinterpret_cast<const char*>(reader.word()), len);
  return words;
}

// A line counts as compressed when its last byte is a digit, so x1y stays as it is. The kept part
// stops at the first blank, sign or digit, and the number is read from there up to the first byte
// that does not fit: "x 2j3" gives x plus the last 2 bytes of walking, xng. In x-y2 no digit
// follows the sign directly, so the count is 0.
TEST(LexiconReader, CompressedLinesBorrowTheEndOfThePreviousWord) {
  const struct {
    std::string previous;
    std::string line;
    std::string word;
  } cases[] = {
      {"walking", "talk3", "talking"}, {"walking", "talk0", "talk"},     {"nations", "5", "tions"},
      {"walking", "mp3", "mping"},     {"walking", "x-y2", "x"},         {"walking", "x+2", "xng"},
      {"walking", "x 2j3", "xng"},     {"walking", "x\t 7", "xwalking"}, {"walking", "x1y", "x1y"},
      {"walking", "a-0", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words_of(lines_of({c.previous, c.line})),
              (std::vector<std::string>{c.previous, c.word}))
        << c.line;
  }
}

TEST(LexiconReader, LineEndsAndTheEndOfTheLexicon) {
  EXPECT_EQ(words_of("b\na\nab"), (std::vector<std::string>{"b", "a"}));  // no LF: not read
  // The CR has to go before the last byte is tested for a digit, or three3 would not be seen as
  // compressed.
  EXPECT_EQ(words_of("one\r\ntwo\r\nthree3\r\n"),
            (std::vector<std::string>{"one", "two", "threetwo"}));
  // An empty line ends the lexicon, with or without a CR; three is never reached.
  EXPECT_EQ(words_of("one\ntwo\n\nthree\n"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(words_of("one\n\r\nthree\n"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(words_of(""), (std::vector<std::string>{}));
  EXPECT_EQ(words_of("one\r"), (std::vector<std::string>{}));
}

TEST(LexiconReader, LengthLimitCountsNeitherCrNorLf) {
  const std::string longest(301, 'q');
  EXPECT_EQ(words_of(longest + "\r\n"), (std::vector<std::string>{longest}));
  EXPECT_EQ(error_of([&] { words_of(longest + "q\n"); }), "Lexicon string too long.");
  // Expansion beyond 301 bytes is refused before anything is copied.
  const std::string previous(300, 'p');
  // The line itself has only 200 bytes, but 197 kept plus 300 borrowed make 497. Below, 1 + 300 is
  // exactly 301 and passes.
  EXPECT_EQ(error_of([&] {
              words_of(lines_of({previous, std::string(197, 'x') + "300"}));
            }),
            "Lexicon string too long.");
  EXPECT_EQ(words_of(lines_of({previous, "x300"}))[1], "x" + previous);
}

TEST(LexiconReader, MalformedLinesAreRefusedByLineNumber) {
  const struct {
    std::string lexicon;
    std::string message;
  } cases[] = {
      {"ab\nx3\n", "Lexicon line 2: count 3 exceeds the previous word (2 bytes)."},
      {"x1\n", "Lexicon line 1: count 1 exceeds the previous word (0 bytes)."},
      {"ab\ncd\nx-1\n", "Lexicon line 3: negative count -1."},
      {"ab\nx99999999999\n", "Lexicon line 2: count too large."},
      {"ab\n0\n", "Lexicon line 2: the line expands to an empty word."},
      {"ab\n-y2\n", "Lexicon line 2: the line expands to an empty word."},
      {"ab\nc\rd\n", "Lexicon line 2: CR byte that is not directly before the line end."},
      {"ab\r\r\n", "Lexicon line 1: CR byte that is not directly before the line end."},
      {std::string("ab\nc\0d\n", 7), "Lexicon line 2: NUL byte in the line."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { words_of(c.lexicon); }), c.message);
}

// With a limit of 2, more lines count as following only if a third line is complete and not empty.
// In the last case c3 asks for 3 bytes of the one-byte word b, yet it is reported as a further
// line and not refused.
TEST(LexiconReader, StopsAtTheLineLimitAndTellsWhetherMoreFollowed) {
  const struct {
    std::string lexicon;
    bool beyond;
  } cases[] = {{"a\nb\nc\n", true}, {"a\nb\n", false},        {"a\nb\n\nc\n", false},
               {"a\nb\nc", false},  {"a\nb\n\r\nc\n", false}, {"a\nb\nc3\n", true}};
  for (const auto& c : cases) {
    MemoryFile file(c.lexicon);
    LexiconReader reader(file.get(), true, 2);
    EXPECT_EQ(reader.next_word(), 1);
    EXPECT_EQ(reader.next_word(), 1);
    EXPECT_EQ(reader.next_word(), 0);
    // Asking again after the end gives 0 again, so a caller may repeat the call.
    EXPECT_EQ(reader.next_word(), 0);
    EXPECT_EQ(reader.lines_beyond_limit(), c.beyond) << c.lexicon;
  }
}

TEST(SortStrings, WritesTheWordsInByteOrder) {
  test::ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  test::write_file(paths.lexicon(), lines_of({"b", "\xC8x", "ab", "zoo", "a", "then", "the", "they",
                                              "walking", "talk3"}));
  // Bytes compare as unsigned: \xC8 sorts after z, where a signed char would put it before a. The
  // result is the number of words.
  EXPECT_EQ(sort_strings(paths.lexicon(), paths.temporary(), Reporter::silent()), 10);
  EXPECT_EQ(test::read_file(paths.temporary()), lines_of({"a", "ab", "b", "talking", "the", "then",
                                                          "they", "walking", "zoo", "\xC8x"}));
}

TEST(SortStrings, CrLfAndLfLexiconsGiveTheSameFile) {
  test::ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  // Borrowing uses the expanded previous word: mp3 takes ing from talking, not the last bytes of
  // the raw line talk3.
  const std::vector<std::string> lines = {"walking", "talk3", "mp3", "x-y2", "nations", "5"};
  test::write_file(paths.lexicon(), lines_of(lines, "\r\n"));
  sort_strings(paths.lexicon(), paths.temporary(), Reporter::silent());
  // Read before the second sort, which writes to the same temporary path.
  const std::string crlf = test::read_file(paths.temporary());
  test::write_file(paths.lexicon(), lines_of(lines));
  sort_strings(paths.lexicon(), paths.temporary(), Reporter::silent());
  EXPECT_EQ(test::read_file(paths.temporary()), crlf);
  EXPECT_EQ(crlf, lines_of({"mping", "nations", "talking", "tions", "walking", "x"}));
}

TEST(SortStrings, EmptyLexiconAndMissingFiles) {
  test::ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  EXPECT_EQ(error_of([&] { sort_strings(paths.lexicon(), paths.temporary(), Reporter::silent()); }),
            "Cannot open dictionary file.");
  test::write_file(paths.lexicon(), "");
  EXPECT_EQ(sort_strings(paths.lexicon(), paths.temporary(), Reporter::silent()), 0);
  EXPECT_EQ(test::read_file(paths.temporary()), "");
  // The parent directory does not exist, so the file cannot be created even though the lexicon is
  // readable.
  const std::string nowhere = dir.path() + "/missing/zok_lz77.tmp";
  EXPECT_EQ(error_of([&] { sort_strings(paths.lexicon(), nowhere, Reporter::silent()); }),
            "Cannot create temporary file.");
}

TEST(SortStrings, LinesBeyondTheCodeSpaceAreLeftOutWithOneWarning) {
  test::ScratchDir dir;
  const DictionaryPaths paths = dir.paths();
  std::string lexicon;
  for (int i = 0; i < kCodeSpace + 5; ++i) {
    std::string word;
    // Base 26 with the lowest digit first, so 27 gives bb. The words are distinct and free of
    // digits, and no line depends on the one before it.
    for (int n = i; n > 0 || word.empty(); n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    lexicon += word + "\n";
  }
  test::write_file(paths.lexicon(), lexicon);
  test::CapturedReporter captured;
  EXPECT_EQ(sort_strings(paths.lexicon(), paths.temporary(), captured.reporter()), kCodeSpace);
  // Five lines are left out, but the text appears once and names the last line that was kept.
  EXPECT_EQ(captured.err(),
            "Lexicon lines after line 84669 lie beyond the code space and are ignored.\n");
}

}  // namespace
}  // namespace zok::core
