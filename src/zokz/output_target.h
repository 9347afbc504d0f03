// Where one result of zokz goes: a file that takes its name only when it is complete (zok's
// own output handling), or standard output. A target dropped without commit() leaves the
// file name as it was.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/run_files.h"

namespace zokz {

class HeldOutput;

class OutputTarget {
 public:
  // kind is what name stands for, judged once for the run (output_kind); standard output is
  // written through held when given (an input run ahead of its turn). Throws FileFailure
  // when the file cannot be created. Without replace, a file that has the name by the time
  // the output is complete is left as it is.
  OutputTarget(const std::string& name, zok::files::OutputKind kind, bool replace,
               HeldOutput* held = nullptr);
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget();

  void write(std::string_view bytes);
  // Completes the output; a file takes the permission bits and times of inputStatus when
  // given, as compressors do. Throws FileFailure when the output cannot be completed, or when
  // a file of its name appeared meanwhile and is not to be replaced.
  void commit(const std::optional<struct stat>& inputStatus);

 private:
  std::string name_;
  std::unique_ptr<zok::files::OutputFile> file_;  // null for standard output
  HeldOutput* held_;
};

// Every byte to standard output, or FileFailure ("cannot write: ...").
void write_standard_output(std::string_view bytes);

// Once a run, before anything goes to standard output: a pipe there is made wide enough
// for the large pieces a restore hands on.
void widen_standard_output();

// Whether name is standard output, or a name that leads to it (/dev/stdout).
bool is_standard_output(const std::string& name);

}  // namespace zokz
