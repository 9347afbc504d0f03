// Work in flight whose results are taken in the order it was given: each piece runs on a
// worker pool (or at once on the calling thread when there is none), so that what comes out
// (an archive's members, zokz's files) does not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "common/worker_pool.h"

namespace zok::core {

template <class Result>
class OrderedJobs {
 public:
  // At most depth results are held; a pool without threads runs nothing, so it counts as none.
  OrderedJobs(WorkerPool* pool, std::size_t depth)
      : pool_(pool != nullptr && pool->size() > 0 ? pool : nullptr), depth_(depth) {}
  // Work still running holds pointers into the slots and to this: it is waited for.
  ~OrderedJobs() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (const auto& slot : slots_) changed_.wait(lock, [&] { return slot->done; });
  }
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  bool full() const { return slots_.size() >= depth_; }
  bool empty() const { return slots_.empty(); }
  // Whether the oldest result is there to take without waiting.
  bool ready() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !slots_.empty() && slots_.front()->done;
  }

  void submit(std::function<Result()> work) {
    slots_.push_back(std::make_unique<Slot>());
    Slot* slot = slots_.back().get();
    slot->work = std::move(work);
    if (pool_ == nullptr) {
      run(*slot);
    } else {
      pool_->submit([this, slot](int) { run(*slot); });
    }
  }

  // The oldest result, waited for; what its work threw is thrown here.
  Result take() {
    std::unique_ptr<Slot> slot = std::move(slots_.front());
    slots_.pop_front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return slot->done; });
    }
    if (slot->failure) std::rethrow_exception(slot->failure);
    return std::move(slot->result);
  }

 private:
  struct Slot {
    std::function<Result()> work;  // the worker's until done
    Result result;                 // written by the worker before done, read after it
    std::exception_ptr failure;
    bool done = false;  // under mutex_
  };

  // The signal is given under the lock, so that no waiter can go on (and drop the slot, or
  // this) before the worker is through with both.
  void run(Slot& slot) {
    std::exception_ptr failure;
    try {
      slot.result = slot.work();
    } catch (...) {
      failure = std::current_exception();
    }
    slot.work = nullptr;  // what it captured (a member's bytes) goes now
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.failure = failure;
    slot.done = true;
    changed_.notify_all();
  }

  WorkerPool* pool_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Slot>> slots_;  // touched by the caller's thread alone
};

}  // namespace zok::core
