#include "common/reporter.h"

#include <cstdarg>
#include <string>

namespace zok::core {

void Reporter::print(std::FILE* stream, const char* format, std::va_list args) const {
  if (text_ == nullptr) {
    if (stream == nullptr) return;
    if (gate_ == nullptr) {
      std::vfprintf(stream, format, args);
      return;
    }
    // Flushed inside the gate, so that the message is on the terminal before anything
    // is drawn again.
    gate_->beforeMessage();
    std::vfprintf(stream, format, args);
    std::fflush(stream);
    gate_->afterMessage();
    return;
  }
  // Lines are short; a longer one (a message quoting a long path) is formatted again.
  char line[256];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof line) {
    text_(context_, line, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(longer.data(), longer.size(), format, again);
    text_(context_, longer.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

void Reporter::info(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  print(out_, format, args);
  va_end(args);
}

void Reporter::warn(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  print(err_, format, args);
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

}  // namespace zok::core
