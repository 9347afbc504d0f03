#include "zokz/zokz_arguments.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace zokz {

const char* const kZokzUsage =
    "usage: zokz [-#] [-d] [-c] [-o FILE] [-k | --rm] [-f] [-q | -v] [-T#] [--long[=#]]\n"
    "            [--ultra] [--dict DIR] [-l] [-t] [-r] [FILE...]\n"
    "\n"
    "Compresses each FILE into FILE.zst, or with -d restores FILE from FILE.zst: zok's\n"
    "transform with the options zok -a would choose, then zstd, in one checked archive.\n"
    "Without FILE, or with -, standard input goes to standard output.\n"
    "As zokzcat (or zstdcat) it is zokz -dcf, as unzokz (or unzstd) zokz -d.\n"
    "\n"
    "  -#          compression level 1 to 19 (default 19), -0 the default; 20 to 22 with\n"
    "              --ultra\n"
    "  --fast[=#]  zstd's fast levels: -# down to -128 (default 1)\n"
    "  -d          decompress (also --decompress, --uncompress)\n"
    "  -z          compress (the default; also --compress)\n"
    "  -c          write to standard output (also --stdout)\n"
    "  -o FILE     write to FILE (a single input)\n"
    "  -k          keep the input files (the default; also --keep)\n"
    "  --rm        remove each input file after its output is complete\n"
    "  -f          overwrite outputs, write compressed data to a terminal, follow symbolic\n"
    "              links (also --force); with -dc, also --pass-through\n"
    "  -q, -v      fewer messages, more messages (also --quiet, --verbose)\n"
    "  -T#         threads: zstd's workers and files in parallel; 0: one per core\n"
    "  --long[=#]  long-distance matching with a window of 2^# bytes (default 27)\n"
    "  -M#         restore frames whose window needs at most # bytes (K, M: KiB, MiB; also\n"
    "              --memory=#)\n"
    "  --ultra     allow levels 20 to 22\n"
    "  --dict DIR  the dictionary directory (default: ZOK_DICT_DIR, the working directory,\n"
    "              then the installed one)\n"
    "  -r          the files of directories, recursively\n"
    "  --filelist FILE       more input names, one a line, from FILE\n"
    "  --output-dir-flat DIR write every output into DIR\n"
    "  --output-dir-mirror DIR  write every output below DIR, as its input lies\n"
    "  --exclude-compressed  compress no file whose name says it is compressed\n"
    "  --pass-through        restoring, copy a file that is no archive as it is\n"
    "                        (--no-pass-through: refuse it)\n"
    "  --progress            a progress line even where standard error is no terminal\n"
    "                        (--no-progress: none)\n"
    "  -C, --check           the checksums, always on (--no-check: a warning)\n"
    "  -l          list what archives hold (also --list)\n"
    "  -t          test archives: restore and check them, write nothing (also --test)\n"
    "  -h, -V      help, version (also --help, --version)\n";

namespace {

// The number at text[at...], at least one digit, or nullopt; at moves past it.
std::optional<int> number_at(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  long value = 0;
  // Reading stops once the value reaches 1000000, so the largest result is 9999999 and fits an
  // int. Digits after that stay unread, and a caller that wants the whole text to be a number
  // compares at with its size.
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 &&
         value < 1000000)
    value = value * 10 + (text[at++] - '0');
  if (at == start) return std::nullopt;
  return static_cast<int>(value);
}

// A whole text that is a number, or nullopt.
std::optional<int> whole_number(std::string_view text) {
  std::size_t at = 0;
  const std::optional<int> n = number_at(text, at);
  return at == text.size() ? n : std::nullopt;
}

// zstd's sizes: digits, then K or M (KiB, MiB), each optionally followed by i and B.
std::optional<std::uint64_t> size_with_unit(std::string_view text) {
  std::size_t at = 0;
  std::uint64_t value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
    value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (at == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'K' || text[at] == 'M')) {
    value <<= text[at++] == 'K' ? 10 : 20;
    if (at < text.size() && text[at] == 'i') ++at;
    if (at < text.size() && text[at] == 'B') ++at;
  }
  if (at != text.size() || value > 0xFFFFFFFFu) return std::nullopt;
  return value;
}

