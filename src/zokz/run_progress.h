// zokz's progress line, as zstd shows it on a terminal: the input being done, the share
// read when its size is known, the bytes read and written and their ratio. The work of one
// input reports into its Meter, from any thread; the line reads the meter of the input the
// run is waiting for.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "files/status_line.h"
#include "zokz/zokz_arguments.h"

namespace zokz {

// What the work of one input has done so far.
struct Meter {
  std::atomic<std::uint64_t> read{0};
  std::atomic<std::uint64_t> written{0};
};

class RunProgress final : public zok::core::MessageGate {
 public:
  // Shown when args say --progress, or by default when err is a terminal and no -q.
  RunProgress(const Arguments& args, std::FILE* err);

  // From now on the line shows this input: its name, its size (0: unknown) and its meter.
  void follow(const std::string& name, std::uint64_t size, const Meter* meter);

  void beforeMessage() override;
  void afterMessage() override;

 private:
  std::string text(double seconds);

  Mode mode_;
  std::atomic<const Meter*> meter_{nullptr};
  std::string name_;  // with size_, changed only with the line's lock held
  std::uint64_t size_ = 0;
  std::optional<zok::files::StatusLine> line_;
};

}  // namespace zokz
