// zok-lexicon: builds a lexicon (zok_lz77.dic format) from training texts and word
// frequency lists, counting words exactly as the encoder looks them up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/byte_tables.h"
#include "lexicon_lines.h"
#include "word_counts.h"
#include "word_ranking.h"

namespace {

using namespace zok::lexicon;

constexpr const char* kUsage =
    "Usage: zok-lexicon [options] -o LEXICON [-w WEIGHT] INPUT... \n"
    "Builds a zok lexicon from training texts and word lists. Words are counted as the\n"
    "encoder looks them up: runs of letters A-Z/a-z split where the encoder splits them,\n"
    "after the sentence-start case swap, in lower case.\n"
    "\n"
    "Inputs (any number, in any mix; at least one):\n"
    "  FILE                a training text (any bytes; must be a regular, seekable file)\n"
    "  -f, --freq FILE     a frequency list: lines word<TAB>count (count >= 0, may have a\n"
    "                      fraction); each word is split as the encoder would split it\n"
    "  -w, --weight W      multiply the counts of the inputs that follow by W (default 1)\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE   the lexicon to write (required), e.g. zok_lz77.dic\n"
    "  -r, --ranking NAME  line order: gain (default), freq, or saved\n"
    "                        freq   most frequent word first\n"
    "                        saved  count x letters first\n"
    "                        gain   estimated saving after an LZ77 compressor, with the\n"
    "                               codeword length each line receives\n"
    "  -n, --max-words N   at most N lines (default and maximum 84669)\n"
    "  -c, --min-count C   leave out words with a weighted count below C (default 2)\n"
    "      --min-length L  leave out words of fewer than L letters (default 1)\n"
    "      --max-length L  leave out words of more than L letters (default 301)\n"
    "      --letter-cost R gain ranking: cost of a letter in the compressed output,\n"
    "                      relative to a codeword byte (default 0.7); a word enters only\n"
    "                      where R x (letters + 1) exceeds its codeword length\n"
    "      --length-exponent E\n"
    "                      freq and gain: order by count x (letters + 1)^E (default 0,\n"
    "                      the count alone; below 0 favours short words)\n"
    "      --prefix-weight P\n"
    "                      gain: a word or stem that would be the longest dictionary\n"
    "                      prefix of left-out words earns P x their counts (default 0)\n"
    "  -q, --quiet         no report on standard error\n"
    "  -h, --help          this text\n"
    "\n"
    "The output is deterministic: the same inputs and options give the same file.\n"
    "Example:\n"
    "  zok-lexicon -o zok_lz77.dic books.txt -w 0.5 -f spoken.tsv\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Input {
  std::string path;
  bool frequencyList;
  double weight;
};

struct Settings {
  std::vector<Input> inputs;
  std::string output;
  RankingOptions ranking;
  bool quiet = false;
};

double parse_double(const std::string& option, const char* text, double min) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !(value >= min))
    throw UsageError(option + " needs a number of at least " + std::to_string(min) + ", not '" +
                     text + "'");
  return value;
}

int parse_int(const std::string& option, const char* text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return static_cast<int>(value);
}

Ranking parse_ranking(const std::string& name) {
  if (name == "gain") return Ranking::Gain;
  if (name == "freq") return Ranking::Frequency;
  if (name == "saved") return Ranking::SavedBytes;
  throw UsageError("unknown ranking '" + name + "' (gain, freq or saved)");
}

// Returns false when only the help was asked for.
bool parse_arguments(int argc, char** argv, Settings& s) {
  double weight = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") return false;
    if (arg == "-o" || arg == "--output") {
      s.output = value();
    } else if (arg == "-f" || arg == "--freq") {
      s.inputs.push_back({value(), true, weight});
    } else if (arg == "-w" || arg == "--weight") {
      weight = parse_double(arg, value(), 0);
    } else if (arg == "-r" || arg == "--ranking") {
      s.ranking.ranking = parse_ranking(value());
    } else if (arg == "-n" || arg == "--max-words") {
      s.ranking.maxWords = parse_int(arg, value(), 0, zok::kCodeSpace);
    } else if (arg == "-c" || arg == "--min-count") {
      s.ranking.minCount = parse_double(arg, value(), 0);
    } else if (arg == "--min-length") {
      s.ranking.minLength = parse_int(arg, value(), 1, kMaxWordBytes);
    } else if (arg == "--letter-cost") {
      s.ranking.letterCost = parse_double(arg, value(), 0);
    } else if (arg == "--length-exponent") {
      s.ranking.lengthExponent = parse_double(arg, value(), -8);
    } else if (arg == "--prefix-weight") {
      s.ranking.prefixWeight = parse_double(arg, value(), 0);
    } else if (arg == "--max-length") {
      s.ranking.maxLength = parse_int(arg, value(), 1, kMaxWordBytes);
    } else if (arg == "-q" || arg == "--quiet") {
      s.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      s.inputs.push_back({arg, false, weight});
    }
  }
  if (s.output.empty()) throw UsageError("no output lexicon given (-o FILE)");
  if (s.inputs.empty()) throw UsageError("no training input given");
  return true;
}

void report(const WordCounts& counts, const std::vector<std::string>& words, long bytes) {
  double covered[4] = {0, 0, 0, 0};
  for (std::size_t rank = 0; rank < words.size(); ++rank) {
    // A stem that only stands as a prefix covers no whole word.
    const auto it = counts.counts.find(words[rank]);
    if (it != counts.counts.end()) covered[code_length_at(static_cast<int>(rank))] += it->second;
  }
  const double seen = counts.occurrences > 0 ? counts.occurrences : 1;
  std::fprintf(stderr, "zok-lexicon: words seen %.0f, distinct %zu\n", counts.occurrences,
               counts.counts.size());
  std::fprintf(stderr, "zok-lexicon: lexicon %zu words, %ld bytes\n", words.size(), bytes);
  std::fprintf(stderr,
               "zok-lexicon: coverage of word occurrences: 1-byte %.1f%%, 2-byte %.1f%%, "
               "3-byte %.1f%%, total %.1f%%\n",
               100 * covered[1] / seen, 100 * covered[2] / seen, 100 * covered[3] / seen,
               100 * (covered[1] + covered[2] + covered[3]) / seen);
}

int run(const Settings& s) {
  WordCounter counter;
  for (const Input& input : s.inputs) {
    if (input.frequencyList)
      counter.count_frequency_list(input.path, input.weight);
    else
      counter.count_text_file(input.path, input.weight);
  }
  const WordCounts& counts = counter.result();
  if (counts.counts.empty()) throw std::runtime_error("the inputs hold no words");
  const std::vector<std::string> words = rank_words(counts, s.ranking);

  std::FILE* out = std::fopen(s.output.c_str(), "wb");
  if (out == nullptr)
    throw std::runtime_error("cannot create " + s.output + ": " + std::strerror(errno));
  long bytes = 0;
  try {
    bytes = write_lexicon(out, words);
  } catch (...) {
    std::fclose(out);
    throw;
  }
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + s.output);
  if (!s.quiet) report(counts, words, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  try {
    if (!parse_arguments(argc, argv, settings)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return run(settings);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zok-lexicon: %s\nTry 'zok-lexicon --help'.\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zok-lexicon: %s\n", e.what());
  }
  return 1;
}
