// Output of a transform: bytes collected in a block of memory and handed on when it is
// full, to a file descriptor or to a growing buffer. Write failures throw Error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace zok::core {

// A block of bytes that is not initialised, so that a run touches only the pages it uses.
class RawBlock {
 public:
  explicit RawBlock(std::size_t size = 0) : data_(new std::uint8_t[size]), size_(size) {}
  std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // At least n bytes; the first `keep` bytes stay as they were.
  void reserve(std::size_t n, std::size_t keep = 0) {
    if (n <= size_) return;
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[n]);
    if (keep > 0) std::memcpy(data.get(), data_.get(), keep);
    data_ = std::move(data);
    size_ = n;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void put(int byte) {
    if (next_ == end_) [[unlikely]]
      makeRoom(1);
    *next_++ = static_cast<std::uint8_t>(byte);
  }
  // Large blocks may be handed on as they are, without a copy into the sink's block.
  void write(const void* data, std::size_t n);
  // Hands every byte on to the destination; a failure is found here at the latest.
  virtual void flush() = 0;
  std::int64_t written() const { return handedOn_ + (next_ - begin_); }

  // Room for at least n bytes at the returned pointer, for loops that write a block at a
  // time; advance() then says how many were written.
  std::uint8_t* reserve(std::size_t n) {
    if (static_cast<std::size_t>(end_ - next_) < n) makeRoom(n);
    return next_;
  }
  void advance(std::size_t n) { next_ += n; }
  // Bytes that fit at reserve(0) before the sink must hand its block on: a writer that
  // keeps its own cursor uses them, then put()s the rest so that blocks are handed on
  // exactly when they are full.
  std::size_t room() const { return static_cast<std::size_t>(end_ - next_); }

 protected:
  ByteSink() = default;
  // Leaves room for at least n more bytes after next_.
  virtual void makeRoom(std::size_t n) = 0;
  // write() of a block of at least kLargeWrite bytes: copied by default.
  static constexpr std::size_t kLargeWrite = 64 * 1024;
  virtual void writeLarge(const std::uint8_t* data, std::size_t n) { copy(data, n); }
  void copy(const std::uint8_t* data, std::size_t n);
  void setBuffer(std::uint8_t* begin, std::uint8_t* next, std::uint8_t* end) {
    begin_ = begin;
    next_ = next;
    end_ = end;
  }
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::int64_t handedOn_ = 0;  // bytes before begin_
};

// A sink over a block of its own, which it hands on to handOn() whenever it is full and at
// each flush.
class BlockSink : public ByteSink {
 public:
  void flush() override { handOnBlock(); }

 protected:
  explicit BlockSink(std::size_t blockSize);
  // The bytes of the block, counted as written before the call: a failure throws, and
  // nothing is handed on twice.
  virtual void handOn(const std::uint8_t* data, std::size_t n) = 0;
  void handOnBlock();

 private:
  void makeRoom(std::size_t n) final;
  // What the block holds, then the bytes straight from where they are.
  void writeLarge(const std::uint8_t* data, std::size_t n) final;
  RawBlock buffer_;
};

// Writes to a file descriptor (file, pipe, terminal) in large blocks. The caller keeps fd
// open and closes it after flush().
class FileSink final : public BlockSink {
 public:
  explicit FileSink(int fd) : BlockSink(256 * 1024), fd_(fd) {}

 private:
  void handOn(const std::uint8_t* data, std::size_t n) override;
  int fd_;
};

// Appends to a growing buffer, a std::string or a std::vector<std::uint8_t>, which holds
// exactly the bytes written after each flush() and when the sink is destroyed.
template <class Buffer>
class AppendSink final : public ByteSink {
  static_assert(sizeof(typename Buffer::value_type) == 1);

 public:
  explicit AppendSink(Buffer& out) : out_(out), base_(out.size()) { point(0, 0); }
  ~AppendSink() override { out_.resize(base_ + static_cast<std::size_t>(written())); }
  void flush() override {
    const std::size_t used = static_cast<std::size_t>(next_ - begin_);
    out_.resize(base_ + used);
    point(used, used);
  }

 private:
  // Within the capacity the buffer grows in steps, so that its pages are first touched
  // when they are written; past it the capacity doubles.
  void makeRoom(std::size_t n) override {
    const std::size_t used = static_cast<std::size_t>(next_ - begin_);
    const std::size_t want = base_ + used + std::max<std::size_t>(n, kStep);
    out_.resize(want <= out_.capacity() ? want : std::max(want, 2 * out_.capacity()));
    point(used, out_.size() - base_);
  }
  static constexpr std::size_t kStep = 64 * 1024;
  // Points the window at the buffer's bytes from base_ on, after any resize moved them.
  void point(std::size_t used, std::size_t room) {
    auto* begin = reinterpret_cast<std::uint8_t*>(out_.data()) + base_;
    setBuffer(begin, begin + used, begin + room);
  }
  Buffer& out_;
  std::size_t base_;  // length of out_ before the first byte of this sink
};
using StringSink = AppendSink<std::string>;

// Counts the bytes and drops them: for runs that only want the counts or the statistics.
class DiscardSink final : public BlockSink {
 public:
  DiscardSink() : BlockSink(64 * 1024) {}

 private:
  void handOn(const std::uint8_t*, std::size_t) override {}
};

}  // namespace zok::core
