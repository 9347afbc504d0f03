#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dictionary/lexicon_reader.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "dictionary_test_support.h"
#include "lookup_checks.h"
#include "lookup_oracle.h"

namespace zok::core {
namespace {

using test::error_of;
using test::lines_of;

Dictionary dictionary_of(const std::string& lexicon) {
  test::ScratchDir dir;
  test::write_file(dir.paths().lexicon(), lexicon);
  return load_or_build(dir.paths(), Reporter::silent());
}

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> records_of(const LookupOracle& lookup) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const fsa_record& r : lookup.records()) out.emplace_back(r.transition, r.count);
  return out;
}

std::vector<std::string> lexicon_words(const std::string& text) {
  test::MemoryFile file(text);
  LexiconReader reader(file.get(), true, kCodeSpace);
  std::vector<std::string> words;
  for (int len = reader.next_word(); len != 0; len = reader.next_word())
    words.emplace_back(reinterpret_cast<const char*>(reader.word()), len);
  return words;
}

// Lexicon lines b, a, ab: code indexes 0, 1, 2; hash numbers a 1, ab 2, b 3. The lookup is
// the library's or the reference walk, which reorders its copy of the records.
template <typename Lookup>
class SmallDictionary : public ::testing::Test {
 protected:
  Dictionary dictionary = dictionary_of(lines_of({"b", "a", "ab"}));
  Lookup lookup{dictionary};

  // The result of a lookup and the code index it gave, -1 for none.
  std::pair<int, int> shorter(const std::string& w) {
    t_code code = unpack_code(0xFFFFFFFF);
    const int n = lookup.check_string_shorter(bytes(w), code, static_cast<int>(w.size()));
    return {n, pack_code(code) == 0xFFFFFFFF ? -1 : code_index_from_bytes(code.bytes)};
  }
  std::pair<int, int> exact(const std::string& w) {
    t_code code = unpack_code(0xFFFFFFFF);
    const int n = lookup.check_string_exact(bytes(w), code, static_cast<int>(w.size()));
    return {n, pack_code(code) == 0xFFFFFFFF ? -1 : code_index_from_bytes(code.bytes)};
  }
};

using Lookups = ::testing::Types<CheckedWordLookup, LookupOracle>;
TYPED_TEST_SUITE(SmallDictionary, Lookups);

TEST(LookupOracle, FoundTransitionMovesOnePlaceTowardsTheFront) {
  const Dictionary dictionary = dictionary_of(lines_of({"b", "a", "ab"}));
  LookupOracle lookup(dictionary);
  const auto exact = [&](const std::string& w) {
    t_code code;
    const int n = lookup.check_string_exact(bytes(w), code, static_cast<int>(w.size()));
    return std::make_pair(n, n == 0 ? -1 : code_index_from_bytes(code.bytes));
  };
  const auto loaded = records_of(lookup);
  ASSERT_EQ(loaded, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {0x900, 0}, {0x362, 1}, {0x661, 1}, {0x362, 3}}));
  EXPECT_EQ(exact("b"), std::make_pair(1, 0));
  EXPECT_EQ(records_of(lookup), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {0x900, 0}, {0x362, 1}, {0x262, 3}, {0x761, 1}}));
  EXPECT_EQ(exact("b"), std::make_pair(1, 0));  // at the front now: nothing moves
  EXPECT_EQ(exact("ab"), std::make_pair(2, 2));
  EXPECT_EQ(exact("a"), std::make_pair(1, 1));
  EXPECT_EQ(records_of(lookup), loaded);
  // The dictionary itself keeps the saved order for the word table.
  EXPECT_EQ(dictionary.fsa[2].transition, 0x661u);
}

TYPED_TEST(SmallDictionary, ShorterAndExactResults) {
  const auto shorter = [this](const std::string& w) { return this->shorter(w); };
  const auto exact = [this](const std::string& w) { return this->exact(w); };
  auto& lookup = this->lookup;
  EXPECT_EQ(shorter("abb"), std::make_pair(2, 2));
  EXPECT_EQ(shorter("ba"), std::make_pair(1, 0));
  EXPECT_EQ(shorter("c"), std::make_pair(0, -1));
  EXPECT_EQ(shorter("ab"), std::make_pair(2, 2));
  EXPECT_EQ(exact("abb"), std::make_pair(0, -1));
  EXPECT_EQ(exact("ab"), std::make_pair(2, 2));
  EXPECT_EQ(exact(""), std::make_pair(0, -1));
  EXPECT_EQ(shorter(""), std::make_pair(0, -1));
  t_code code;
  EXPECT_EQ(lookup.check_string(bytes("abb"), code, 3, true), 2);
  EXPECT_EQ(lookup.check_string(bytes("abb"), code, 3, false), 0);
}

