// The inputs of a run on several threads, their results taken in the order of the inputs:
// each worker takes the next input that no one has taken, so that a run of many small
// inputs costs no hand-over, and no wake-up, per input.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "common/worker_pool.h"

namespace zokz {

template <class Result>
class OrderedWork {
 public:
  // The inputs from begin to end, on up to threads threads, none more than two a thread
  // ahead of the one whose result the caller waits for, so that the results held stay few.
  // A pool that could start no thread leaves each input to the caller, in take().
  OrderedWork(std::size_t begin, std::size_t end, int threads,
              std::function<Result(std::size_t)> work)
      : begin_(begin),
        end_(end),
        next_(begin),
        taken_(begin),
        work_(std::move(work)),
        threads_(std::max(1, std::min<int>(threads, static_cast<int>(end - begin)))),
        ahead_(2 * static_cast<std::size_t>(threads_)),
        slots_(std::make_unique<Slot[]>(ahead_)),
        pool_(threads_) {
    for (int t = 0; t < pool_.size(); ++t) pool_.submit([this](int) { take_inputs(); });
  }
  // The workers still waiting for room stop; one inside an input finishes it first.
  ~OrderedWork() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result of input i, the next in order; what its work threw is thrown here.
  Result take(std::size_t i) {
    if (pool_.size() == 0) return work_(i);
    Slot& slot = slot_of(i);
    if (!slot.done.load()) {
      // The workers are woken a batch at a time: before waiting, those that may go are
      // woken, input i's among them should it have waited for room.
      wake_workers();
      callerWaits_.store(true);
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return slot.done.load(); });
      callerWaits_.store(false);
    }
    Result result = std::move(slot.result);
    slot.result = Result();
    const std::exception_ptr failure = std::exchange(slot.failure, nullptr);
    slot.done.store(false);
    // The slot is free for the input ahead_ later. The workers that wait for room are woken
    // once for every threads_ inputs taken, not for each: a wake-up costs more than a small
    // input's work.
    taken_.store(i + 1);
    if ((i + 1 - begin_) % static_cast<std::size_t>(threads_) == 0) wake_workers();
    if (failure) std::rethrow_exception(failure);
    return result;
  }

 private:
  struct Slot {
    Result result;               // the worker's until done, then the caller's
    std::exception_ptr failure;  // likewise
    std::atomic<bool> done{false};
  };

  Slot& slot_of(std::size_t i) { return slots_[(i - begin_) % ahead_]; }

  // Each side stores its own flag, then reads the other's (all sequentially consistent), and
  // the one that must wake the other does so under the mutex: no wake-up is lost, and none
  // is made while nobody waits.
  void wake_workers() {
    if (workersWaiting_.load() == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    room_.notify_all();
  }

  void wake_caller() {
    if (!callerWaits_.load()) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    done_.notify_one();
  }

  // Input i's slot is free once the input ahead_ before it has been taken; false when the
  // work stops first.
  bool wait_for_room(std::size_t i) {
    if (stopping_.load()) return false;
    if (i < taken_.load() + ahead_) return true;
    workersWaiting_.fetch_add(1);
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopping_ || i < taken_.load() + ahead_; });
    workersWaiting_.fetch_sub(1);
    return !stopping_;
  }

  // A worker's loop: inputs are taken in order, so the one the caller waits for is always
  // taken and never waits for room, whatever the workers after it wait for.
  void take_inputs() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= end_ || !wait_for_room(i)) return;
      Slot& slot = slot_of(i);
      try {
        slot.result = work_(i);
      } catch (...) {
        slot.failure = std::current_exception();
      }
      slot.done.store(true);
      wake_caller();
    }
  }

  std::size_t begin_;
  std::size_t end_;
  std::atomic<std::size_t> next_;   // the next input no worker has taken
  std::atomic<std::size_t> taken_;  // the next input whose result the caller takes
  std::atomic<int> workersWaiting_{0};
  std::atomic<bool> callerWaits_{false};
  std::mutex mutex_;
  std::condition_variable room_;       // taken_ has moved on, or the work stops
  std::condition_variable done_;       // a result is there
  std::atomic<bool> stopping_{false};  // set under mutex_, for the waits on room_
  std::function<Result(std::size_t)> work_;
  int threads_;
  std::size_t ahead_;
  std::unique_ptr<Slot[]> slots_;
  zok::core::WorkerPool pool_;  // last: its threads stop before what they use goes
};

}  // namespace zokz
