// zok-lexicon's building blocks: counting words as the encoder looks them up, ranking,
// writing lexicon lines, and lexicons that the dictionary loads and texts round-trip with.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_tables.h"
#include "dictionary/code_numbering.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "driver/cli.h"
#include "lexicon_lines.h"
#include "lookup_checks.h"
#include "test_files.h"
#include "word_counts.h"
#include "word_ranking.h"

namespace zok::lexicon {
namespace {

namespace fs = std::filesystem;

// The counts are copied into an ordered map, so a whole result can be compared with a literal one
// and an extra word fails a test just as a missing one does.
std::map<std::string, double> counted(const std::string& text) {
  WordCounter counter;
  counter.count_text(text, 1);
  return {counter.result().counts.begin(), counter.result().counts.end()};
}

using test::TempDir;

// A lower-case letter followed by a capital starts a new word, and so does the last capital of a
// run when a lower-case letter follows it: "ABCdef" gives "abc" and "def", "AbCd" gives "ab" and
// "cd". Digits, apostrophes and bytes above 127 end a word and are not counted themselves, so
// "caf\xc3\xa9" leaves just "caf".
TEST(LexiconCounting, WordsAreCountedAsTheEncoderLooksThemUp) {
  struct Case {
    const char* text;
    std::map<std::string, double> words;
  };
  const Case cases[] = {
      // The sentence-start swap turns "The" into the lower-case word and "the" into
      // "The": both are counted as the lookup sees them, lower case.
      {"Hello. The end. the", {{"hello", 1}, {"the", 2}, {"end", 1}}},
      {"camelCase ABCdef AbCd",
       {{"camel", 1}, {"case", 1}, {"abc", 1}, {"def", 1}, {"ab", 1}, {"cd", 1}}},
      {"don't x2y caf\xc3\xa9", {{"don", 1}, {"t", 1}, {"x", 1}, {"y", 1}, {"caf", 1}}},
      {"A I a", {{"a", 2}, {"i", 1}}},
      {"1234 -- !?", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(counted(c.text), c.words) << c.text;
}

TEST(LexiconCounting, LongRunsAreCutWhereTheEncoderCutsThem) {
  // 2500 letters make two pieces of 1023 and a rest of 454, since 2 x 1023 + 454 = 2500. The rest
  // counts as a word of its own.
  const auto words = counted(std::string(2500, 'q'));
  const std::map<std::string, double> expected = {{std::string(1023, 'q'), 2},
                                                  {std::string(454, 'q'), 1}};
  EXPECT_EQ(words, expected);
}

TEST(LexiconCounting, FrequencyListsAndWeightsAddUp) {
  TempDir dir;
  // The list covers the tolerated forms: a CR before the line end, a fractional count, a blank
  // line and a count of zero. "Don't" is split as text would be, and both of its parts get the
  // full count.
  dir.write("list.tsv", "Don't\t3\r\nthe\t2.5\n\nend\t0\n");
  dir.write("text.txt", "the end");
  WordCounter counter;
  counter.count_frequency_list(dir.file("list.tsv"), 2);
  counter.count_text_file(dir.file("text.txt"), 1);
  const std::map<std::string, double> words(counter.result().counts.begin(),
                                            counter.result().counts.end());
  // The list has weight 2 and the text weight 1: "don" and "t" get 3 x 2 = 6 each, "the" gets 2.5
  // x 2 + 1 = 6, and "end" gets 0 x 2 + 1 = 1. The total checked below is 6 + 6 + 6 + 1 = 19.
  const std::map<std::string, double> expected = {{"don", 6}, {"t", 6}, {"the", 6}, {"end", 1}};
  EXPECT_EQ(words, expected);
  EXPECT_DOUBLE_EQ(counter.result().occurrences, 19);
}

TEST(LexiconCounting, BadListsNameTheFileAndLine) {
  TempDir dir;
  // The first case has a good line before the bad one, which shows that the number is that of the
  // failing line. "1x" shows that a count must be a number to its end, not just begin with one.
  const std::pair<const char*, const char*> cases[] = {
      {"the\t1\nno tab here\n", "list.tsv:2: expected word<TAB>count"},
      {"\t4\n", "list.tsv:1: expected word<TAB>count"},
      {"the\tmany\n", "list.tsv:1: the count must be a non-negative number"},
      {"the\t-1\n", "list.tsv:1: the count must be a non-negative number"},
      {"the\t1x\n", "list.tsv:1: the count must be a non-negative number"},
  };
  for (const auto& [content, message] : cases) {
    dir.write("list.tsv", content);
    WordCounter counter;
    try {
      counter.count_frequency_list(dir.file("list.tsv"), 1);
      ADD_FAILURE() << "accepted: " << content;
    } catch (const std::runtime_error& e) {
      // The message is searched for, not compared whole, because the file is opened by the path
      // that dir.file() gives and more text may stand around the expected part.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  WordCounter counter;
  EXPECT_THROW(counter.count_text_file(dir.file("missing.txt"), 1), std::runtime_error);
}

TEST(LexiconLines, LinesBorrowEndingsOnlyWhenShorter) {
  struct Case {
    const char* word;
    const char* previous;
    const char* line;
  };
  // A line is the word's own beginning followed by the number of bytes borrowed from the end of
  // the word above: "talking" after "walking" shares "alking", hence "t6". For "ax" after "bx" the
  // short form "a1" would also take two bytes, so the word is written out. The literals with \xff
  // are split because a following "ab" would be read as more hex digits.
  const Case cases[] = {
      {"talking", "walking", "t6"},
      {"tions", "nations", "5"},  // a suffix of the word above: empty own part
      {"at", "bat", "2"},
      {"cat", "bat", "c2"},
      {"ax", "bx", "ax"},  // one shared byte saves nothing
      {"the", "", "the"},
      {"internationalization", "globalization", "internation9"},
      {"abcdefghijkl", "zbcdefghijkl", "a11"},
      {"b2\xff"
       "ab",
       "xxab",
       "b2\xff"
       "ab"},  // a digit in the own part would end it early
  };
  // Both directions are checked with the same previous word, since a borrowed ending means nothing
  // without the word it was taken from.
  for (const Case& c : cases) {
    EXPECT_EQ(lexicon_line(c.word, c.previous), c.line) << c.word;
    EXPECT_EQ(expand_lexicon_line(c.line, c.previous), c.word) << c.line;
  }
  // Only the "x" before the hyphen comes back; the 2 behind it borrows nothing from "walking".
  EXPECT_EQ(expand_lexicon_line("x-y2", "walking"), "x");
}

TEST(LexiconLines, BadWordListsAreRefused) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"the", "of", "the"}, "occurs twice"},
      {{"mp3"}, "ends in a digit"},
      {{""}, "1 to 301 bytes"},
      {{std::string(302, 'a')}, "1 to 301 bytes"},
      {{"a\rb"}, "NUL, CR or LF"},
      {{std::string("a\0b", 3)}, "NUL, CR or LF"},
      {std::vector<std::string>(core::kCodeSpace + 1, "x"), "more than 84669 words"},
  };
  for (const auto& [words, message] : cases)
    EXPECT_NE(lexicon_problem(words).find(message), std::string::npos) << lexicon_problem(words);
  EXPECT_EQ(lexicon_problem({"the", std::string(301, 'a'), "Caf\xc3\xa9"}), "");
  std::FILE* sink = std::fopen("/dev/null", "wb");
  EXPECT_THROW(write_lexicon(sink, {"a", "a"}), std::runtime_error);
  std::fclose(sink);
}

TEST(LexiconRanking, OrdersAreDeterministicAndFiltered) {
  WordCounts counts;
  for (auto [word, n] : std::initializer_list<std::pair<const char*, double>>{{"the", 50},
                                                                              {"of", 30},
                                                                              {"information", 10},
                                                                              {"zebra", 10},
                                                                              {"apple", 10},
                                                                              {"rare", 1},
                                                                              {"a", 40}})
    counts.add(word, n);
  RankingOptions options;
  options.ranking = Ranking::Frequency;
  // The three words with a count of 10 come in alphabetical order, which keeps the result
  // independent of the order in which they were added. "rare", seen once, falls below the default
  // minimum count.
  EXPECT_EQ(rank_words(counts, options),
            (std::vector<std::string>{"the", "a", "of", "apple", "information", "zebra"}));
  options.ranking = Ranking::SavedBytes;
  // The order agrees with count times length: "the" 150, "information" 110, "of" 60, "apple" and
  // "zebra" 50 each, "a" 40. The long word thus passes "of" although it is seen a third as often.
  EXPECT_EQ(rank_words(counts, options),
            (std::vector<std::string>{"the", "information", "of", "apple", "zebra", "a"}));
  options.minLength = 2;
  // With "a" too short and "rare" let in by the zero minimum, six words qualify, so it is this
  // limit that cuts the list to three.
  options.maxWords = 3;
  options.minCount = 0;
  EXPECT_EQ(rank_words(counts, options).size(), 3u);
  for (const std::string& w : rank_words(counts, options)) EXPECT_GE(w.size(), 2u);
  // These are the edges of the codeword lengths: ranks 0 to 166 take one byte, 167 to 3840 two,
  // and 3841 is the first with three. A word's line in the lexicon therefore decides what it
  // costs.
  EXPECT_EQ(code_length_at(0), 1);
  EXPECT_EQ(code_length_at(166), 1);
  EXPECT_EQ(code_length_at(167), 2);
  EXPECT_EQ(code_length_at(3840), 2);
  EXPECT_EQ(code_length_at(3841), 3);
}

TEST(LexiconRanking, GainLeavesOutWordsThatDoNotPayForTheirCodeword) {
  // 167 frequent words fill the one-byte codewords; behind them a one-letter word would
  // save nothing with a two-byte codeword, so gain gives its line to the next word.
  WordCounts counts;
  std::string filler = "aa";
  for (int i = 0; i < core::kFirstTwoByteIndex; ++i) {
    counts.add(filler, 100);
    if (++filler[1] > 'z') filler[1] = 'a', ++filler[0];
  }
  counts.add("q", 50);
  counts.add("word", 40);
  RankingOptions options;
  options.ranking = Ranking::Frequency;
  const auto byFrequency = rank_words(counts, options);
  ASSERT_EQ(byFrequency.size(), 169u);
  EXPECT_EQ(byFrequency[167], "q");
  options.ranking = Ranking::Gain;
  const auto byGain = rank_words(counts, options);
  ASSERT_EQ(byGain.size(), 168u);
  EXPECT_EQ(byGain[167], "word");
  EXPECT_GT(occurrence_gain(4, 2, options.letterCost), 0);
  EXPECT_LE(occurrence_gain(1, 2, options.letterCost), 0);
}

TEST(LexiconRanking, PrefixWeightLetsStemsOfLeftOutWordsIn) {
  // The three walk- words are too rare for lines of their own; their shared stems earn
  // their counts. "talk" is in the lexicon already, so "talker" credits only the longer
  // "talke", which stays too rare.
  WordCounts counts;
  for (auto [word, n] : std::initializer_list<std::pair<const char*, double>>{
           {"the", 10}, {"talk", 5}, {"walkers", 1}, {"walked", 1}, {"walking", 1}, {"talker", 1}})
    counts.add(word, n);
  RankingOptions options;
  options.ranking = Ranking::Gain;
  EXPECT_EQ(rank_words(counts, options), (std::vector<std::string>{"the", "talk"}));
  // Each left-out word now adds its count to its stems: "wal" and "walk" collect 3 from the three
  // words, "walke" 2 from "walkers" and "walked". "walki" gets 1 from "walking" alone and stays
  // out.
  options.prefixWeight = 1;
  EXPECT_EQ(rank_words(counts, options),
            (std::vector<std::string>{"the", "talk", "wal", "walk", "walke"}));
}

// Runs the zok command in dir, as a user would from that working directory.
int run_zok(const TempDir& dir, const std::string& in, const std::string& out) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const char* argv[] = {"zok", in.c_str(), out.c_str()};
  std::FILE* sink = std::fopen("/dev/null", "wb");
  const int status = cli::run(3, argv, sink, sink);
  std::fclose(sink);
  fs::current_path(before);
  return status;
}

TEST(LexiconOutput, BuiltLexiconsLoadAndRoundTrip) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text +=
        "The walking talking nations took the information. Then they were walking on; "
        "The NATIONS, mostly walking, talk of nationalization and\r\ninternationalization "
        "while Talking 42 times.\n";
  dir.write("train.txt", text);
  WordCounter counter;
  counter.count_text_file(dir.file("train.txt"), 1);
  RankingOptions options;
  for (Ranking ranking : {Ranking::Frequency, Ranking::SavedBytes, Ranking::Gain}) {
    options.ranking = ranking;
    const std::vector<std::string> words = rank_words(counter.result(), options);
    ASSERT_GT(words.size(), 10u);
    std::FILE* lexicon = std::fopen(dir.file("zok_lz77.dic").c_str(), "wb");
    write_lexicon(lexicon, words);
    std::fclose(lexicon);
    fs::remove(dir.file("zok_lz77.mph"));

    core::DictionaryPaths paths;
    paths.directory = dir.path().string();
    const core::Dictionary dictionary = load_or_build(paths, core::Reporter::silent());
    EXPECT_EQ(dictionary.n_strings, static_cast<int>(words.size()));
    core::WordLookup lookup(dictionary);
    for (std::size_t rank = 0; rank < words.size(); ++rank) {
      core::t_code code;
      const auto* w = reinterpret_cast<const std::uint8_t*>(words[rank].data());
      const int len = static_cast<int>(words[rank].size());
      ASSERT_EQ(core::check_string_exact(lookup, w, code, len), len) << words[rank];
      EXPECT_EQ(core::code_index_from_bytes(code.bytes), static_cast<int>(rank)) << words[rank];
    }

    ASSERT_EQ(run_zok(dir, "train.txt", "train.zok"), 0);
    ASSERT_EQ(run_zok(dir, "train.zok", "train.back"), 0);
    EXPECT_EQ(dir.read("train.back"), text);
    EXPECT_LT(fs::file_size(dir.file("train.zok")), text.size() / 3);
  }
}

