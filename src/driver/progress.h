// The progress line of a long run on a terminal: how much of the input has been read and
// how fast. It polls the input's file position from a thread of its own, so the transforms
// know nothing of it and their loops pay nothing for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/reporter.h"

namespace zok::cli {

class ProgressLine final : public core::MessageGate {
 public:
  // Shows nothing unless err is a terminal and the input is large. inputFd is the
  // descriptor whose offset the reading moves, or -1.
  ProgressLine(std::FILE* err, int inputFd, std::int64_t inputSize);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Stops and clears the line.
  ~ProgressLine();

  // A message of the run: the line is cleared before it and drawn again at the next
  // update, so that no message starts behind it.
  void beforeMessage() override;
  void afterMessage() override;

 private:
  void show();
  void clear();  // with mutex_ held

  std::FILE* err_;
  int inputFd_;
  std::int64_t inputSize_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool shown_ = false;  // the line is on the terminal
  std::thread thread_;
};

}  // namespace zok::cli
