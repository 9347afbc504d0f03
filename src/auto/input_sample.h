// A bounded sample of an input: a few blocks spread evenly over it, each starting and
// ending at a line boundary, joined in order; the whole input when it is small.
#pragma once

#include <cstddef>
#include <string>

#include "common/byte_source.h"

namespace zok::core {

struct SampleLayout {
  std::size_t budget = 0;  // inputs up to this size are taken whole
  int blocks = 1;          // number of blocks of budget / blocks bytes each otherwise
};

// Reads the sample through the source's own blocks; memory stays within the budget plus
// the line ends the blocks are stretched to. Leaves the source at an unspecified position.
std::string read_sample(ByteSource& input, const SampleLayout& layout);

}  // namespace zok::core
