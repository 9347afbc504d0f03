#include "word_ranking.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/byte_tables.h"

namespace zok::lexicon {

namespace {

struct Candidate {
  const std::string* word;
  double count;
  double score;
};

void sort_by_score(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.word < *b.word;
  });
}

// Stems shorter than this gain too little to be worth a line of their own.
constexpr std::size_t kShortestPrefix = 3;

double plain_score(const Candidate& c, const RankingOptions& options) {
  const double len = static_cast<double>(c.word->size());
  if (options.ranking == Ranking::SavedBytes) return c.count * len;
  if (options.lengthExponent == 0) return c.count;
  return c.count * std::pow(len + 1, options.lengthExponent);
}

}  // namespace

int code_length_at(int rank) {
  if (rank < core::kFirstTwoByteIndex) return 1;
  return rank < core::kFirstThreeByteIndex ? 2 : 3;
}

double occurrence_gain(int len, int codeLength, double letterCost) {
  // A found word drops its letters and the space before it; the codeword takes their place.
  return letterCost * (len + 1) - codeLength;
}

namespace {

// Takes the candidates in score order up to the limit; the gain ranking skips those that
// would not pay for the codeword of the next free line.
std::vector<std::string> take_lines(const std::vector<Candidate>& sorted,
                                    const RankingOptions& options) {
  const std::size_t limit =
      static_cast<std::size_t>(std::clamp(options.maxWords, 0, core::kCodeSpace));
  std::vector<std::string> words;
  words.reserve(std::min(limit, sorted.size()));
  for (const Candidate& c : sorted) {
    if (words.size() == limit) break;
    // Among the words that pay for their codeword, the most frequent take the shortest
    // codewords; a word that would not pay for the next free codeword is left out, which
    // leaves the line to a word that does (longer codewords only come later).
    if (options.ranking == Ranking::Gain) {
      const int codeLength = code_length_at(static_cast<int>(words.size()));
      if (occurrence_gain(static_cast<int>(c.word->size()), codeLength, options.letterCost) <= 0)
        continue;
    }
    words.push_back(*c.word);
  }
  return words;
}

bool allowed(const std::string& word, double count, const RankingOptions& options) {
  const int len = static_cast<int>(word.size());
  return count >= options.minCount && len >= options.minLength && len <= options.maxLength;
}

// For every word left out of `chosen`, the encoder will write the codeword of its longest
// chosen prefix and the rest as letters. Credits each longer prefix of the word with the
// word's count: any of them would shorten what the encoder writes.
std::unordered_map<std::string, double> prefix_uses(const WordCounts& counts,
                                                    const std::vector<std::string>& chosen,
                                                    const RankingOptions& options) {
  const std::unordered_set<std::string_view> inLexicon(chosen.begin(), chosen.end());
  // Sums in byte order of the words, so that rounding does not depend on hash order.
  std::vector<const std::pair<const std::string, double>*> sorted;
  sorted.reserve(counts.counts.size());
  for (const auto& entry : counts.counts) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::unordered_map<std::string, double> uses;
  for (const auto* entry : sorted) {
    const std::string& word = entry->first;
    const double count = entry->second;
    const std::string_view w(word);
    if (inLexicon.count(w) != 0) continue;
    std::size_t covered = 0;
    for (std::size_t k = w.size() - 1; k > 0 && covered == 0; --k)
      if (inLexicon.count(w.substr(0, k)) != 0) covered = k;
    const std::size_t shortest = std::max<std::size_t>(
        {covered + 1, static_cast<std::size_t>(options.minLength), kShortestPrefix});
    for (std::size_t k = shortest; k < w.size(); ++k) uses[word.substr(0, k)] += count;
  }
  return uses;
}

}  // namespace

std::vector<std::string> rank_words(const WordCounts& counts, const RankingOptions& options) {
  std::vector<Candidate> candidates;
  candidates.reserve(counts.counts.size());
  for (const auto& [word, count] : counts.counts)
    if (allowed(word, count, options)) candidates.push_back({&word, count, 0});
  for (Candidate& c : candidates) c.score = plain_score(c, options);
  sort_by_score(candidates);
  std::vector<std::string> words = take_lines(candidates, options);
  if (options.ranking != Ranking::Gain || options.prefixWeight <= 0) return words;

  // Second pass: a word or a stem that would stand as the prefix of words left out earns
  // part of their counts, and may take the line of a rarer word.
  const std::unordered_map<std::string, double> uses = prefix_uses(counts, words, options);
  candidates.clear();
  auto add = [&](const std::string& word, double own) {
    const auto use = uses.find(word);
    const double count = own + (use == uses.end() ? 0 : options.prefixWeight * use->second);
    if (allowed(word, count, options)) candidates.push_back({&word, count, 0});
  };
  for (const auto& [word, count] : counts.counts) add(word, count);
  for (const auto& [prefix, use] : uses)
    if (counts.counts.count(prefix) == 0) add(prefix, 0);
  for (Candidate& c : candidates) c.score = plain_score(c, options);
  sort_by_score(candidates);
  return take_lines(candidates, options);
}

}  // namespace zok::lexicon
