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

ShownByte shown_byte(int c) {
  ShownByte shown{};
  if (c >= 0x20 && c < 0x7F) {
    shown.text[0] = static_cast<char>(c);
  } else {
    std::snprintf(shown.text, sizeof shown.text, "\\x%02x", static_cast<unsigned>(c & 0xFF));
  }
  return shown;
}

}  // namespace zok