// The largest window log whose window fits in limit bytes, within zstd's.
int window_log_within(std::uint64_t limit) {
  int log = 10;
  while (log < 31 && (std::uint64_t{1} << (log + 1)) <= limit) ++log;
  return log;
}

// What the name zokz is called by sets, as zstd's names set it: -dcf for ...cat, -d for un...
// Returns the default level: zstd's own, 3, under the names of zstd, which scripts call for
// zstd's speed.
int apply_program_name(std::string_view program, Arguments& args) {
  const std::size_t slash = program.rfind('/');
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  const int level = program.starts_with("zstd") || program == "unzstd" ? 3 : kDefaultLevel;
  if (program == "zokzcat" || program == "zstdcat") {
    args.mode = Mode::Decompress;
    args.toStdout = true;
    args.force = true;
  } else if (program == "unzokz" || program == "unzstd") {
    args.mode = Mode::Decompress;
  } else if (program == "zstdmt") {
    args.threads = 0;
    args.threadsGiven = true;
  }
  return level;
}

struct Parser {
  Parser(int count, const char* const* values, const Environment& env)
      : argc(count), argv(values), environment(env) {}

  Arguments args;
  int argc;
  const char* const* argv;
  const Environment& environment;
  int i = 1;
  std::optional<int> level;             // -#, --fast
  int defaultLevel = kDefaultLevel;     // the level of -0, and without a level
  bool threadsGiven = false;            // -T#, --threads
  std::optional<std::uint64_t> memory;  // --memory, -M
  std::optional<bool> passThrough;

  void refuse(std::string why) {
    // Later mistakes do not replace the first, which is often the cause of the others.
    if (args.refusal.empty()) args.refusal = std::move(why);
  }

  // The value of --name=value, or of --name value.
  std::optional<std::string> value_of(const std::optional<std::string_view>& inline_value) {
    if (inline_value) return std::string(*inline_value);
    if (i + 1 < argc) return std::string(argv[++i]);
    return std::nullopt;
  }

  // The value into field; false when there is none, or it is empty.
  bool take_value(const std::optional<std::string_view>& inline_value, std::string& field) {
    field = value_of(inline_value).value_or("");
    return !field.empty();
  }

  void set_threads(std::optional<int> n) {
    if (!n) refuse("zokz: -T takes a number, as in -T4 (0: one thread per core)");
    args.threads = n.value_or(1);
    threadsGiven = true;
    args.threadsGiven = true;
  }

  void set_memory(std::string_view text) {
    memory = size_with_unit(text);
    if (!memory) refuse("zokz: --memory takes a size in bytes, as in --memory=2048MB or -M512K");
  }

  // Options with a value: true when name is one.
  bool valued_option(std::string_view name, const std::optional<std::string_view>& value) {
    if (name == "--long") {
      args.longWindowLog = zok::UnarchiveOptions{}.windowLogMax;  // restored without --long
      if (value) {
        const std::optional<int> log = whole_number(*value);
        if (!log || *log < 10 || *log > 31)
          refuse("zokz: --long takes a window log from 10 to 31");
        else
          args.longWindowLog = *log;
      }
      return true;
    }
    if (name == "--fast") {
      const std::optional<int> n = value ? whole_number(*value) : std::optional<int>(1);
      if (!n || *n == 0) refuse("zokz: --fast takes a number from 1, as in --fast=3");
      level = -n.value_or(1);
      return true;
    }
    if (name == "--threads" && value) {
      const std::optional<int> n = whole_number(*value);
      if (!n) refuse("zokz: --threads takes a number");
      set_threads(n.value_or(1));
      return true;
    }
    if ((name == "--memory" || name == "--memlimit" || name == "--memlimit-decompress") && value) {
      set_memory(*value);
      return true;
    }
    if (name == "--dict") {
      if (!take_value(value, args.dictionaryDir)) refuse("zokz: --dict needs a directory");
      return true;
    }
    if (name == "--output-dir-flat") {
      if (!take_value(value, args.outputDirFlat))
        refuse("zokz: --output-dir-flat needs a directory");
      return true;
    }
    if (name == "--output-dir-mirror") {
      if (!take_value(value, args.outputDirMirror))
        refuse("zokz: --output-dir-mirror needs a directory");
      return true;
    }
    if (name == "--filelist") {
      const std::optional<std::string> list = value_of(value);
      if (!list || list->empty()) refuse("zokz: --filelist needs a file name");
      if (list) args.fileLists.push_back(*list);
      return true;
    }
    return false;
  }

