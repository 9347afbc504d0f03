// Where progress lines and warnings go. The driver passes stdout and stderr; tests and
// library users pass their own streams, or nullptr to silence one of them.
#pragma once

#include <cstdio>

namespace zok {

class Reporter {
 public:
  Reporter(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  static Reporter silent() { return Reporter(nullptr, nullptr); }

  // Progress and statistics lines (standard output for the program).
  void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Warnings that do not stop the run (standard error for the program).
  void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  std::FILE* out_;
  std::FILE* err_;
};

// A byte as a message may show it: itself when it is printable ASCII, else "\xNN", so
// that no byte of an input reaches a terminal as a control character.
struct ShownByte {
  char text[5];
};
ShownByte shown_byte(int c);

}  // namespace zok
