#include "zokz/zokz_arguments.h"

#include <cctype>
#include <string_view>

namespace zokz {

const char* const kZokzUsage =
    "usage: zokz [-#] [-d] [-c] [-o FILE] [-k | --rm] [-f] [-q | -v] [-T#] [--long[=#]]\n"
    "            [--ultra] [--dict DIR] [-l] [-t] [FILE...]\n"
    "\n"
    "Compresses each FILE into FILE.zst, or with -d restores FILE from FILE.zst: zok's\n"
    "transform with the options zok -a would choose, then zstd, in one checked archive.\n"
    "Without FILE, or with -, standard input goes to standard output.\n"
    "\n"
    "  -#          compression level 1 to 19 (default 19); 20 to 22 with --ultra\n"
    "  -d          decompress (also --decompress, --uncompress)\n"
    "  -z          compress (the default; also --compress)\n"
    "  -c          write to standard output (also --stdout)\n"
    "  -o FILE     write to FILE (a single input)\n"
    "  -k          keep the input files (the default; also --keep)\n"
    "  --rm        remove each input file after its output is complete\n"
    "  -f          overwrite outputs, write compressed data to a terminal (also --force)\n"
    "  -q, -v      fewer messages, more messages (also --quiet, --verbose)\n"
    "  -T#         threads: zstd's workers and files in parallel; 0: one per core\n"
    "  --long[=#]  long-distance matching with a window of 2^# bytes (default 27)\n"
    "  --ultra     allow levels 20 to 22\n"
    "  --dict DIR  the dictionary directory (default: ZOK_DICT_DIR, the working directory,\n"
    "              then the installed one)\n"
    "  -l          list what archives hold (also --list)\n"
    "  -t          test archives: restore and check them, write nothing (also --test)\n"
    "  -h, -V      help, version (also --help, --version)\n";

namespace {

// The number at text[at...], at least one digit, or nullopt; at moves past it.
std::optional<int> number_at(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  long value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 &&
         value < 1000000)
    value = value * 10 + (text[at++] - '0');
  if (at == start) return std::nullopt;
  return static_cast<int>(value);
}

struct Parser {
  Arguments args;
  int argc;
  const char* const* argv;
  int i = 1;

  void refuse(std::string why) {
    if (args.refusal.empty()) args.refusal = std::move(why);
  }

  // --name or --name=value; true when it is known.
  bool long_option(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const std::optional<std::string_view> value =
        eq == std::string_view::npos ? std::nullopt : std::optional(arg.substr(eq + 1));
    if (name == "--long") {
      args.longWindowLog = zok::UnarchiveOptions{}.windowLogMax;  // restored without --long
      if (value) {
        std::size_t at = 0;
        const std::optional<int> log = number_at(*value, at);
        if (!log || at != value->size() || *log < 10 || *log > 31)
          refuse("zokz: --long takes a window log from 10 to 31");
        else
          args.longWindowLog = *log;
      }
      return true;
    }
    if (name == "--threads" && value) {
      std::size_t at = 0;
      const std::optional<int> n = number_at(*value, at);
      if (!n || at != value->size()) refuse("zokz: --threads takes a number");
      args.threads = n.value_or(1);
      args.threadsGiven = true;
      return true;
    }
    if (name == "--dict") {
      if (value) {
        args.dictionaryDir = std::string(*value);
      } else if (i + 1 < argc) {
        args.dictionaryDir = argv[++i];
      } else {
        refuse("zokz: --dict needs a directory");
      }
      if (args.dictionaryDir.empty()) refuse("zokz: --dict needs a directory");
      return true;
    }
    if (value) return false;
    struct Flag {
      std::string_view name;
      void (*set)(Arguments&);
    };
    static constexpr Flag kFlags[] = {
        {"--decompress", [](Arguments& a) { a.mode = Mode::Decompress; }},
        {"--uncompress", [](Arguments& a) { a.mode = Mode::Decompress; }},
        {"--compress", [](Arguments& a) { a.mode = Mode::Compress; }},
        {"--test", [](Arguments& a) { a.mode = Mode::Test; }},
        {"--list", [](Arguments& a) { a.mode = Mode::List; }},
        {"--stdout", [](Arguments& a) { a.toStdout = true; }},
        {"--keep", [](Arguments& a) { a.removeInput = false; }},
        {"--rm", [](Arguments& a) { a.removeInput = true; }},
        {"--force", [](Arguments& a) { a.force = true; }},
        {"--quiet", [](Arguments& a) { --a.verbosity; }},
        {"--verbose", [](Arguments& a) { ++a.verbosity; }},
        {"--ultra", [](Arguments& a) { a.ultra = true; }},
        {"--help", [](Arguments& a) { a.help = true; }},
        {"--version", [](Arguments& a) { a.version = true; }},
    };
    for (const Flag& flag : kFlags) {
      if (flag.name == name) {
        flag.set(args);
        return true;
      }
    }
    return false;
  }

  // A cluster of one-letter options, such as -dc or -19T0; -o takes the next argument.
  void short_options(std::string_view arg) {
    for (std::size_t at = 1; at < arg.size();) {
      const char letter = arg[at];
      if (std::isdigit(static_cast<unsigned char>(letter)) != 0) {
        args.level = *number_at(arg, at);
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
          args.toStdout = true;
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
        case 'h':
          args.help = true;
          break;
        case 'H':
          args.help = true;
          break;
        case 'V':
          args.version = true;
          break;
        case 'T': {
          const std::optional<int> n = number_at(arg, at);
          if (!n) refuse("zokz: -T takes a number, as in -T4 (0: one thread per core)");
          args.threads = n.value_or(1);
          args.threadsGiven = true;
          break;
        }
        case 'o':
          if (at < arg.size() || i + 1 >= argc) {
            refuse("zokz: -o needs a file name, as the next argument");
          } else {
            args.outputName = argv[++i];
          }
          break;
        default:
          refuse("zokz: unknown option -" + std::string(1, letter) + " in " + std::string(arg));
          return;
      }
    }
  }

  void check_level() {
    if (args.level < 1) refuse("zokz: the level is 1 to 19 (20 to 22 with --ultra)");
    const int highest = args.ultra ? 22 : 19;
    if (args.level > highest) {
      if (args.level > 22) {
        refuse("zokz: the level is 1 to 19 (20 to 22 with --ultra)");
      } else {
        args.warning = "zokz: level " + std::to_string(args.level) +
                       " needs --ultra; compressing at 19 instead";
        args.level = highest;
      }
    }
  }

  Arguments parse() {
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
    check_level();
    if (args.threads < 0) refuse("zokz: -T takes a number, as in -T4 (0: one thread per core)");
    if (!args.outputName.empty() && args.inputs.size() > 1)
      refuse("zokz: -o takes a single input file");
    return std::move(args);
  }
};

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
  Parser parser{{}, argc, argv};
  return parser.parse();
}

}  // namespace zokz