  // --name or --name=value; true when it is known.
  bool long_option(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional(arg.substr(eq + 1));
    if (valued_option(name, value)) return true;
    if (value) return false;
    struct Flag {
      std::string_view name;
      void (*set)(Parser&);
    };
    static constexpr Flag kFlags[] = {
        {"--decompress", [](Parser& p) { p.args.mode = Mode::Decompress; }},
        {"--uncompress", [](Parser& p) { p.args.mode = Mode::Decompress; }},
        {"--compress", [](Parser& p) { p.args.mode = Mode::Compress; }},
        {"--test", [](Parser& p) { p.args.mode = Mode::Test; }},
        {"--list", [](Parser& p) { p.args.mode = Mode::List; }},
        {"--stdout", [](Parser& p) { p.to_stdout(); }},
        {"--keep", [](Parser& p) { p.args.removeInput = false; }},
        {"--rm", [](Parser& p) { p.args.removeInput = true; }},
        {"--force", [](Parser& p) { p.args.force = true; }},
        {"--quiet", [](Parser& p) { --p.args.verbosity; }},
        {"--verbose", [](Parser& p) { ++p.args.verbosity; }},
        {"--ultra", [](Parser& p) { p.args.ultra = true; }},
        {"--help", [](Parser& p) { p.args.help = true; }},
        {"--version", [](Parser& p) { p.args.version = true; }},
        {"--pass-through", [](Parser& p) { p.passThrough = true; }},
        {"--no-pass-through", [](Parser& p) { p.passThrough = false; }},
        {"--progress", [](Parser& p) { p.args.progress = true; }},
        {"--no-progress", [](Parser& p) { p.args.progress = false; }},
        {"--check", [](Parser&) {}},
        {"--no-check", [](Parser& p) { p.no_check(); }},
        {"--exclude-compressed", [](Parser& p) { p.args.excludeCompressed = true; }},
        {"--recursive", [](Parser& p) { p.args.recursive = true; }},
    };
    for (const Flag& flag : kFlags) {
      if (flag.name == name) {
        flag.set(*this);
        return true;
      }
    }
    return false;
  }

  // -c and -o override each other: the later one counts, as in zstd.
  void to_stdout() {
    args.toStdout = true;
    args.outputName.clear();
  }

  void no_check() {
    args.warnings.emplace_back(
        "zokz: --no-check ignored: an archive's checksums are part of its layout, written and "
        "checked always");
  }

  // A cluster of one-letter options, such as -dc or -19T0; -o takes the next argument.
  void short_options(std::string_view arg) {
    for (std::size_t at = 1; at < arg.size();) {
      const char letter = arg[at];
      if (std::isdigit(static_cast<unsigned char>(letter)) != 0) {
        level = *number_at(arg, at);
        continue;
      }
      ++at;
      switch (letter) {
        case 'd':
          args.mode = Mode::Decompress;
          break;
        case 'z':
          args.mode = Mode::Compress;
          break;
        case 't':
          args.mode = Mode::Test;
          break;
        case 'l':
          args.mode = Mode::List;
          break;
        case 'c':
          to_stdout();
          break;
        case 'k':
          args.removeInput = false;
          break;
        case 'f':
          args.force = true;
          break;
        case 'q':
          --args.verbosity;
          break;
        case 'v':
          ++args.verbosity;
          break;
        case 'r':
          args.recursive = true;
          break;
        case 'C':
          break;
        case 'h':
        case 'H':
          args.help = true;
          break;
        case 'V':
          args.version = true;
          break;
        case 'T':
          set_threads(number_at(arg, at));
          break;
        case 'M':
          set_memory(arg.substr(at));
          at = arg.size();
          break;
        case 'o':
          if (at < arg.size() || i + 1 >= argc) {
            refuse("zokz: -o needs a file name, as the next argument");
          } else {
            args.outputName = argv[++i];
            args.toStdout = false;
          }
          break;
        default:
          refuse("zokz: unknown option -" + std::string(1, letter) + " in " + std::string(arg));
          return;
      }
    }
  }

