// The failure of one input of zokz, or of its output: the message says what and why;
// nothing is written for it, and zokz goes on with the next input. (The archive's own
// refusals are zok::archiving::Refusal, which reach zokz as zok::Error.)
#pragma once

#include <stdexcept>
#include <string>

namespace zokz {

class FileFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output that is there already, and no -f.
inline FileFailure already_exists(const std::string& output) {
  return FileFailure(output + " already exists; not overwritten (use -f)");
}

}  // namespace zokz
