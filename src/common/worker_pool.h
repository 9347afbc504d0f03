// A fixed set of threads that run jobs in the order they are handed in. The jobs of one
// transform share nothing but read-only data and the slot each one is given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zok::core {

class WorkerPool {
 public:
  // Starts up to `threads` threads: fewer when the system refuses more.
  explicit WorkerPool(int threads);
  // Jobs not started are dropped; those running are waited for.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()); }
  // The job must not throw: it keeps its failure for whoever waits for its result. It is
  // given the number of the thread that runs it, 0 to size() - 1.
  void submit(std::function<void(int)> job);

 private:
  void work(int thread);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(int)>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A pool started on first need, by whichever thread needs it first, and then kept: the
// inputs of a run share it, and a run of inputs that need no threads starts none.
class SharedPool {
 public:
  explicit SharedPool(int threads) : threads_(threads) {}
  SharedPool(const SharedPool&) = delete;
  SharedPool& operator=(const SharedPool&) = delete;
  // nullptr for a pool of one thread: its work is the caller's alone.
  WorkerPool* get() {
    if (threads_ < 2) return nullptr;
    std::call_once(started_, [this] { pool_.emplace(threads_); });
    return &*pool_;
  }

 private:
  int threads_;
  std::once_flag started_;
  std::optional<WorkerPool> pool_;
};

// Done once by a job, waited for by one reader; carries the job's failure, if any.
class Completion {
 public:
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
    failure_ = nullptr;
  }
  // Notifies under the lock: a reader may destroy the Completion as soon as it sees it done.
  void finish(std::exception_ptr failure = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    failure_ = failure;
    changed_.notify_all();
  }
  // Waits for the job and rethrows what it threw.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
  }
  // Whether the job is done, without waiting.
  bool ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // Waits for the job, whatever it did.
  void settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = true;
  std::exception_ptr failure_;
};

}  // namespace zok::core
