// Arrays of many zeroed entries made at start-up: the pages come from the kernel already
// zeroed and mapped in one call, instead of one page fault (and a clear) per page on first
// touch, which on a small file costs more than the run's own work.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zok::core {

template <class T>
class ZeroedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size * sizeof(T), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    mapped_ = size * sizeof(T);
  }
  ZeroedArray(ZeroedArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
    return *this;
  }
  ~ZeroedArray() {
    if (data_ != nullptr) ::munmap(data_, mapped_);
  }

  // These pages, cleared, as an array of `size` U (fresh ones when they are too few): a
  // table made after another one is done with reuses pages already paid for, and
  // clearing warm pages costs less than the kernel's clearing of new ones.
  template <class U>
  ZeroedArray<U> reuse_as(std::size_t size) && {
    if (data_ == nullptr || size > mapped_ / sizeof(U)) {
      *this = ZeroedArray();
      return ZeroedArray<U>(size);
    }
    std::memset(static_cast<void*>(data_), 0, size * sizeof(U));
    ZeroedArray<U> reused;
    reused.data_ = reinterpret_cast<U*>(std::exchange(data_, nullptr));
    reused.size_ = size;
    reused.mapped_ = std::exchange(mapped_, 0);
    size_ = 0;
    return reused;
  }

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

 private:
  template <class U>
  friend class ZeroedArray;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes of the mapping, at least size_ * sizeof(T)
};

}  // namespace zok::core
