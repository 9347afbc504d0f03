#include "driver/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zok {
namespace {

constexpr std::int64_t kLargeInput = std::int64_t(64) << 20;
constexpr auto kInterval = std::chrono::milliseconds(250);
constexpr int kLineWidth = 32;  // wider than any line shown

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
}

void ProgressLine::show() {
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // The line appears at once, so that a run faster than one interval still says it ran.
  do {
    const off_t position = ::lseek(inputFd_, 0, SEEK_CUR);
    if (position < 0) continue;
    const double seconds = std::max(
        1e-3, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const int percent =
        static_cast<int>(std::min<std::int64_t>(position, inputSize_) * 100 / inputSize_);
    std::fprintf(err_, "\rzok: %3d%%  %7.1f MB/s", percent, position / seconds / 1e6);
    std::fflush(err_);
    shown = true;
  } while (!stop_.wait_for(lock, kInterval, [this] { return stopping_; }));
  if (shown) {
    std::fprintf(err_, "\r%*s\r", kLineWidth, "");
    std::fflush(err_);
  }
}

}  // namespace zok
