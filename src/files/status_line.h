// A status line on a terminal for a long run, shared by both programs' progress lines: drawn
// from a thread of its own a few times a second from what the caller's text function says,
// cleared before every message of the run and at its end, so that the work it reports on
// knows nothing of it and pays nothing for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/reporter.h"

namespace zok::files {

class StatusLine final : public core::MessageGate {
 public:
  // The line's text, seconds after the start; empty: nothing to show now. Called on the
  // line's own thread, every interval, the first time one interval after the start.
  using Text = std::function<std::string(double seconds)>;

  StatusLine(std::FILE* err, Text text,
             std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  // Stops and clears the line.
  ~StatusLine();

  // A message of the run: the line is cleared before it and drawn again at the next
  // update, so that no message starts behind it.
  void beforeMessage() override;
  void afterMessage() override;

 private:
  void show();
  void clear();  // with mutex_ held

  std::FILE* err_;
  Text text_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool shown_ = false;  // the line is on the terminal
  std::thread thread_;
};

}  // namespace zok::files
