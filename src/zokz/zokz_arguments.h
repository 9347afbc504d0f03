// The command line of zokz, zstd's own: read in full before any file is touched, so that a
// mistyped line is refused without side effects. The name zokz is called by and zstd's
// environment variables count as zstd counts them.
#pragma once

#include <zok/zok.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zokz {

enum class Mode { Compress, Decompress, Test, List };

inline constexpr int kDefaultLevel = zok::ArchiveOptions{}.level;
// The fastest level an archive's header can record (one signed byte).
inline constexpr int kFastestLevel = -128;

struct Arguments {
  // ---- what to do
  Mode mode = Mode::Compress;
  int level = kDefaultLevel;
  bool ultra = false;         // --ultra: levels 20 to 22
  int threads = 1;            // -T#; 0: one per core
  bool threadsGiven = false;  // by -T, --threads, ZSTD_NBTHREADS or the name zstdmt
  int longWindowLog = 0;      // --long[=#]: 27 without a number; 0 without --long
  // Restoring: frames that need a larger window than 2^windowLogMax are refused (--long,
  // --memory; 27 without either).
  int windowLogMax = zok::UnarchiveOptions{}.windowLogMax;
  std::string dictionaryDir;  // --dict DIR; empty: the search zok makes
  // ---- the inputs
  std::vector<std::string> inputs;     // "-" for standard input; empty: standard input
  std::vector<std::string> fileLists;  // --filelist FILE: more inputs, one a line
  bool recursive = false;              // -r
  bool excludeCompressed = false;      // --exclude-compressed
  // ---- the outputs
  bool toStdout = false;        // -c
  std::string outputName;       // -o FILE; empty: from the input's name
  std::string outputDirFlat;    // --output-dir-flat DIR; empty: beside the input
  std::string outputDirMirror;  // --output-dir-mirror DIR: below DIR, as the input lies
  bool removeInput = false;     // --rm
  bool force = false;           // -f
  bool passThrough = false;     // restoring, a non-archive is copied as it is
  // ---- messages
  int verbosity = 2;             // -q lowers it, -v raises it; 2 prints one line per file
  std::optional<bool> progress;  // --progress, --no-progress; unset: on a terminal
  bool help = false;
  bool version = false;
  std::string refusal;                // what is wrong with the line, if anything
  std::vector<std::string> warnings;  // said, then the run goes on
};

// zstd's environment variables, as read by the caller: unset is nullopt.
struct Environment {
  std::optional<std::string> level;    // ZSTD_CLEVEL
  std::optional<std::string> threads;  // ZSTD_NBTHREADS
};

// argv[0] counts: zokzcat and zstdcat act as zokz -dcf, unzokz and unzstd as zokz -d.
Arguments parse_arguments(int argc, const char* const* argv, const Environment& environment = {});

extern const char* const kZokzUsage;

}  // namespace zokz
