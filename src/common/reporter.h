// Where progress lines and warnings go. The driver passes stdout and stderr; tests pass
// their own streams, or nullptr to silence one of them; the public library passes one
// function that receives both.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace zok::core {

// Something else that draws on the terminal where the messages go, as the progress line
// does: it takes its drawing away before each message and may draw again after it.
class MessageGate {
 public:
  virtual void beforeMessage() = 0;
  virtual void afterMessage() = 0;

 protected:
  ~MessageGate() = default;
};

class Reporter {
 public:
  // Receives each piece of text as one write would print it.
  using TextFn = void (*)(const void* context, const char* text, std::size_t size);

  Reporter(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  static Reporter silent() { return Reporter(nullptr, nullptr); }
  // Progress lines and warnings alike to text(context, ...).
  static Reporter calling(TextFn text, const void* context) {
    Reporter reporter = silent();
    reporter.text_ = text;
    reporter.context_ = context;
    return reporter;
  }

  // The same reporter, each message to its streams printed and flushed between gate's
  // beforeMessage and afterMessage (text handed to a function passes by it). gate must
  // outlive the reporter.
  Reporter gated(MessageGate* gate) const {
    Reporter reporter = *this;
    reporter.gate_ = gate;
    return reporter;
  }

  // Progress and statistics lines (standard output for the program).
  void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Warnings that do not stop the run (standard error for the program).
  void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  void print(std::FILE* stream, const char* format, std::va_list args) const;

  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  TextFn text_ = nullptr;
  const void* context_ = nullptr;
  MessageGate* gate_ = nullptr;
};

// A byte as a message may show it: itself when it is printable ASCII, else "\xNN", so
// that no byte of an input reaches a terminal as a control character.
struct ShownByte {
  char text[5];
};
ShownByte shown_byte(int c);

}  // namespace zok::core
