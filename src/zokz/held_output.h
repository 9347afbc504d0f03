// The output of an input bound for standard output while the inputs before it are still
// being written: held in memory up to a cap, then written in its turn, so that inputs run
// at once and standard output still gets their outputs one after another, whole, in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zokz/file_failure.h"

namespace zokz {

class HeldOutput {
 public:
  // Up to cap bytes are held before the turn; a write that would hold more waits for it.
  explicit HeldOutput(std::size_t cap) : cap_(cap) {}
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // From the input's work: its next bytes, held, or written once its turn has come. Throws
  // FileFailure when standard output could not be written, now or at the turn.
  void write(std::string_view bytes);
  // From the run's thread, once every input before this one is written: what is held is
  // written, and the writes from now on go straight to standard output. The input that has
  // its turn waits on no other, so no wait here lasts longer than its own work.
  void take_turn();
  // From the input's work: returns once the input's turn has come.
  void wait_for_turn();
  // Why standard output could not take what was held at the turn; empty when it could.
  std::string failure();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t cap_;
  std::string held_;
  bool turnTaken_ = false;
  std::optional<FileFailure> failure_;
};

}  // namespace zokz
