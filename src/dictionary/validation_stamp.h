// A record that a compiled dictionary file passed validation, so that later runs on the
// same file skip the walk over its automaton. It lives in the user's cache directory
// ($XDG_CACHE_HOME/zok, else ~/.cache/zok), one small file per compiled file, named by
// the compiled file's identity: device, inode, size, modification and change times. Any
// write to the compiled file through the kernel changes its change time, which no user can
// set, so the record found is that of the file as it was validated; the record also holds a
// check of what it says and of the file's bytes (their fingerprint), so that a record that
// does not match the bytes loaded is ignored. Only files whose change time is some seconds
// old get one: a write within the same tick of a coarse clock would otherwise keep the time.
//
// A record is taken only from a cache directory that nobody but the user can change: the
// cache root, zok's directory in it and the record are the user's own and writable by no
// group or other user, as checked on the opened directories, not by name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "dictionary/dictionary.h"

namespace zok::core {

class ValidationStamp {
 public:
  // For the file open at fd, as of the time now; none without a cache directory.
  static std::optional<ValidationStamp> of(int fd, std::time_t now = std::time(nullptr));
  // The record's file name in zok's cache directory.
  const std::string& name() const { return name_; }

  // What validation found in `loaded`, the bytes read from the file, when a record of the
  // user's own says so and matches them.
  std::optional<AutomatonSummary> read(const Dictionary& loaded) const;

  // What the user's own record says, before it is held against any bytes: taken only when
  // speaks_for() the fingerprint of the bytes loaded.
  struct Claim {
    AutomatonSummary summary;
    std::uint64_t check;
  };
  std::optional<Claim> claim() const;
  static bool speaks_for(const Claim& claim, std::uint64_t fingerprint);
  // Records it, when the file is settled and the cache directory private to the user; a
  // failure only means that the next run validates.
  void write(const Dictionary& loaded, const AutomatonSummary& summary) const;

 private:
  ValidationStamp(std::string root, std::string name, bool settled)
      : root_(std::move(root)), name_(std::move(name)), settled_(settled) {}
  std::string root_;  // the cache root; zok's directory is "zok" in it
  std::string name_;
  bool settled_;
};

}  // namespace zok::core
