// Chooses the lexicon's words and their order from word counts. The line order hands out
// the codewords (1 byte for the first 167 lines, 2 for the next 3,674, 3 for the rest),
// so the order decides how many bytes each occurrence saves.
#pragma once

#include <string>
#include <vector>

#include "word_counts.h"

namespace zok::lexicon {

enum class Ranking {
  Frequency,   // most frequent first
  SavedBytes,  // count x letters: the bytes an occurrence stands for
  Gain,        // estimated saving after the compressor, codeword length included
};

struct RankingOptions {
  Ranking ranking = Ranking::Gain;
  int maxWords = 84669;
  double minCount = 2;  // weighted count a word needs to be considered
  int minLength = 1;    // shorter words are left out
  int maxLength = 301;
  // Gain: what a letter (or the space before a word) costs in the compressed output,
  // relative to a codeword byte. Entropy coding makes letters cheaper than codeword bytes.
  double letterCost = 0.7;
  // Frequency and Gain: order by count x (letters + 1)^lengthExponent; 0 is pure count.
  double lengthExponent = 0;
  // Gain: share of the counts of left-out words that their prefixes earn (0 = none).
  double prefixWeight = 0;
};

// Estimated saving per occurrence of a word of len letters under a codeword of
// codeLength bytes, in codeword bytes.
double occurrence_gain(int len, int codeLength, double letterCost);

// Codeword length (1 to 3) of the word on the 0-based line `rank`.
int code_length_at(int rank);

// The words in lexicon order. Deterministic: ties go to the smaller byte string.
std::vector<std::string> rank_words(const WordCounts& counts, const RankingOptions& options);

}  // namespace zok::lexicon
