// Work in flight whose results are taken in the order it was given: each piece runs on a
// worker pool (or at once on the calling thread when there is none), so that what comes out
// (an archive's members, zokz's files) does not depend on the number of threads.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "common/worker_pool.h"

namespace zok::core {

template <class Result>
class OrderedJobs {
 public:
  // At most depth results are held; a pool without threads runs nothing, so it counts as none.
  OrderedJobs(WorkerPool* pool, std::size_t depth)
      : pool_(pool != nullptr && pool->size() > 0 ? pool : nullptr), depth_(depth) {}
  // Work still running holds pointers into the slots: it is waited for.
  ~OrderedJobs() {
    for (const auto& slot : slots_) slot->done.settle();
  }
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  bool full() const { return slots_.size() >= depth_; }
  bool empty() const { return slots_.empty(); }
  // Whether the oldest result is there to take without waiting.
  bool ready() { return !slots_.empty() && slots_.front()->done.ready(); }

  void submit(std::function<Result()> work) {
    slots_.push_back(std::make_unique<Slot>());
    Slot* slot = slots_.back().get();
    slot->work = std::move(work);
    slot->done.reset();
    if (pool_ == nullptr) {
      run(*slot);
    } else {
      pool_->submit([slot](int) { run(*slot); });
    }
  }

  // The oldest result, waited for; what its work threw is thrown here.
  Result take() {
    std::unique_ptr<Slot> slot = std::move(slots_.front());
    slots_.pop_front();
    slot->done.wait();
    return std::move(slot->result);
  }

 private:
  struct Slot {
    std::function<Result()> work;  // the worker's until done
    Result result;                 // written by the worker before done, read after it
    Completion done;               // carries what the work threw
  };

  // Completion signals under its lock, so that no waiter can go on (and drop the slot) before
  // the worker is through with it.
  static void run(Slot& slot) {
    std::exception_ptr failure;
    try {
      slot.result = slot.work();
    } catch (...) {
      failure = std::current_exception();
    }
    slot.work = nullptr;  // what it captured (a member's bytes) goes now
    slot.done.finish(failure);
  }

  WorkerPool* pool_;
  std::size_t depth_;
  std::deque<std::unique_ptr<Slot>> slots_;  // touched by the caller's thread alone
};

}  // namespace zok::core
