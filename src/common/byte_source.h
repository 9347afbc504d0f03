// Input of a transform: a seekable source of bytes read through a window of memory, so
// that the scanners take bytes from memory instead of calling into stdio for each one.
// Sources are files (read in large blocks) or memory (read in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zok::core {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Length of the whole source in bytes.
  virtual std::int64_t size() = 0;
  // For readers on other threads: every byte of the source in memory, or the descriptor
  // it reads with pread-safe offsets; nullptr and -1 when it offers neither.
  virtual const std::uint8_t* wholeInMemory() const { return nullptr; }
  virtual int descriptor() const { return -1; }
  // For a run whose reading other threads do: the bytes before `offset` are done. A file's
  // descriptor is moved there, for whoever watches it to tell how far the run has come.
  virtual void reportProgress(std::int64_t /*offset*/) {}

  // The next byte, or -1 at the end.
  int get() { return next_ != end_ ? *next_++ : refill(); }
  // Reads exactly n bytes; false when the source ends first.
  bool read(void* data, std::size_t n);
  void seek(std::int64_t offset);
  std::int64_t position() const { return windowStart_ + (next_ - begin_); }

  // The bytes ahead of the position that are in memory now, for loops that scan a block
  // at a time; skip() moves past those used. available() is 0 only before a refill.
  const std::uint8_t* data() const { return next_; }
  std::size_t available() const { return static_cast<std::size_t>(end_ - next_); }
  void skip(std::size_t n) { next_ += n; }
  // Brings the bytes after the position into memory; false at the end of the source.
  bool fill() { return next_ != end_ || load(position()); }
  // Brings at least n bytes after the position into memory, fewer only when the source
  // ends within them, so that a scanner can see a whole token before it starts on it.
  // n must not exceed the window a source holds (256 KiB for files). A window that
  // already reaches the end of the source is not loaded again for the bytes left in it:
  // near the end a scanner asks for more on every byte.
  void ensure(std::size_t n) {
    if (available() < n && (!windowAtEnd_ || available() == 0)) load(position());
  }

 protected:
  ByteSource() = default;
  // Makes the bytes from `offset` on available through setWindow, as many as the window
  // holds, fewer only at the end of the source; false when offset is at or past the end.
  // Read failures throw.
  virtual bool load(std::int64_t offset) = 0;
  // atEnd: the window holds every byte up to the end of the source.
  void setWindow(const std::uint8_t* begin, const std::uint8_t* end, std::int64_t start,
                 bool atEnd = false) {
    begin_ = next_ = begin;
    end_ = end;
    windowStart_ = start;
    windowAtEnd_ = atEnd;
  }

 private:
  int refill() { return load(position()) ? *next_++ : -1; }

  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::int64_t windowStart_ = 0;
  bool windowAtEnd_ = false;
};

// Bytes already in memory, read in place.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size);
  std::int64_t size() override { return static_cast<std::int64_t>(size_); }
  const std::uint8_t* wholeInMemory() const override { return data_; }

 private:
  bool load(std::int64_t offset) override;
  const std::uint8_t* data_;
  std::size_t size_;
};

// A seekable file descriptor (regular file or block device), read in blocks. The
// descriptor's position follows the reads, so that another thread can tell how far a run
// has come. The caller keeps fd open. Once size() has been asked, the source ends there,
// as it does for readers on other threads: a file that grows meanwhile is read up to that
// size, and one that ends before it is a read failure.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd);
  std::int64_t size() override;
  int descriptor() const override { return fd_; }
  void reportProgress(std::int64_t offset) override;

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  bool load(std::int64_t offset) override;
  int fd_;
  std::int64_t size_ = -1;      // as size() first found it, -1 before
  std::int64_t fdOffset_ = -1;  // where the descriptor stands, -1 when unknown
  // Not initialised: a small file touches the first pages of the block only.
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace zok::core
