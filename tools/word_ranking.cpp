#include "word_ranking.h"

#include <algorithm>
#include <cmath>

#include "common/byte_tables.h"

namespace zok::lexicon {

namespace {

struct Candidate {
  const std::string* word;
  double count;
  double score;
};

// Bytes an occurrence of a word of `len` letters costs when written out: its letters and
// the space in front of it, which a codeword implies.
double literal_cost(int len) { return len + 1.0; }

void sort_by_score(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.word < *b.word;
  });
}

double plain_score(const Candidate& c, Ranking ranking) {
  const double len = static_cast<double>(c.word->size());
  switch (ranking) {
    case Ranking::Frequency:
      return c.count;
    case Ranking::SavedBytes:
      return c.count * len;
    case Ranking::Gain:
      break;
  }
  return c.count;
}

}  // namespace

int code_length_at(int rank) {
  if (rank < kFirstTwoByteIndex) return 1;
  return rank < kFirstThreeByteIndex ? 2 : 3;
}

std::vector<std::string> rank_words(const WordCounts& counts, const RankingOptions& options) {
  std::vector<Candidate> candidates;
  candidates.reserve(counts.counts.size());
  for (const auto& [word, count] : counts.counts) {
    const int len = static_cast<int>(word.size());
    if (count < options.minCount || len < options.minLength || len > options.maxLength) continue;
    candidates.push_back({&word, count, 0});
  }
  for (Candidate& c : candidates) c.score = plain_score(c, options.ranking);
  sort_by_score(candidates);

  const std::size_t limit = static_cast<std::size_t>(std::clamp(options.maxWords, 0, kCodeSpace));
  std::vector<std::string> words;
  words.reserve(std::min(limit, candidates.size()));
  for (const Candidate& c : candidates) {
    if (words.size() == limit) break;
    words.push_back(*c.word);
  }
  (void)literal_cost;
  return words;
}

}  // namespace zok::lexicon
