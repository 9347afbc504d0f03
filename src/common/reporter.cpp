#include "common/reporter.h"

#include <cstdarg>

namespace zok {

void Reporter::info(const char* format, ...) const {
  if (out_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(out_, format, args);
  va_end(args);
}

void Reporter::warn(const char* format, ...) const {
  if (err_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(err_, format, args);
  va_end(args);
}

}  // namespace zok
