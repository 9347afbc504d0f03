#include "decoder/write_behind.h"

namespace zok::core {

WriteBehindSink::WriteBehindSink(ByteSink& target) : target_(target) {
  Block& block = blocks_[current_];
  setBuffer(block.bytes.data(), block.bytes.data(), block.bytes.data() + block.bytes.size());
}

void WriteBehindSink::write(const std::uint8_t* data, std::size_t n, Completion* written) {
  if (written != nullptr) written->reset();
  const auto job = [this, data, n, written] {
    bool failed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed = failure_ != nullptr;
    }
    if (!failed && n > 0) {
      try {
        target_.write(data, n);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
    }
    if (written != nullptr) written->finish();
  };
  if (writer_.size() == 0) {
    job();  // no thread could be started: written here and now
  } else {
    writer_.submit([job](int) { job(); });
  }
}

void WriteBehindSink::handOver(std::size_t room) {
  Block& full = blocks_[current_];
  const std::size_t n = static_cast<std::size_t>(next_ - begin_);
  if (n > 0) {
    handedOn_ += static_cast<std::int64_t>(n);
    write(full.bytes.data(), n, &full.written);
    current_ = (current_ + 1) % blocks_.size();
  }
  Block& next = blocks_[current_];
  next.written.settle();
  rethrowFailure();
  next.bytes.reserve(room);
  setBuffer(next.bytes.data(), next.bytes.data(), next.bytes.data() + next.bytes.size());
}

void WriteBehindSink::makeRoom(std::size_t n) {
  handOver(n);
}

void WriteBehindSink::lend(const std::uint8_t* data, std::size_t n) {
  handOver(0);
  handedOn_ += static_cast<std::int64_t>(n);
  write(data, n, nullptr);
}

void WriteBehindSink::release(Completion& done) {
  write(nullptr, 0, &done);
}

void WriteBehindSink::drain() {
  handOver(0);
  Completion done;
  release(done);
  done.settle();
  rethrowFailure();
}

void WriteBehindSink::flush() {
  drain();
  target_.flush();
}

void WriteBehindSink::rethrowFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace zok::core
