// zok-lexicon: builds a lexicon (zok_lz77.dic format) from training texts and word
// frequency lists, counting words exactly as the encoder looks them up.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_tables.h"
#include "common/error.h"
#include "files/run_files.h"
#include "lexicon_lines.h"
#include "word_counts.h"
#include "word_ranking.h"

namespace {

using namespace zok::lexicon;
using zok::files::output_kind;
using zok::files::OutputFile;
using zok::files::OutputKind;

// The defaults and limits quoted here are plain text. They repeat the values in RankingOptions and
// the bounds passed to the parsers, so a change there has to be made here too.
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
    "  -V, --version       the version of zok-lexicon\n"
    "\n"
    "Long options may be shortened while they stay unique and take a value as --opt=V\n"
    "too; after -- every argument is a training text.\n"
    "The output is deterministic: the same inputs and options give the same file.\n"
    "Example:\n"
    "  zok-lexicon -o zok_lz77.dic books.txt -w 0.5 -f spoken.tsv\n";

// A mistake on the command line. main catches it ahead of std::exception to add the hint about
// --help; with the handlers the other way round, the base class would take it first.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One input in command-line order. The weight is copied when the input is met, so a later -w does
// not affect it.
struct Input {
  std::string path;
  // Selects the reader in run: word<TAB>count lines when true, running text when false.
  bool frequencyList;
  double weight;
};

struct Settings {
  std::vector<Input> inputs;
  // Empty means that no output was given, so an empty name after -o is refused as well.
  std::string output;
  RankingOptions ranking;
  bool quiet = false;
};

// The shortest text that reads back as value: 0 rather than 0.000000.
std::string format_number(double value) {
  // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of room
  // here.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating NUL, so the end comes from result.ptr.
  return std::string(text, result.ptr);
}

// Reads a finite number of at least min; option only serves the error message. The decimal point
// is a '.' in every locale.
double parse_double(const std::string& option, const char* text, double min) {
  double value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  // ptr != end catches trailing text such as "5x". The isfinite test is needed because from_chars
  // takes "inf" and "nan" as numbers.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < min)
    throw UsageError(option + " needs a number of at least " + format_number(min) + ", not '" +
                     text + "'");
  return value;
}

// Both bounds are inclusive. "2.5" is refused because parsing stops at the point, and a number too
// large for an int is refused through ec.
int parse_int(const std::string& option, const char* text, int min, int max) {
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max)
    throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return value;
}

// Names must match exactly, including case. Unlike long options, they cannot be shortened.
Ranking parse_ranking(const std::string& name) {
  if (name == "gain") return Ranking::Gain;
  if (name == "freq") return Ranking::Frequency;
  if (name == "saved") return Ranking::SavedBytes;
  throw UsageError("unknown ranking '" + name + "' (gain, freq or saved)");
}

// Codes of the options that have no short form.
enum LongOnly : int {
  // Starting at 256 keeps these codes clear of every option letter and of the 1, '?' and ':' that
  // getopt_long returns for special cases.
  kMinLength = 256,
  kMaxLength,
  kLetterCost,
  kLengthExponent,
  kPrefixWeight,
};

// The leading '-' hands over the inputs in their place among the options, since -w weights
// the inputs that follow it; ':' reports a missing value apart from an unknown option.
constexpr const char* kShortOptions = "-:o:f:w:r:n:c:qhV";
// The null flag field makes getopt_long return the last field, so a long option and its letter
// share one case in parse_arguments. The all-null row ends the table for getopt_long and for the
// loop in refuse_option.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"freq", required_argument, nullptr, 'f'},
    {"weight", required_argument, nullptr, 'w'},
    {"ranking", required_argument, nullptr, 'r'},
    {"max-words", required_argument, nullptr, 'n'},
    {"min-count", required_argument, nullptr, 'c'},
    {"min-length", required_argument, nullptr, kMinLength},
    {"max-length", required_argument, nullptr, kMaxLength},
    {"letter-cost", required_argument, nullptr, kLetterCost},
    {"length-exponent", required_argument, nullptr, kLengthExponent},
    {"prefix-weight", required_argument, nullptr, kPrefixWeight},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, without an attached value: "-n", "--max-words".
std::string option_as_written(const char* arg, int shortOption) {
  // "--min-count=3" gives "--min-count". A shortened name stays as typed, and without '=' find
  // returns npos, so the whole word is kept.
  if (arg != nullptr && arg[0] == '-' && arg[1] == '-') {
    const std::string_view text(arg);
    return std::string(text.substr(0, text.find('=')));
  }
  // In a cluster such as "-qn" the word does not tell which letter is meant, so the name is built
  // from the code. Codes from 256 up do not reach this cast, as those options are only written
  // with "--".
  return std::string("-") + static_cast<char>(shortOption);
}

// Says why getopt refused an option: a prefix of several long options, a value given to
// an option that takes none, or no such option.
[[noreturn]] void refuse_option(const std::string& name, bool withValue) {
  // The name has at least two characters, a dash and a letter or two dashes, so substr(2) stays in
  // range. For a short option typed is empty, and the size test below skips the table, which leads
  // to the unknown-option message.
  const std::string_view typed = std::string_view(name).substr(2);
  std::vector<const option*> matches;
  for (const option* o = kLongOptions; name.size() > 2 && o->name != nullptr; ++o) {
    if (typed == o->name) {  // an exact name wins over the longer ones it begins
      matches = {o};
      break;
    }
    // "--max" collects max-words and max-length, in table order, and is then reported as ambiguous
    // with both names.
    if (std::string_view(o->name).starts_with(typed)) matches.push_back(o);
  }
  // "--quiet=1" ends here, and so does "--q=1": the message gives the full name from the table.
  if (matches.size() == 1 && withValue && matches[0]->has_arg == no_argument)
    throw UsageError("--" + std::string(matches[0]->name) + " takes no value");
  if (matches.size() > 1) {
    std::string names;
    for (const option* o : matches) names += (names.empty() ? "--" : ", --") + std::string(o->name);
    throw UsageError("ambiguous option " + name + " (" + names + ")");
  }
  throw UsageError("unknown option " + name);
}

