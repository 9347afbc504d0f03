// The word lookup against the reference walk (fuzz/lookup_oracle.h): the same length and
// codeword for every dictionary word, beginnings and extensions of them and random byte
// strings, exact and shorter, whether the lookup has seen the word before or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dictionary/compiled_dictionary.h"
#include "dictionary/lexicon_reader.h"
#include "dictionary/word_lookup.h"
#include "dictionary_test_support.h"
#include "lookup_oracle.h"

namespace zok {
namespace {

std::vector<std::string> lexicon_words(const std::string& text) {
  test::MemoryFile file(text);
  LexiconReader reader(file.get(), true, kCodeSpace);
  std::vector<std::string> words;
  for (int len = reader.next_word(); len != 0; len = reader.next_word())
    words.emplace_back(reinterpret_cast<const char*>(reader.word()), len);
  return words;
}

Dictionary dictionary_of(const std::string& lexicon) {
  test::ScratchDir dir;
  test::write_file(dir.paths().lexicon(), lexicon);
  return load_fsa(dir.paths(), Reporter::silent());
}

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
  WordLookup lookup(dictionary);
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
       {"", "ab\n", "b\na\nab\n", "b\na\nb\n", "a\nabcdefghijklmnopqrstuvwxyzab\n"}) {
    const std::vector<std::string> words = lexicon_words(lexicon);
    std::vector<std::string> probes = words;
    for (const char* w : {"a", "ab", "abb", "ba", "c", "zzz", "abcdefghijklmnopqrstuvwxyza"})
      probes.emplace_back(w);
    expect_same_as_walk(dictionary_of(lexicon), probes);
  }
}

}  // namespace
}  // namespace zok
