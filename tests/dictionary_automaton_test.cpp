#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/automaton_builder.h"
#include "dictionary/code_numbering.h"
#include "dictionary/perfect_hash.h"
#include "dictionary_test_support.h"

namespace zok::core {
namespace {

using test::error_of;
using test::lines_of;
using test::MemoryFile;

struct Built {
  std::vector<std::uint32_t> automat;
  std::uint32_t start_state;
  std::int32_t n_strings;
  std::int32_t n_chars;
};

// The transitions are copied into a vector of their own because the builder is destroyed on
// return.
Built build(const std::vector<std::string>& sorted_words) {
  MemoryFile tmp(lines_of(sorted_words));
  auto builder = std::make_unique<AutomatonBuilder>();
  builder->make_automat(tmp.get());
  const auto a = builder->automaton();
  return {{a.begin(), a.end()}, builder->start_state, builder->n_strings, builder->n_chars};
}

TEST(AutomatonBuilder, SmallWordListsGiveTheMinimalAutomaton) {
  // A transition holds the letter in the low 8 bits, 0x100 for the last one of its state, 0x200
  // for the end of a word and the target index from bit 10 up. In the first case the start state
  // is at 2: 0x661 is "a", ends a word and leads to 1, where 0x362 is a final "b" with target 0.
  // Word 0 is 0x100 in every case.
  const struct {
    std::vector<std::string> words;
    std::vector<std::uint32_t> automat;
    std::uint32_t start_state;
  } cases[] = {
      {{"a", "ab", "b"}, {0x100, 0x362, 0x661, 0x362}, 2},
      {{"ab", "cb"}, {0x100, 0x362, 0x461, 0x563}, 2},  // the states after a and c are shared
      {{"a"}, {256, 865}, 1},
      {{}, {256}, 0},
  };
  for (const auto& c : cases) {
    const Built b = build(c.words);
    EXPECT_EQ(b.automat, c.automat);
    EXPECT_EQ(b.start_state, c.start_state);
  }
}

TEST(AutomatonBuilder, CountsWordsAndTheirBytes) {
  const Built b = build({"a", "ab", "ab", "b"});
  EXPECT_EQ(b.automat, (std::vector<std::uint32_t>{0x100, 0x362, 0x661, 0x362}));
  EXPECT_EQ(b.n_strings, 4);
  // Each word counts its length plus one. The adjacent repeat is accepted and counted again,
  // though it adds no transition.
  EXPECT_EQ(b.n_chars, 2 + 3 + 3 + 2);
}

TEST(AutomatonBuilder, RefusesUnsortedWords) {
  for (const auto& words : {std::vector<std::string>{"ab", "a"}, {"b", "a"}, {"a", "c", "b"}})
    EXPECT_EQ(error_of([&] { build(words); }), "Strings in the lexicon file are unsorted.");
}

TEST(AutomatonBuilder, WordOfMaximumLengthHasAStateAtEveryDepth) {
  const Built b = build({std::string(301, 'q')});
  ASSERT_EQ(b.automat.size(), 302u);
  EXPECT_EQ(b.automat[1], 'q' | kLastBit | kTerminalBit);
  // States are stored from the end of the word backwards: index 1 holds the last letter and index
  // 301 the first, each pointing to the index below it.
  for (std::uint32_t i = 2; i < 302; ++i)
    EXPECT_EQ(b.automat[i], 'q' | kLastBit | ((i - 1) << kTargetShift));
  EXPECT_EQ(b.start_state, 301u);
  EXPECT_EQ(error_of([] { build({std::string(302, 'q')}); }), "Lexicon string too long.");
}

TEST(AutomatonBuilder, StopsWhenTheTransitionArrayIsFull) {
  // 15,000 words of 301 bytes, in order by a 3-letter head, with unrelated tails: they share
  // almost no states and need some 4.4 million transition words.
  auto builder = std::make_unique<AutomatonBuilder>();
  std::uint8_t w[301];
  std::uint32_t seed = 12345;
  EXPECT_EQ(error_of([&] {
              for (int i = 0; i < 15000; ++i) {
                // The three letters count in base 26, so heads are distinct and ascending up to
                // 17,576 words: word 699 starts with "bax" and word 700 with "bay". The order
                // check therefore cannot fire before the size check.
                w[0] = static_cast<std::uint8_t>('a' + i / 676);
                w[1] = static_cast<std::uint8_t>('a' + i / 26 % 26);
                w[2] = static_cast<std::uint8_t>('a' + i % 26);
                for (int j = 3; j < 301; ++j) {
                  seed = seed * 1103515245u + 12345u;
                  w[j] = static_cast<std::uint8_t>('a' + (seed >> 16) % 26);
                }
                builder->add_word(w, 301);
              }
              builder->finish();
            }),
            "The automaton grew too large.");
  // The builder lives outside the lambda so that its size can be read after the throw; the refusal
  // must come before the limit is passed.
  EXPECT_LE(builder->aut_size, AutomatonBuilder::kAutSizeLimit);
}

TEST(PerfectHash, RecordsAndCountsOfTheSmallDictionary) {
  const Built b = build({"a", "ab", "b"});
  std::vector<fsa_record> fsa = restructure_fsa(b.automat, b.start_state);
  make_mph(fsa);
  // Record 0 now leads to the start state: 0x900 is target 2 with the last bit. A count is the
  // number of words under earlier transitions of the same state, plus one if this transition ends
  // a word. So "b" at the start has 2 + 1 = 3, and "ab" hashes to 1 + 1 = 2.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0x900, 0}, {0x362, 1}, {0x661, 1}, {0x362, 3}};
  ASSERT_EQ(fsa.size(), expected.size());
  for (std::size_t i = 0; i < fsa.size(); ++i) {
    EXPECT_EQ(fsa[i].transition, expected[i].first) << i;
    EXPECT_EQ(fsa[i].count, expected[i].second) << i;
  }
  const auto h = [&](const char* w) {
    return hash_number(fsa, reinterpret_cast<const std::uint8_t*>(w),
                       static_cast<int>(std::strlen(w)));
  };
  EXPECT_EQ(h("a"), 1u);
  EXPECT_EQ(h("ab"), 2u);
  EXPECT_EQ(h("b"), 3u);
  // Zero means the word is absent, so real places start at 1 and users of the table subtract one.
  EXPECT_EQ(h("abb"), 0u);
  EXPECT_EQ(h("c"), 0u);
  EXPECT_EQ(h(""), 0u);

  MemoryFile lexicon(lines_of({"b", "a", "ab"}));
  const CodewordTable codes = set_codes(lexicon.get(), fsa, 3);
  EXPECT_EQ(codes.n_strings, 3);
  // Slots follow byte order a, ab, b and hold the line index of each word: "a" is on line index 1,
  // "ab" on 2 and "b" on 0.
  EXPECT_EQ(codes.word_codes, (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(PerfectHash, EmptyAndOneWordDictionaries) {
  Built b = build({});
  std::vector<fsa_record> fsa = restructure_fsa(b.automat, b.start_state);
  make_mph(fsa);
  ASSERT_EQ(fsa.size(), 1u);
  EXPECT_EQ(fsa[0].transition, kLastBit);
  EXPECT_EQ(fsa[0].count, 0u);

  b = build({"word"});
  fsa = restructure_fsa(b.automat, b.start_state);
  make_mph(fsa);
  MemoryFile lexicon("word\n");
  const CodewordTable codes = set_codes(lexicon.get(), fsa, b.n_strings);
  EXPECT_EQ(codes.word_codes, (std::vector<std::uint32_t>{0}));
}

// Over a real lexicon: the counts along each word's path give its place in byte order, and
// each line gets the codeword of its line number.
TEST(PerfectHash, HashNumbersFollowByteOrderAndCodesFollowLines) {
  const std::string text = test::read_file(ZOK_TEST_DATA_DIR "/test_lexicon.dic");
  std::vector<std::string> words;
  {
    MemoryFile file(text);
    LexiconReader reader(file.get(), true, kCodeSpace);
    for (int len = reader.next_word(); len != 0; len = reader.next_word())
      words.emplace_back(reinterpret_cast<const char*>(reader.word()), len);
  }
  // The checks at the end index words[3841], so a shorter lexicon has to stop the test here.
  ASSERT_GT(words.size(), 3841u);
  std::vector<std::string> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  const Built b = build(sorted);
  std::vector<fsa_record> fsa = restructure_fsa(b.automat, b.start_state);
  make_mph(fsa);
  const auto hash_of = [&](const std::string& w) {
    return hash_number(fsa, reinterpret_cast<const std::uint8_t*>(w.data()),
                       static_cast<int>(w.size()));
  };
  for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(hash_of(sorted[i]), i + 1) << sorted[i];

  MemoryFile lexicon(text);
  const CodewordTable codes = set_codes(lexicon.get(), fsa, b.n_strings);
  ASSERT_EQ(codes.n_strings, static_cast<std::int32_t>(words.size()));
  for (std::size_t line = 0; line < words.size(); ++line) {
    const std::uint32_t code = codes.word_codes[hash_of(words[line]) - 1];
    ASSERT_EQ(code, pack_code(code_index_to_bytes(static_cast<int>(line)))) << words[line];
  }
  // The edges between codeword lengths: index 166 still has one byte, index 167 packs to 0x00EA,
  // and index 3841 gains a second 0xEA.
  EXPECT_EQ(codeword_length(unpack_code(codes.word_codes[hash_of(words[166]) - 1])), 1);
  EXPECT_EQ(codes.word_codes[hash_of(words[167]) - 1], 0x00EAu);
  EXPECT_EQ(codes.word_codes[hash_of(words[3841]) - 1], 0x00EAEAu);
}

// A repeated word would leave its first line's code index without a word, so that the
// last code index lies at or past the number of words, where a decoder refuses it.
TEST(PerfectHash, RepeatedWordStopsTheBuildNamingBothLines) {
  const struct {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {{"b", "a", "b"}, "Lexicon line 3 repeats the word of line 1."},
      {{"a", "a", "b"}, "Lexicon line 2 repeats the word of line 1."},
      {{"c", "a", "b", "a"}, "Lexicon line 4 repeats the word of line 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Sorting puts the repeats side by side, which the builder accepts, so the error can only come
    // from set_codes. It reads the unsorted lines and can name both, counting from 1.
    std::vector<std::string> sorted = c.lines;
    std::sort(sorted.begin(), sorted.end());
    const Built b = build(sorted);
    std::vector<fsa_record> fsa = restructure_fsa(b.automat, b.start_state);
    make_mph(fsa);
    MemoryFile lexicon(lines_of(c.lines));
    EXPECT_EQ(error_of([&] { set_codes(lexicon.get(), fsa, b.n_strings); }), c.message);
  }
}

}  // namespace
}  // namespace zok::core
