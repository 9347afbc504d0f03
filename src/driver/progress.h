// The progress line of a long run on a terminal: how much of the input has been read and
// how fast. It polls the input's file position, through the programs' shared status line,
// so the transforms know nothing of it and their loops pay nothing for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "common/reporter.h"
#include "files/status_line.h"

namespace zok::cli {

class ProgressLine final : public core::MessageGate {
 public:
  // Shows nothing unless err is a terminal and the input is large. inputFd is the
  // descriptor whose offset the reading moves, or -1. The line is cleared when it goes.
  ProgressLine(std::FILE* err, int inputFd, std::int64_t inputSize);

  void beforeMessage() override;
  void afterMessage() override;

 private:
  std::optional<files::StatusLine> line_;
};

}  // namespace zok::cli
