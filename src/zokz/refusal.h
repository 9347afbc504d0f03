// A refusal of one input of zokz, or of its output: the message says what and why; nothing
// is written.
#pragma once

#include <stdexcept>

namespace zokz {

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zokz
