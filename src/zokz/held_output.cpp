#include "zokz/held_output.h"

#include <algorithm>

#include "zokz/output_target.h"

namespace zokz {

void HeldOutput::write(std::string_view bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!turnTaken_ && held_.size() + bytes.size() <= cap_) {
    // Grown by doubling, but never past the cap: what is held stays within it.
    const std::size_t needed = held_.size() + bytes.size();
    if (needed > held_.capacity())
      held_.reserve(std::min(cap_, std::max(needed, 2 * held_.capacity())));
    held_.append(bytes);
    return;
  }
  turn_.wait(lock, [this] { return turnTaken_; });
  if (failure_) throw *failure_;
  // The turn has come and what was held is out: nothing else writes standard output now.
  lock.unlock();
  write_standard_output(bytes);
}

void HeldOutput::take_turn() {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    write_standard_output(held_);
  } catch (const FileFailure& refusal) {
    failure_ = refusal;
  }
  std::string().swap(held_);
  turnTaken_ = true;
  turn_.notify_all();
}

void HeldOutput::wait_for_turn() {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_.wait(lock, [this] { return turnTaken_; });
}

std::string HeldOutput::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_ ? failure_->what() : std::string();
}

}  // namespace zokz