#ifdef ZOK_LEXICON_BINARY
// The command as a user runs it: status, report and messages; stderr goes to a file.
int run_tool(const TempDir& dir, const std::string& args, std::string* errors) {
  const std::string command = std::string("cd '") + dir.path().string() + "' && '" +
                              ZOK_LEXICON_BINARY + "' " + args + " >/dev/null 2>tool.err";
  const int status = std::system(command.c_str());
  *errors = dir.read("tool.err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LexiconCommand, BuildsTheSameLexiconTwiceAndReportsCoverage) {
  TempDir dir;
  dir.write("a.txt", "The cat sat on the mat. The cat ran off, and the dog sat.\n");
  dir.write("b.tsv", "dog\t7\nmat\t1\n");
  std::string errors;
  // -w stands after a.txt and before b.tsv, so the text keeps weight 1 and only the list is
  // doubled.
  ASSERT_EQ(run_tool(dir, "-o one.dic a.txt -w 2 -f b.tsv", &errors), 0) << errors;
  EXPECT_NE(errors.find("words seen 30, distinct 9"), std::string::npos) << errors;
  // 14 words of text and 2 x (7 + 1) from the list; dog 15, the 4, mat 3, cat 2, sat 2
  // are kept (26 of 30), the words seen once are left out.
  EXPECT_NE(errors.find("1-byte 86.7%"), std::string::npos) << errors;
  ASSERT_EQ(run_tool(dir, "-q -o two.dic a.txt -w 2 -f b.tsv", &errors), 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(dir.read("one.dic"), dir.read("two.dic"));
  // "cat" and "sat" tie at 2 and come alphabetically. Each borrows "at" from the word above,
  // giving "c2" after "mat" and "s2" after "cat".
  EXPECT_EQ(dir.read("one.dic"), "dog\nthe\nmat\nc2\ns2\n");
}

TEST(LexiconCommand, RefusesBadInputWithStatusOne) {
  TempDir dir;
  dir.write("a.txt", "words words\n");
  dir.write("bad.tsv", "word 3\n");
  // Several cases sit just past a limit: 84670 is one above the largest word count and -9 one
  // below the smallest exponent. "--max" is refused because it begins two option names.
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "no output lexicon given"},
      {"-o x.dic", "no training input given"},
      {"-o x.dic missing.txt", "cannot open missing.txt"},
      {"-o x.dic -f bad.tsv", "bad.tsv:1: expected word<TAB>count"},
      {"-o x.dic -n 84670 a.txt", "-n needs a whole number from 0 to 84669"},
      {"-o x.dic -r best a.txt", "unknown ranking 'best'"},
      {"-o x.dic --fast a.txt", "unknown option --fast"},
      {"-o x.dic -w", "-w needs a value"},
      {"-o x.dic a.txt --weight", "--weight needs a value"},
      {"-o x.dic -w x a.txt", "-w needs a number of at least 0, not 'x'"},
      {"-o x.dic --length-exponent=-9 a.txt", "--length-exponent needs a number of at least -8"},
      {"-o x.dic -c inf a.txt", "-c needs a number of at least 0, not 'inf'"},
      {"-o x.dic --max=3 a.txt", "ambiguous option --max (--max-words, --max-length)"},
      {"-o x.dic --quiet=yes a.txt", "--quiet takes no value"},
  };
  for (const auto& [args, message] : cases) {
    std::string errors;
    EXPECT_EQ(run_tool(dir, args, &errors), 1) << args;
    EXPECT_NE(errors.find(message), std::string::npos) << args << ": " << errors;
  }
  // This holds for the cases that fail while reading their input too, when the output name is
  // already known.
  EXPECT_FALSE(fs::exists(dir.file("x.dic")));
}

