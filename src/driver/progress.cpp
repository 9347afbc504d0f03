#include "driver/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zok::cli {

// The program is made of the library's internals, whose names it uses throughout.
using namespace core;
namespace {

constexpr std::int64_t kLargeInput = std::int64_t(64) << 20;
constexpr auto kInterval = std::chrono::milliseconds(250);

// Erases from the cursor to the end of the line: a shorter update leaves nothing of a
// longer one behind.
void erase_rest_of_line(std::FILE* terminal) {
  static constexpr char kErase[] = {'\x1b', '[', 'K'};
  std::fwrite(kErase, 1, sizeof kErase, terminal);
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, int inputFd, std::int64_t inputSize)
    : err_(err), inputFd_(inputFd), inputSize_(inputSize) {
  if (err_ == nullptr || inputFd_ < 0 || inputSize_ <= kLargeInput || !::isatty(::fileno(err_)))
    return;
  thread_ = std::thread([this] { show(); });
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
  clear();
}

void ProgressLine::beforeMessage() {
  mutex_.lock();
  clear();
}

void ProgressLine::afterMessage() {
  mutex_.unlock();
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputc('\r', err_);
  erase_rest_of_line(err_);
  std::fflush(err_);
  shown_ = false;
}

// The first update comes one interval after the start: the speed is then measured over a
// real stretch of time, and the offset is where reading has got to.
void ProgressLine::show() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, kInterval, [this] { return stopping_; })) {
    const off_t position = ::lseek(inputFd_, 0, SEEK_CUR);
    if (position <= 0) continue;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int percent =
        static_cast<int>(std::min<std::int64_t>(position, inputSize_) * 100 / inputSize_);
    std::fprintf(err_, "\rzok: %3d%%  %7.1f MB/s", percent, position / seconds / 1e6);
    erase_rest_of_line(err_);
    std::fflush(err_);
    shown_ = true;
  }
}

}  // namespace zok::cli
