// A refusal of one input of zokz, or of its output: the message says what and why; nothing
// is written.
#pragma once

#include <stdexcept>
#include <string>

namespace zokz {

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output that is there already, and no -f.
inline Refusal already_exists(const std::string& output) {
  return Refusal(output + " already exists; not overwritten (use -f)");
}

}  // namespace zokz