TEST(LexiconCommand, AcceptsTheUsualOptionForms) {
  TempDir dir;
  dir.write("a.txt", "the cat the cat sat\n");
  dir.write("-b.txt", "the dog the dog\n");
  dir.write("f.tsv", "dog\t3\n");
  std::string errors;
  // --opt=value, unique abbreviations and a weight that applies to the inputs after it.
  ASSERT_EQ(run_tool(dir, "--out=one.dic a.txt --weight=2 --freq=f.tsv", &errors), 0) << errors;
  EXPECT_EQ(dir.read("one.dic"), "dog\ncat\nthe\n");
  // After "--" a name that begins with '-' is a training text.
  ASSERT_EQ(run_tool(dir, "-q -o two.dic -- -b.txt", &errors), 0) << errors;
  EXPECT_EQ(dir.read("two.dic"), "dog\nthe\n");
  ASSERT_EQ(run_tool(dir, "-o three.dic --help a.txt", &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(dir.file("three.dic")));
  // The version, on standard output, as the other programs print theirs.
  for (const char* option : {"-V", "--version", "--vers"}) {
    SCOPED_TRACE(option);
    const std::string command = "cd '" + dir.path().string() + "' && '" + ZOK_LEXICON_BINARY +
                                "' -o four.dic " + option + " a.txt 2>tool.err";
    std::FILE* tool = ::popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string printed;
    for (int c; (c = std::fgetc(tool)) != EOF;) printed.push_back(static_cast<char>(c));
    EXPECT_EQ(::pclose(tool), 0);
    EXPECT_EQ(printed, "zok-lexicon " ZOK_VERSION "\n");
    EXPECT_EQ(dir.read("tool.err"), "");
    EXPECT_FALSE(fs::exists(dir.file("four.dic")));
  }
}

// A run that fails or is killed while it writes leaves an earlier lexicon of the name as it
// was and no part of its own: here the file size limit kills it (SIGXFSZ) mid-write.
TEST(LexiconCommand, AKilledRunLeavesTheEarlierLexiconWhole) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    std::string word;
    for (int n = i + 1; n > 0; n /= 26) word.push_back(static_cast<char>('a' + n % 26));
    text += word + ' ' + word + '\n';
  }
  dir.write("a.txt", text);
  dir.write("old.dic", "old\nwords\n");
  const std::string command = "cd '" + dir.path().string() + "' && (ulimit -f 4; exec '" +
                              ZOK_LEXICON_BINARY + "' -q -o old.dic a.txt) 2>tool.err";
  const int status = std::system(command.c_str());
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("tool.err");
  EXPECT_EQ(dir.read("old.dic"), "old\nwords\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "old.dic", "tool.err"}));
  // Without the limit the same run replaces it.
  std::string errors;
  ASSERT_EQ(run_tool(dir, "-q -o old.dic a.txt", &errors), 0) << errors;
  EXPECT_GT(fs::file_size(dir.file("old.dic")), 4096u * 2);
}
#endif

}  // namespace
}  // namespace zok::lexicon
