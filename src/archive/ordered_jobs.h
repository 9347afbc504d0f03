// The members of an archive in flight: each one's work runs on a worker pool (or at once on
// the calling thread when there is none), and the results are taken in the order the work
// was given, so that the archive's bytes do not depend on the number of threads.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "common/worker_pool.h"

namespace zok::archiving {

template <class Result>
class OrderedJobs {
 public:
  // At most depth results are held; a pool without threads runs nothing, so it counts as none.
  OrderedJobs(core::WorkerPool* pool, std::size_t depth)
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
  bool ready() const { return !slots_.empty() && slots_.front()->done.ready(); }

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
    std::function<Result()> work;
    Result result;
    core::Completion done;
  };

  static void run(Slot& slot) {
    try {
      slot.result = slot.work();
      slot.work = nullptr;  // what it captured (a member's bytes) goes now
      slot.done.finish();
    } catch (...) {
      slot.done.finish(std::current_exception());
    }
  }

  core::WorkerPool* pool_;
  std::size_t depth_;
  std::deque<std::unique_ptr<Slot>> slots_;
};

}  // namespace zok::archiving