// What the command line asks for.
enum class Request { Run, Help, Version };

Request parse_arguments(int argc, char** argv, Settings& s) {
  double weight = 1;
  opterr = 0;  // the messages below say it in the tool's own words
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int opt = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (opt == -1) break;
    // getopt moves past the value: the option itself is the first word it consumed.
    const std::string name =
        option_as_written(argv[previous], opt == '?' || opt == ':' ? optopt : opt);
    switch (opt) {
      case 1:
        s.inputs.push_back({optarg, false, weight});
        break;
      case 'h':
        return Request::Help;
      case 'V':
        return Request::Version;
      case 'o':
        s.output = optarg;
        break;
      case 'f':
        s.inputs.push_back({optarg, true, weight});
        break;
      case 'w':
        weight = parse_double(name, optarg, 0);
        break;
      case 'r':
        s.ranking.ranking = parse_ranking(optarg);
        break;
      case 'n':
        s.ranking.maxWords = parse_int(name, optarg, 0, zok::core::kCodeSpace);
        break;
      case 'c':
        s.ranking.minCount = parse_double(name, optarg, 0);
        break;
      case kMinLength:
        s.ranking.minLength = parse_int(name, optarg, 1, kMaxWordBytes);
        break;
      case kMaxLength:
        s.ranking.maxLength = parse_int(name, optarg, 1, kMaxWordBytes);
        break;
      case kLetterCost:
        s.ranking.letterCost = parse_double(name, optarg, 0);
        break;
      case kLengthExponent:
        s.ranking.lengthExponent = parse_double(name, optarg, -8);
        break;
      case kPrefixWeight:
        s.ranking.prefixWeight = parse_double(name, optarg, 0);
        break;
      case 'q':
        s.quiet = true;
        break;
      case ':':
        throw UsageError(name + " needs a value");
      default:
        refuse_option(name, std::strchr(argv[previous], '=') != nullptr);
    }
  }
  // After "--" every argument is a training text, even one that begins with '-'.
  for (int i = optind; i < argc; ++i) s.inputs.push_back({argv[i], false, weight});
  if (s.output.empty()) throw UsageError("no output lexicon given (-o FILE)");
  if (s.inputs.empty()) throw UsageError("no training input given");
  return Request::Run;
}

// Shows how much of the counted text the lexicon covers, split by codeword length. words must be
// in lexicon order, because the position alone decides the length.
void report(const WordCounts& counts, const std::vector<std::string>& words, long bytes) {
  // Indexed directly by codeword length 1 to 3; slot 0 stays unused.
  double covered[4] = {0, 0, 0, 0};
  for (std::size_t rank = 0; rank < words.size(); ++rank) {
    // A stem that only stands as a prefix covers no whole word.
    const auto it = counts.counts.find(words[rank]);
    if (it != counts.counts.end()) covered[code_length_at(static_cast<int>(rank))] += it->second;
  }
  // Avoids dividing by zero when every weight or count was 0. With 200 occurrences and 50 of them
  // under 1-byte codewords, the report shows 25.0%.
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

// The lexicon is named only once it is whole, as the programs' outputs are: a failed or
// killed run leaves an earlier lexicon of the name as it was, and no part of a new one.
// "-" is a file of that name here, as it always was; a device is written in place.
std::unique_ptr<OutputFile> create_output(const std::string& name) {
  const OutputKind kind = name == "-" ? OutputKind::File : output_kind(name);
  try {
    return std::make_unique<OutputFile>(name == "-" ? "./-" : name, kind);
  } catch (const zok::core::Error& e) {
    throw std::runtime_error("cannot create " + name + ": " + std::strerror(e.errnum()));
  }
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

  std::unique_ptr<OutputFile> out = create_output(s.output);
  const long bytes = write_lexicon(out->get(), words);
  try {
    out->commit(std::nullopt);
  } catch (const zok::core::Error&) {
    throw std::runtime_error("cannot write " + s.output);
  }
  if (!s.quiet) report(counts, words, bytes);
  return 0;
}

}  // namespace

// Returns 0 for a finished run, help or version, and 1 for every exception caught below. Errors go
// to standard error, while help and version go to standard output.
int main(int argc, char** argv) {
  Settings settings;
  try {
    switch (parse_arguments(argc, argv, settings)) {
      case Request::Help:
        std::fputs(kUsage, stdout);
        return 0;
      case Request::Version:
        // The version is joined to its neighbours at compile time, so ZOK_VERSION has to be a
        // string literal.
        std::fputs("zok-lexicon " ZOK_VERSION "\n", stdout);
        return 0;
      case Request::Run:
        // Leaves only the switch; the run itself starts below, still inside the try block.
        break;
    }
    return run(settings);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zok-lexicon: %s\nTry 'zok-lexicon --help'.\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zok-lexicon: %s\n", e.what());
  }
  return 1;
}
