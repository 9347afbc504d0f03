#include "word_counts.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/options.h"
#include "common/reporter.h"
#include "encoder/encoder.h"

namespace zok::lexicon {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The returned pointer is never null, and the file closes when it goes out of scope, also when an
// exception passes through.
FilePtr open_or_throw(const std::string& path, const char* mode) {
  FilePtr f(std::fopen(path.c_str(), mode));
  if (!f) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return f;
}

// Adds each looked-up word to the counts with the weight of the current input.
class CountingObserver : public core::WordObserver {
 public:
  // Keeps a reference to the counts, so they must outlive the observer.
  CountingObserver(WordCounts& counts, double weight) : counts(counts), weight(weight) {}
  void word(const std::uint8_t* lowerCase, int len) override {
    counts.add(std::string_view(reinterpret_cast<const char*>(lowerCase), len), weight);
  }

 private:
  WordCounts& counts;
  double weight;
};

// The options under which the encoder looks up every word it meets.
core::Options counting_options() {
  core::Options options;
  options.useDictionary = true;
  options.useEOLcoding = false;
  options.tryShorter = true;
  return options;
}

bool parse_count(std::string_view text, double* count) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "2.5" passes, "3x" and an empty text do not. from_chars
  // also accepts "inf" and "nan", hence the isfinite test. On failure *count stays untouched.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0) return false;
  *count = value;
  return true;
}

}  // namespace

// A weight of 0 still creates an entry, so the word becomes known with a count of 0.
void WordCounts::add(std::string_view word, double weight) {
  occurrences += weight;
  key.assign(word);
  auto it = counts.find(key);
  if (it != counts.end())
    it->second += weight;
  else
    counts.emplace(key, weight);
}

// The encoder's body goes nowhere: only the words it looks up are wanted.
void WordCounter::count_source(core::ByteSource& input, double weight) {
  CountingObserver observer(counts, weight);
  core::DiscardSink sink;
  encode(input, sink, counting_options(), nullptr, core::Reporter::silent(), &observer);
}

void WordCounter::count_text_file(const std::string& path, double weight) {
  FilePtr input = open_or_throw(path, "rb");
  try {
    core::FileSource source(fileno(input.get()));
    count_source(source, weight);
  } catch (const core::Error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

void WordCounter::count_text(std::string_view text, double weight) {
  if (text.empty()) return;
  core::MemorySource source(text.data(), text.size());
  count_source(source, weight);
}

void WordCounter::count_frequency_list(const std::string& path, double weight) {
  FilePtr input = open_or_throw(path, "rb");
  std::string line;
  long lineNumber = 0;
  int c = 0;
  // c is an int so that EOF stays distinct from byte 255. A last line without LF is still handled
  // before the loop ends.
  while (c != EOF) {
    line.clear();
    while ((c = getc_unlocked(input.get())) != EOF && c != '\n') line.push_back(char(c));
    // Tested before the line is used, so a line cut short by a read error is never counted.
    if (c == EOF && std::ferror(input.get()))
      throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (c == EOF && line.empty()) break;
    ++lineNumber;
    // Must come before the empty test and the number parse: a lone CR counts as a blank line, and
    // "12\r" would fail as a count.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The first tab splits the line, so a second one lands in the count and is refused.
    const std::size_t tab = line.find('\t');
    double count = 0;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (tab == std::string::npos || tab == 0)
      throw std::runtime_error(where + "expected word<TAB>count");
    if (!parse_count(std::string_view(line).substr(tab + 1), &count))
      throw std::runtime_error(where + "the count must be a non-negative number");
    if (std::memchr(line.data(), '\0', tab) != nullptr)
      throw std::runtime_error(where + "the word holds a NUL byte");
    // A count of 10 under weight 0.5 adds 5 to each piece of the word.
    count_text(std::string_view(line).substr(0, tab), weight * count);
  }
}

}  // namespace zok::lexicon
