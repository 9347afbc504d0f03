// Things done with, kept for whoever needs one next, on any thread: buffers whose pages are
// mapped, tools whose tables are built. Take one or make one, give it back.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace zok::core {

template <class T>
class FreeList {
 public:
  // The one given back last, or else make()'s, made outside the lock: making one may be slow.
  template <class Make>
  T take(Make&& make) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        T item = std::move(idle_.back());
        idle_.pop_back();
        return item;
      }
    }
    return std::forward<Make>(make)();
  }
  void give(T&& item) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(item));
  }

 private:
  std::mutex mutex_;
  std::vector<T> idle_;  // under mutex_
};

}  // namespace zok::core
