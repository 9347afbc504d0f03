#include "eol/eol_model.h"

#include <algorithm>

namespace zok::core {

void EolModel::InitOrder1() {
  std::fill(std::begin(mZero), std::end(mZero), 1);
  std::fill(std::begin(mOne), std::end(mOne), 1);
  std::fill(std::begin(mReciprocal), std::end(mReciprocal), kReciprocals[2]);
}

}  // namespace zok::core
