// Input handed to a read callback a few bytes at a time, so that reads end anywhere, as they
// do on a pipe: the reader of every test that reads through callbacks.
#pragma once

#include <zok/zok.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace zok::test {

class InputInPieces {
 public:
  // Each read gives at most the next of sizes, in turn.
  InputInPieces(std::string_view bytes, std::vector<std::size_t> sizes)
      : bytes_(bytes), sizes_(std::move(sizes)) {}
  explicit InputInPieces(std::string_view bytes) : InputInPieces(bytes, {bytes.size()}) {}

  std::size_t read(char* buffer, std::size_t capacity) {
    const std::size_t most = sizes_[reads_++ % sizes_.size()];
    const std::size_t n = std::min({capacity, bytes_.size() - at_, most});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    handed_ += n;
    return n;
  }
  // Moves on by up to n bytes without handing them out; returns how many.
  std::uint64_t skip(std::uint64_t n) {
    const std::uint64_t moved = std::min<std::uint64_t>(n, bytes_.size() - at_);
    at_ += static_cast<std::size_t>(moved);
    return moved;
  }
  std::size_t position() const { return at_; }
  // The bytes handed out by reads, not those skipped.
  std::uint64_t handed() const { return handed_; }
  // A read callback over this object, which must outlive it.
  ReadFn reader() {
    return [this](char* buffer, std::size_t capacity) { return read(buffer, capacity); };
  }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> sizes_;
  std::size_t reads_ = 0;
  std::size_t at_ = 0;
  std::uint64_t handed_ = 0;
};

// A read callback of its own over bytes, which must outlive it.
inline ReadFn reader_in_pieces(std::string_view bytes, std::vector<std::size_t> sizes) {
  return [pieces = InputInPieces(bytes, std::move(sizes))](
             char* buffer, std::size_t capacity) mutable { return pieces.read(buffer, capacity); };
}

}  // namespace zok::test
