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

}  // namespace zok