  // zstd's ZSTD_CLEVEL and ZSTD_NBTHREADS, when the line gives no level or threads.
  void take_environment() {
    if (!level && environment.level) {
      std::string_view text = *environment.level;
      const bool negative = !text.empty() && text[0] == '-';
      if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
      const std::optional<int> n = whole_number(text);
      if (n && *n < 1000000)
        level = negative ? -*n : *n;
      else
        args.warnings.push_back("zokz: ZSTD_CLEVEL=" + *environment.level +
                                " ignored: not a valid integer value");
    }
    if (!threadsGiven && environment.threads) {
      const std::optional<int> n = whole_number(*environment.threads);
      if (n && *n < 1000000) {
        args.threads = *n;
        args.threadsGiven = true;
      } else
        args.warnings.push_back("zokz: ZSTD_NBTHREADS=" + *environment.threads +
                                " ignored: not a valid unsigned value");
    }
  }

  // zstd's levels: 0 is the default, and a level beyond either end is brought within it.
  void settle_level() {
    args.level = level.value_or(0) == 0 ? defaultLevel : *level;
    const int highest = args.ultra ? 22 : 19;
    if (args.level > highest) {
      const std::string hint = args.ultra ? "" : " (22 with --ultra)";
      args.warnings.push_back("zokz: level " + std::to_string(args.level) +
                              " is higher than the highest, " + std::to_string(highest) + hint +
                              "; compressing at " + std::to_string(highest));
      args.level = highest;
    }
    if (args.level < kFastestLevel) {
      args.warnings.push_back("zokz: --fast=" + std::to_string(-args.level) +
                              " is faster than the fastest level an archive records; "
                              "compressing at --fast=128");
      args.level = kFastestLevel;
    }
  }

  // --memory when given, as zstd takes it; else --long, which only raises the default limit
  // (zstd lowers it too, and would refuse archives that zokz restored before).
  void settle_window_limit() {
    if (memory && *memory > 0)
      args.windowLogMax = window_log_within(*memory);
    else
      args.windowLogMax = std::max(args.windowLogMax, args.longWindowLog);
  }

  Arguments parse() {
    if (argc > 0) defaultLevel = apply_program_name(argv[0], args);
    bool optionsEnded = false;
    for (; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
        args.inputs.emplace_back(arg);
      } else if (arg == "--") {
        optionsEnded = true;
      } else if (arg.starts_with("--")) {
        if (!long_option(arg)) refuse("zokz: unknown option " + std::string(arg));
      } else {
        short_options(arg);
      }
    }
    take_environment();
    settle_level();
    settle_window_limit();
    // zstd passes a file that is no archive through when told to, or with -dcf.
    args.passThrough =
        passThrough.value_or(args.mode == Mode::Decompress && args.toStdout && args.force);
    if (args.threads < 0) refuse("zokz: -T takes a number, as in -T4 (0: one thread per core)");
    if (!args.outputDirFlat.empty() && !args.outputDirMirror.empty())
      refuse("zokz: --output-dir-flat and --output-dir-mirror cannot be used together");
    if (!args.outputName.empty() &&
        (args.inputs.size() > 1 || !args.fileLists.empty() || args.recursive))
      refuse("zokz: -o takes a single input file");
    return std::move(args);
  }
};

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv, const Environment& environment) {
  Parser parser(argc, argv, environment);
  return parser.parse();
}

}  // namespace zokz
