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

void sort_by_score(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return *a.word < *b.word;
  });
}

double plain_score(const Candidate& c, const RankingOptions& options) {
  const double len = static_cast<double>(c.word->size());
  if (options.ranking == Ranking::SavedBytes) return c.count * len;
  if (options.lengthExponent == 0) return c.count;
  return c.count * std::pow(len + 1, options.lengthExponent);
}

}  // namespace

int code_length_at(int rank) {
  if (rank < kFirstTwoByteIndex) return 1;
  return rank < kFirstThreeByteIndex ? 2 : 3;
}

double occurrence_gain(int len, int codeLength, double letterCost) {
  // A found word drops its letters and the space before it; the codeword takes their place.
  return letterCost * (len + 1) - codeLength;
}

std::vector<std::string> rank_words(const WordCounts& counts, const RankingOptions& options) {
  std::vector<Candidate> candidates;
  candidates.reserve(counts.counts.size());
  for (const auto& [word, count] : counts.counts) {
    const int len = static_cast<int>(word.size());
    if (count < options.minCount || len < options.minLength || len > options.maxLength) continue;
    candidates.push_back({&word, count, 0});
  }
  for (Candidate& c : candidates) c.score = plain_score(c, options);
  sort_by_score(candidates);

  const std::size_t limit = static_cast<std::size_t>(std::clamp(options.maxWords, 0, kCodeSpace));
  std::vector<std::string> words;
  words.reserve(std::min(limit, candidates.size()));
  for (const Candidate& c : candidates) {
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

}  // namespace zok::lexicon
