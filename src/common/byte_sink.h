// Output of a transform: bytes collected in a block of memory and handed on when it is
// full, to a file descriptor or to a growing string. Write failures throw Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// A block of bytes that is not initialised, so that a run touches only the pages it uses.
class RawBlock {
 public:
  explicit RawBlock(std::size_t size) : data_(new std::uint8_t[size]), size_(size) {}
  std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // At least n bytes; the contents are not kept.
  void reserve(std::size_t n) {
    if (n <= size_) return;
    data_.reset(new std::uint8_t[n]);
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

 protected:
  ByteSink() = default;
  // Leaves room for at least n more bytes after next_.
  virtual void makeRoom(std::size_t n) = 0;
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

// Writes to a file descriptor (file, pipe, terminal) in large blocks. The caller keeps fd
// open and closes it after flush().
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd);
  void flush() override;

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  void makeRoom(std::size_t n) override;
  void writeOut(const std::uint8_t* data, std::size_t n);
  int fd_;
  RawBlock buffer_;
};

// Appends to a string, which holds exactly the bytes written after each flush().
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out);
  ~StringSink() override;
  void flush() override;

 private:
  void makeRoom(std::size_t n) override;
  std::string& out_;
  std::size_t base_;  // length of out_ before the first byte of this sink
};

// Counts the bytes and drops them: for runs that only want the counts or the statistics.
class DiscardSink final : public ByteSink {
 public:
  DiscardSink();
  void flush() override;

 private:
  void makeRoom(std::size_t n) override;
  RawBlock buffer_;
};

}  // namespace zok
