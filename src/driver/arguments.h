// The command line of zok, read in full before any file is opened, so that arguments that
// do not make one run from one input to one output are refused without touching a file.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"
#include "common/thread_count.h"

namespace zok::cli {

// How the direction of a run is chosen.
enum class Direction {
  ByContent,  // decode a file that begins with the magic and a flags byte, else encode
  Encode,     // --encode: whatever the input begins with
  Decode,     // --decode: refuse any input that is not a transformed file
};

enum class Action {
  Run,      // transform inputName into outputName
  Help,     // -h, --help
  Version,  // -V, --version
  Refuse,   // print refusal (when not empty) and the usage text, exit 1
};

struct Arguments {
  Action action = Action::Run;
  core::Options options;
  Direction direction = Direction::ByContent;
  bool quiet = false;                    // -q: nothing but errors
  bool chooseOptions = false;            // -a: the switches not turned off are chosen per file
  int threads = core::kDefaultThreads;   // -T N; 0: every core
  std::vector<std::string> optionLines;  // the lines the options print, in order
  std::string refusal;                   // the line that says what is wrong, if any
  std::string inputName;                 // "-": standard input
  std::string outputName;                // "-": standard output
};

// Options come first. An argument made of option letters alone is a cluster, each letter
// acting as if given alone (-qd is -q -d); any other is read by its second character, so
// that -dict acts as -d, or refused. "--" ends the options, and "-" is a file name.
Arguments parse_arguments(int argc, const char* const* argv);

// The usage text, from the blank line that separates it from the banner.
extern const char* const kUsage;

}  // namespace zok::cli
