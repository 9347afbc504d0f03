// Word counts for building a lexicon: every word exactly as the encoder looks it up (after
// the sentence-start case swap, split where the scanner splits, lower case), gathered from
// training texts and word<TAB>count lists, each input with a weight of its own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/byte_source.h"

namespace zok::lexicon {

struct WordCounts {
  std::unordered_map<std::string, double> counts;
  double occurrences = 0;  // weighted number of words seen

  void add(std::string_view word, double weight);

 private:
  std::string key;  // reused so that counting a known word allocates nothing
};

// Runs the encoder (dictionary on, no lookup, EOL coding off) over each input and counts
// the words it would look up. Input problems throw std::runtime_error with a message that
// names the file (and the line, for lists).
class WordCounter {
 public:
  WordCounter() = default;
  WordCounter(const WordCounter&) = delete;
  WordCounter& operator=(const WordCounter&) = delete;

  void count_text_file(const std::string& path, double weight);
  // Lines "word<TAB>count"; the word is split as the encoder splits it and each of its
  // pieces is counted count times. Empty lines are skipped.
  void count_frequency_list(const std::string& path, double weight);
  void count_text(std::string_view text, double weight);

  const WordCounts& result() const { return counts; }

 private:
  void count_source(core::ByteSource& input, double weight);

  WordCounts counts;
};

}  // namespace zok::lexicon
