// The output of a parallel decode, written to its destination by a thread of its own: the
// thread that decides the line ends hands a block or a worker's buffer over and goes on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>

#include "common/byte_sink.h"
#include "common/worker_pool.h"

namespace zok::core {

class WriteBehindSink final : public ByteSink {
 public:
  explicit WriteBehindSink(ByteSink& target);
  // Waits for the writes that have started; those queued behind them are dropped.
  ~WriteBehindSink() override = default;

  // What the sink holds, then the n bytes at data, which must stay as they are until a
  // later release() is done.
  void lend(const std::uint8_t* data, std::size_t n);
  // `done` is finished once everything handed over before is written (or failed).
  void release(Completion& done);
  // Every byte handed over is in the target; a failed write is thrown here at the latest.
  void drain();
  // drain(), then the target's flush.
  void flush() override;

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  struct Block {
    RawBlock bytes{kBlock};
    Completion written;
  };
  void makeRoom(std::size_t n) override;
  // Hands the block's bytes over and moves to the next block once it is free.
  void handOver(std::size_t room);
  // Queues a write; `written`, when given, is finished after it.
  void write(const std::uint8_t* data, std::size_t n, Completion* written);
  void rethrowFailure();

  ByteSink& target_;
  std::array<Block, 4> blocks_;  // filled in turn
  std::size_t current_ = 0;
  std::mutex mutex_;
  std::exception_ptr failure_;  // the first write that failed; none is tried after it
  // Last: its thread is gone before the blocks it writes from.
  WorkerPool writer_{1};
};

}  // namespace zok::core
