#include "driver/arguments.h"

#include <algorithm>
#include <string_view>

namespace zok::cli {

// The program is made of the library's internals, whose names it uses throughout.
using namespace core;

const char* const kUsage =
    "\nusage: zok [options] <input_file> <output_file>\n"
    "\t-a = Choose the options per file by trial compression\n"
    "\t-b = Turn on binary data filter option (accepted and ignored)\n"
    "\t-d = Turn off usage of the dictionary\n"
    "\t-e = Turn off EOL-coding\n"
    "\t-h = Print this help and exit (also --help)\n"
    "\t-n = Turn off n-gram replacement (accepted and ignored)\n"
    "\t-p = Turn off punctuation marks modeling (accepted and ignored)\n"
    "\t-q = Print nothing but errors\n"
    "\t-t = Turn off \"try shorter word\" option\n"
    "\t-T N = Encode or decode on N threads (0: every core; default 4 from 4 MiB, else 1)\n"
    "\t-V = Print the version and exit (also --version)\n"
    "\t--encode = Encode, whatever the input begins with\n"
    "\t--decode = Decode, and refuse an input that is not a zok file\n"
    "\t-- = End of the options, for a file name that starts with -\n"
    "\t-  = As a file name: standard input or standard output\n";

namespace {

// The letters that may also stand together in one argument, as -qd.
constexpr std::string_view kOptionLetters = "abdehnpqtV";
// The letters that decide an argument longer than a cluster by themselves, as -dict acts
// as -d; -b, -n and -p print such an argument whole.
constexpr std::string_view kLeadingLetters = "bdehnptV";

Arguments refused(Arguments args, std::string why) {
  args.action = Action::Refuse;
  args.refusal = std::move(why);
  return args;
}

// Applies one option letter; `shown` is the argument as the message of an ignored option
// names it. Returns the action that ends the reading of options, Run to go on.
Action apply_letter(char letter, std::string_view shown, Arguments& args) {
  switch (letter) {
    case 'a':
      args.chooseOptions = true;
      break;
    case 'd':
      args.optionLines.emplace_back("* Use dictionary option is off\n");
      args.options.useDictionary = false;
      break;
    case 'e':
      args.optionLines.emplace_back("* EOL-coding is off\n");
      args.options.useEOLcoding = false;
      break;
    case 't':
      // "shoter" as the message has always been spelled: scripts match this line.
      args.optionLines.emplace_back("* Try shoter word option is off\n");
      args.options.tryShorter = false;
      break;
    case 'b':
    case 'n':
    case 'p':
      // Listed in the usage text, kept so that command lines which give them still run.
      args.optionLines.push_back("* Option " + std::string(shown) + " ignored\n");
      break;
    case 'q':
      args.quiet = true;
      break;
    case 'h':
      return Action::Help;
    case 'V':
      return Action::Version;
    default:
      return Action::Refuse;
  }
  return Action::Run;
}

// One argument that starts with '-' and is not "--"; Run when the options go on.
Action apply_option(std::string_view arg, Arguments& args) {
  const std::string_view letters = arg.substr(1);
  if (letters.find_first_not_of(kOptionLetters) == std::string_view::npos) {
    for (const char letter : letters) {
      const char alone[] = {'-', letter};
      const Action action = apply_letter(letter, std::string_view(alone, 2), args);
      if (action != Action::Run) return action;
    }
    return Action::Run;
  }
  if (kLeadingLetters.find(arg[1]) == std::string_view::npos) return Action::Refuse;
  return apply_letter(arg[1], arg, args);
}

// --encode and --decode; the last of them given decides.
bool apply_direction(std::string_view arg, Arguments& args) {
  const Direction direction = arg == "--encode"   ? Direction::Encode
                              : arg == "--decode" ? Direction::Decode
                                                  : Direction::ByContent;
  if (direction == Direction::ByContent) return false;
  args.direction = direction;
  return true;
}

// Decimal digits only; counts above kMostThreads are taken as kMostThreads.
bool parse_threads(std::string_view text, int& threads) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  threads = std::min(value, kMostThreads);
  return true;
}

}  // namespace

Arguments parse_arguments(int argc, const char* const* argv) {
  Arguments args;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;  // the input file; "-" is standard input
    if (arg == "--help") {
      args.action = Action::Help;
      return args;
    }
    if (arg == "--version") {
      args.action = Action::Version;
      return args;
    }
    if (apply_direction(arg, args)) continue;
    if (arg[1] == 'T') {
      // -T4 or -T 4; it takes a value, so it stands in no cluster.
      const char* value = arg.size() > 2 ? argv[i] + 2 : i + 1 < argc ? argv[++i] : "";
      if (!parse_threads(value, args.threads))
        return refused(args, "zok: -T needs a number of threads, 0 for every core");
      continue;
    }
    const Action action = arg[1] == '-' ? Action::Refuse : apply_option(arg, args);
    if (action == Action::Refuse) return refused(args, "zok: unknown option " + std::string(arg));
    if (action != Action::Run) {
      args.action = action;
      return args;
    }
  }
  const int names = argc - i;
  // A third name is never taken: with options after the names, or a name too many, the
  // second name is not meant as the output and must not be overwritten.
  if (names > 2) return refused(args, "zok: unexpected argument " + std::string(argv[i + 2]));
  if (names < 2) return refused(args, "");
  args.inputName = argv[i];
  args.outputName = argv[i + 1];
  if (args.inputName == args.outputName && args.inputName != "-") return refused(args, "");
  return args;
}

}  // namespace zok::cli
