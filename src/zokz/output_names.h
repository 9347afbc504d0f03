// The output name of each input of zokz, as zstd names it: the input's name with .zst added
// or taken off, -o, standard output, or a name within --output-dir-flat or
// --output-dir-mirror.
#pragma once

#include <set>
#include <string>

#include "zokz/zokz_arguments.h"

namespace zokz {

// The output of one input: "-" for standard output, empty for none (-t, -l). Throws
// FileFailure when the input's name gives none.
std::string output_name(const std::string& input, const Arguments& args);

// The directories the outputs need within --output-dir-flat or --output-dir-mirror, each
// made (or found) once a run, however many outputs go there.
class OutputDirectories {
 public:
  // Makes the directories output needs; throws FileFailure when it cannot.
  void make_for(const std::string& output, const Arguments& args);

 private:
  std::set<std::string> made_;
};

}  // namespace zokz
