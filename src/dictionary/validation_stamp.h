// A record that a compiled dictionary file passed validation, so that later runs on the
// same file skip the walk over its automaton. It lives in the user's cache directory
// ($XDG_CACHE_HOME/zok, else ~/.cache/zok), one small file per compiled file, named by
// the compiled file's identity: device, inode, size, modification and change times. Any
// write to the compiled file changes its change time, which no user can set, so a stamp
// never speaks for other bytes. Only files whose change time is some seconds old get one:
// a write within the same tick of a coarse clock would otherwise keep the time.
#pragma once

#include <optional>
#include <string>

#include "dictionary/dictionary.h"

namespace zok::core {

class ValidationStamp {
 public:
  // For the file open at fd; none without a cache directory.
  static std::optional<ValidationStamp> of(int fd);

  // What validation found in the file, when a stamp of the user's own says so.
  std::optional<AutomatonSummary> read() const;
  // Records it, when the file is settled; a failure only means the next run validates.
  void write(const AutomatonSummary& summary) const;

 private:
  ValidationStamp(std::string directory, std::string name, bool settled)
      : directory_(std::move(directory)), name_(std::move(name)), settled_(settled) {}
  std::string directory_;
  std::string name_;
  bool settled_;
};

}  // namespace zok::core