TEST(WordLookup, BeginningThatIsNoWordAndEmptyDictionary) {
  const Dictionary ab = dictionary_of("ab\n");
  CheckedWordLookup lookup(ab);
  t_code code;
  EXPECT_EQ(lookup.check_string_exact(bytes("a"), code, 1), 0);
  EXPECT_EQ(lookup.check_string_shorter(bytes("a"), code, 1), 0);
  const Dictionary none = dictionary_of("");
  CheckedWordLookup empty(none);
  for (const char* w : {"a", "ab", "zzz"}) {
    EXPECT_EQ(empty.check_string_exact(bytes(w), code, static_cast<int>(std::strlen(w))), 0);
    EXPECT_EQ(empty.check_string_shorter(bytes(w), code, static_cast<int>(std::strlen(w))), 0);
  }
}

template <typename Lookup>
class EveryLookup : public ::testing::Test {};
TYPED_TEST_SUITE(EveryLookup, Lookups);

// Every word keeps its codeword over many lookups, whatever the cache holds or the reference
// walk has reordered.
TYPED_TEST(EveryLookup, CodesSurviveManyLookups) {
  const std::string text = test::read_file(ZOK_TEST_DATA_DIR "/test_lexicon.dic");
  const std::vector<std::string> words = lexicon_words(text);
  const Dictionary dictionary = dictionary_of(text);
  TypeParam lookup(dictionary);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < words.size(); ++k) {
      const std::size_t line = round == 1 ? words.size() - 1 - k : (k * 7919) % words.size();
      const std::string& w = words[line];
      t_code code;
      ASSERT_EQ(lookup.check_string_exact(bytes(w), code, static_cast<int>(w.size())),
                static_cast<int>(w.size()));
      ASSERT_EQ(code_index_from_bytes(code.bytes), static_cast<int>(line)) << w;
      const std::string longer = w + "qqj";
      ASSERT_EQ(lookup.check_string_shorter(bytes(longer), code, static_cast<int>(longer.size())),
                static_cast<int>(w.size()));
    }
  }
  // The decoder's table, built from the loaded order, is unaffected by those lookups.
  const WordTable table(dictionary);
  for (std::size_t line = 0; line < words.size(); ++line)
    ASSERT_EQ(table.word(static_cast<std::int64_t>(line)), words[line]);
}

TEST(WordTable, SmallDictionaryTable) {
  const Dictionary dictionary = dictionary_of(lines_of({"b", "a", "ab"}));
  const WordTable table(dictionary);
  EXPECT_EQ(table.n_strings(), 3);
  EXPECT_EQ(table.word(0), "b");
  EXPECT_EQ(table.word(1), "a");
  EXPECT_EQ(table.word(2), "ab");
  EXPECT_TRUE(table.word(3).empty());
  EXPECT_TRUE(table.word(-1).empty());
}

// A cache given back is lent to the next run with the words it spelled; runs at once hold
// caches of their own; a cache lent by a table that has moved spells from it where it is.
TEST(WordTable, LentCachesServeOneRunAtATime) {
  WordTable table(dictionary_of(lines_of({"b", "a", "ab"})));
  const auto spelled = [](WordCache& cache, std::int64_t index) {
    const WordCache::Word word = cache.find(index);
    return std::string(reinterpret_cast<const char*>(word.bytes), word.length);
  };
  WordCache* first = nullptr;
  {
    const WordTable::LentCache one = table.lend_cache();
    const WordTable::LentCache two = table.lend_cache();
    ASSERT_NE(one.get(), two.get());
    first = one.get();
    EXPECT_EQ(spelled(*one.get(), 2), "ab");
    EXPECT_EQ(spelled(*two.get(), 0), "b");
  }
  WordTable moved = std::move(table);
  const WordTable::LentCache again = moved.lend_cache();
  const WordTable::LentCache other = moved.lend_cache();
  ASSERT_TRUE(again.get() == first || other.get() == first) << "a cache given back was not lent";
  for (WordCache* cache : {again.get(), other.get()}) {
    EXPECT_EQ(spelled(*cache, 0), "b");
    EXPECT_EQ(spelled(*cache, 1), "a");
    EXPECT_EQ(spelled(*cache, 2), "ab");
    EXPECT_EQ(cache->find(3).length, 0u);
  }
}

TEST(WordTable, EmptyDictionaryAndIndexesNoWordHolds) {
  const WordTable empty(dictionary_of(""));
  EXPECT_EQ(empty.n_strings(), 0);
  EXPECT_TRUE(empty.word(0).empty());
  // The lexicon a, b, a as earlier builds compiled it: the later a took code index 2. A
  // code index at or past the number of words holds none, whatever the file says.
  test::ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(ZOK_TEST_DATA_DIR) / "repeated-word/a-b-a.mph",
                             dir.paths().compiled());
  const Dictionary earlier = load_or_build(dir.paths(), Reporter::silent());
  const WordTable repeated(earlier);
  EXPECT_EQ(repeated.n_strings(), 2);
  EXPECT_TRUE(repeated.word(0).empty());
  EXPECT_EQ(repeated.word(1), "b");
  EXPECT_TRUE(repeated.word(2).empty());
  // Nor is it used to encode, which would write that index again.
  EXPECT_EQ(error_of([&] { WordLookup lookup(earlier); }),
            "Compiled dictionary built from a lexicon with a repeated word; delete it and "
            "compile the lexicon again.");
}

