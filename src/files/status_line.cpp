#include "files/status_line.h"

#include <utility>

namespace zok::files {
namespace {

// Erases from the cursor to the end of the line: a shorter update leaves nothing of a
// longer one behind.
void erase_rest_of_line(std::FILE* terminal) {
  static constexpr char kErase[] = {'\x1b', '[', 'K'};
  std::fwrite(kErase, 1, sizeof kErase, terminal);
}

}  // namespace

StatusLine::StatusLine(std::FILE* err, Text text, std::chrono::milliseconds interval)
    : err_(err), text_(std::move(text)), interval_(interval) {
  thread_ = std::thread([this] { show(); });
}

StatusLine::~StatusLine() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
  clear();
}

void StatusLine::beforeMessage() {
  mutex_.lock();
  clear();
}

void StatusLine::afterMessage() {
  mutex_.unlock();
}

void StatusLine::clear() {
  if (!shown_) return;
  std::fputc('\r', err_);
  erase_rest_of_line(err_);
  std::fflush(err_);
  shown_ = false;
}

// The first update comes one interval after the start: a short run shows nothing, and a
// speed is then measured over a real stretch of time.
void StatusLine::show() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, interval_, [this] { return stopping_; })) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string text = text_(seconds);
    if (text.empty()) continue;
    std::fputc('\r', err_);
    std::fwrite(text.data(), 1, text.size(), err_);
    erase_rest_of_line(err_);
    std::fflush(err_);
    shown_ = true;
  }
}

}  // namespace zok::files
