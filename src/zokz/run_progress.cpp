#include "zokz/run_progress.h"

#include <unistd.h>

namespace zokz {
namespace {

// zstd's short sizes: bytes, KiB, MiB, GiB with one decimal.
std::string size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

RunProgress::RunProgress(const Arguments& args, std::FILE* err) : mode_(args.mode) {
  const bool shown = args.progress.value_or(args.verbosity >= 2 && ::isatty(::fileno(err)) != 0);
  if (shown && args.mode != Mode::List) line_.emplace(err, [this](double s) { return text(s); });
}

void RunProgress::follow(const std::string& name, std::uint64_t size, const Meter* meter) {
  beforeMessage();
  name_ = name;
  size_ = size;
  meter_ = meter;
  afterMessage();
}

void RunProgress::beforeMessage() {
  if (line_) line_->beforeMessage();
}

void RunProgress::afterMessage() {
  if (line_) line_->afterMessage();
}

// With the line's lock held: name_ and size_ stay as they are meanwhile.
std::string RunProgress::text(double) {
  const Meter* meter = meter_;
  if (meter == nullptr) return {};
  const std::uint64_t read = meter->read;
  const std::uint64_t written = meter->written;
  std::string line = "zokz: " + name_ + ": ";
  if (mode_ != Mode::Compress) {
    line += "restored ";
    line += size_text(written);
    return line;
  }
  if (read == 0) {
    line += "compressing";
    if (size_ != 0) {
      line += ' ';
      line += size_text(size_);
    }
    return line;
  }
  if (size_ != 0 && read != 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%  ",
                  static_cast<int>(read >= size_ ? 100 : read * 100 / size_));
    line += percent;
  }
  line += size_text(read) + " => " + size_text(written);
  if (read != 0 && written != 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (%.2f%%)", 100.0 * written / read);
    line += ratio;
  }
  return line;
}

}  // namespace zokz