TEST(WordTable, WalkRefusesADamagedAutomaton) {
  const Dictionary beyond =
      dictionary_of_arrays({{(9u << 10) | kLastBit, 0}, {0x362, 0}}, {0}, 1, 2);
  EXPECT_EQ(error_of([&] { WordTable table(beyond); }), "Error in automat file.");
  // A code index beyond the table.
  const Dictionary code = dictionary_of_arrays({{(1u << 10) | kLastBit, 0}, {0x362, 0}}, {3}, 1, 2);
  EXPECT_EQ(error_of([&] { WordTable table(code); }), "Error in automat file.");
  const Dictionary none = dictionary_of_arrays({}, {3}, 1, 2);
  EXPECT_EQ(error_of([&] { WordTable table(none); }), "Error in automat file.");
}

// The library's lookup against the reference walk (fuzz/lookup_oracle.h): the same length
// and codeword for every dictionary word, beginnings and extensions of them and random
// byte strings, exact and shorter, whether the lookup has seen the word before or not.

// The queries: each word, a beginning of it, it with letters added, it with one byte
// changed, and random strings (mostly letters, some any byte but NUL, some longer than
// any word); every query is asked twice, the second time in a shuffled order.
std::vector<std::string> queries_for(const std::vector<std::string>& words, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const auto letter = [&] { return static_cast<char>('a' + below(26)); };
  std::vector<std::string> queries;
  for (const std::string& w : words) {
    queries.push_back(w);
    queries.push_back(w.substr(0, 1 + below(static_cast<std::uint32_t>(w.size()))));
    std::string longer = w;
    for (std::uint32_t n = 1 + below(4); n > 0; --n) longer += letter();
    queries.push_back(longer);
    std::string changed = w;
    changed[below(static_cast<std::uint32_t>(w.size()))] = letter();
    queries.push_back(changed);
  }
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const std::uint32_t kind = below(10);
    const std::uint32_t len = kind == 0 ? 1 + below(1023) : 1 + below(40);
    for (std::uint32_t k = 0; k < len; ++k)
      s += kind == 1 ? static_cast<char>(1 + below(255)) : letter();
    queries.push_back(s);
  }
  std::vector<std::string> again = queries;
  std::shuffle(again.begin(), again.end(), rng);
  queries.insert(queries.end(), again.begin(), again.end());
  return queries;
}

// Asks both lookups every query in both forms, the lookup meeting each query once unseen
// and once seen before; returns how many answers found a codeword.
int expect_same_as_walk(const Dictionary& dictionary, const std::vector<std::string>& words) {
  LookupOracle walk(dictionary);
  CheckedWordLookup lookup(dictionary);
  const std::vector<std::string> queries = queries_for(words, 12345);
  int found = 0;
  for (const std::string& q : queries) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(q.data());
    const int len = static_cast<int>(q.size());
    for (const bool tryShorter : {true, false}) {
      t_code expected = unpack_code(0x01020304);
      t_code got = unpack_code(0x01020304);
      const int n = walk.check_string(bytes, expected, len, tryShorter);
      EXPECT_EQ(lookup.check_string(bytes, got, len, tryShorter), n)
          << q << (tryShorter ? " (shorter)" : " (exact)");
      EXPECT_EQ(pack_code(got), pack_code(expected)) << q;
      if (testing::Test::HasFailure()) return found;
      found += n > 0 ? 1 : 0;
    }
  }
  return found;
}

TEST(WordLookupOracle, TestLexicon) {
  const std::string text = test::read_file(ZOK_TEST_DATA_DIR "/test_lexicon.dic");
  const std::vector<std::string> words = lexicon_words(text);
  EXPECT_GE(expect_same_as_walk(dictionary_of(text), words), 4 * static_cast<int>(words.size()));
}

TEST(WordLookupOracle, DefaultLexicon) {
  const std::string text = test::read_file(ZOK_SOURCE_DIR "/zok_lz77.dic");
  const std::vector<std::string> words = lexicon_words(text);
  EXPECT_GE(expect_same_as_walk(dictionary_of(text), words), 4 * static_cast<int>(words.size()));
}

TEST(WordLookupOracle, SmallAndEmptyDictionaries) {
  for (const char* lexicon :
       {"", "ab\n", "b\na\nab\n", "b\na\n", "a\nabcdefghijklmnopqrstuvwxyzab\n"}) {
    const std::vector<std::string> words = lexicon_words(lexicon);
    std::vector<std::string> probes = words;
    for (const char* w : {"a", "ab", "abb", "ba", "c", "zzz", "abcdefghijklmnopqrstuvwxyza"})
      probes.emplace_back(w);
    expect_same_as_walk(dictionary_of(lexicon), probes);
  }
}

}  // namespace
}  // namespace zok::core
