// The command line of zokz, zstd's own: read in full before any file is touched, so that a
// mistyped line is refused without side effects.
#pragma once

#include <zok/zok.h>

#include <optional>
#include <string>
#include <vector>

namespace zokz {

enum class Mode { Compress, Decompress, Test, List };

struct Arguments {
  Mode mode = Mode::Compress;
  int level = zok::ArchiveOptions{}.level;
  bool ultra = false;               // --ultra: levels 20 to 22
  int threads = 1;                  // -T#; 0: one per core
  bool threadsGiven = false;        // -T or --threads was given
  int longWindowLog = 0;            // --long[=#]: 27 without a number; 0 without --long
  bool toStdout = false;            // -c
  std::string outputName;           // -o FILE; empty: from the input's name
  bool removeInput = false;         // --rm
  bool force = false;               // -f
  int verbosity = 2;                // -q lowers it, -v raises it; 2 prints one line per file
  std::string dictionaryDir;        // --dict DIR; empty: the search zok makes
  std::vector<std::string> inputs;  // "-" for standard input; empty: standard input
  bool help = false;
  bool version = false;
  std::string refusal;  // what is wrong with the line, if anything
  std::string warning;  // said, then the run goes on
};

Arguments parse_arguments(int argc, const char* const* argv);

extern const char* const kZokzUsage;

}  // namespace zokz
