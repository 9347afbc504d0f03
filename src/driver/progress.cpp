#include "driver/progress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace zok::cli {
namespace {

constexpr std::int64_t kLargeInput = std::int64_t(64) << 20;

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, int inputFd, std::int64_t inputSize) {
  if (err == nullptr || inputFd < 0 || inputSize <= kLargeInput || !::isatty(::fileno(err))) return;
  // The offset is where reading has got to.
  line_.emplace(err, [inputFd, inputSize](double seconds) {
    const off_t position = ::lseek(inputFd, 0, SEEK_CUR);
    if (position <= 0) return std::string();
    const int percent =
        static_cast<int>(std::min<std::int64_t>(position, inputSize) * 100 / inputSize);
    char text[64];
    std::snprintf(text, sizeof text, "zok: %3d%%  %7.1f MB/s", percent, position / seconds / 1e6);
    return std::string(text);
  });
}

void ProgressLine::beforeMessage() {
  if (line_) line_->beforeMessage();
}

void ProgressLine::afterMessage() {
  if (line_) line_->afterMessage();
}

}  // namespace zok::cli
