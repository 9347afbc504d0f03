// The inputs of one run of zokz, as zstd makes them from its command line: the names given,
// those of --filelist, the files of directories with -r, without the symbolic links that
// only -f follows and, with --exclude-compressed, without files already compressed.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "zokz/zokz_arguments.h"

namespace zokz {

struct InputList {
  std::vector<std::string> names;  // in order; "-" for standard input
  // Beside each name, its status as the list found it, when the name is a file that is no
  // symbolic link: what a stat of it would give, taken once.
  std::vector<std::optional<struct stat>> statuses;
  std::vector<std::string> warnings;  // names left out, said before the run
  std::string refusal;                // a list that cannot be read: nothing is done
  // Names were given and every one was left out (zstd then ends with status 1).
  bool allLeftOut = false;
};

InputList list_inputs(const Arguments& args);

// True when the name ends in a suffix of a compressed format (.zst, .gz, .xz, ...).
bool has_compressed_suffix(const std::string& name);

}  // namespace zokz
