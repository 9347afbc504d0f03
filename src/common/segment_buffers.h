// The buffers of a segment that a worker transforms on its own: its input, read in place,
// and its output, kept in memory whose pages serve one segment after another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/segment_plan.h"

namespace zok::core {

// A segment's bytes and those its transform reads past its end, at their offsets in the input.
class SegmentSource final : public ByteSource {
 public:
  SegmentSource(const std::uint8_t* bytes, std::int64_t start, std::size_t n, std::int64_t size)
      : bytes_(bytes), start_(start), n_(n), size_(size) {}
  std::int64_t size() override { return size_; }

 private:
  bool load(std::int64_t offset) override {
    if (offset < start_ || offset >= start_ + static_cast<std::int64_t>(n_)) return false;
    setWindow(bytes_ + (offset - start_), bytes_ + n_, offset, true);
    return true;
  }
  const std::uint8_t* bytes_;
  std::int64_t start_;
  std::size_t n_;
  std::int64_t size_;
};

// An output in memory whose pages are kept from one segment to the next.
class PooledSink final : public ByteSink {
 public:
  // Empty, with at least `capacity` bytes of room.
  void restart(std::size_t capacity) {
    memory_.reserve(capacity);
    setBuffer(memory_.data(), memory_.data(), memory_.data() + memory_.size());
    handedOn_ = 0;
  }
  void flush() override {}
  std::uint8_t* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(next_ - begin_); }

 private:
  void makeRoom(std::size_t n) override {
    const std::size_t used = size();
    memory_.reserve(std::max(2 * memory_.size(), used + n), used);
    setBuffer(memory_.data(), memory_.data() + used, memory_.data() + memory_.size());
  }
  RawBlock memory_;
};

// The part of a plan that goes to workers: how many segments, and the longest of them.
struct ParallelShare {
  int segments = 0;
  std::int64_t longest = 0;
};

inline ParallelShare parallel_share(const std::vector<Segment>& plan) {
  ParallelShare share;
  for (const Segment& s : plan) {
    if (!s.parallel) continue;
    ++share.segments;
    share.longest = std::max(share.longest, s.end - s.begin);
  }
  return share;
}

// Two slots more than workers, so that each worker has a segment while the output is
// written from another; no more segments than that are in flight. A Slot is made from the
// length of the longest segment and whether the input is read in place.
template <class Slot>
std::vector<std::unique_ptr<Slot>> make_slots(const ParallelShare& share, int threads,
                                              bool readsInPlace) {
  std::vector<std::unique_ptr<Slot>> slots;
  const int count = std::min(share.segments, threads + 2);
  for (int i = 0; i < count; ++i)
    slots.push_back(std::make_unique<Slot>(static_cast<std::size_t>(share.longest), readsInPlace));
  return slots;
}

}  // namespace zok::core
