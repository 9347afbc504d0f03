// The input of a restore read in pieces, into a buffer kept from one input to the next, and
// a zstd frame decompressed from it as it comes: what the readers of every layout share.
#pragma once

#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/member_decoder.h"

namespace zok::archiving {

// The input as read, and where the reader stands in it.
class InputWindow {
 public:
  InputWindow(const Reader& read, MemberBytes& buffer) : read_(read), buffer_(buffer) {
    buffer_.resize(0);
  }

  // The next n bytes, or fewer where the input ends first.
  std::string_view peek(std::size_t n) {
    while (held() < n && !ended_) more(n - held());
    return buffer_.view().substr(at_, std::min(n, held()));
  }
  // Whatever is at hand, read first when nothing is; empty at the input's end.
  std::string_view some() {
    if (held() == 0 && !ended_) more(1);
    return buffer_.view().substr(at_);
  }
  void skip(std::size_t n) {
    at_ += n;
    consumed_ += n;
  }
  std::uint64_t consumed() const { return consumed_; }

 private:
  static constexpr std::size_t kReadSize = std::size_t{1} << 17;
  std::size_t held() const { return buffer_.size() - at_; }
  void more(std::size_t wanted) {
    const std::size_t held = this->held();
    std::memmove(buffer_.data(), buffer_.data() + at_, held);
    buffer_.resize(held);
    at_ = 0;
    char* const end = buffer_.room(std::max(wanted, kReadSize));
    const std::size_t n = read_(end, buffer_.capacity() - held);
    buffer_.resize(held + n);
    if (n == 0) ended_ = true;
  }

  const Reader& read_;
  MemberBytes& buffer_;
  std::size_t at_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
};

// Decompresses one zstd frame (or skips a skippable one) from the input into the room that
// room() gives (never empty), telling took() how many bytes it wrote there; the compressed
// bytes go to consumed as they are used. Returns at the frame's end; throws Refusal when
// the frame is damaged or the input ends inside it.
template <class Room, class Took, class Consumed>
void decompress_frame(InputWindow& in, ZSTD_DCtx* context, Room&& room, Took&& took,
                      Consumed&& consumed) {
  for (;;) {
    const std::string_view bytes = in.some();
    if (bytes.empty())
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    ZSTD_inBuffer source{bytes.data(), bytes.size(), 0};
    std::size_t left = 0;
    // A full room may leave decompressed bytes inside zstd: it is asked again until it
    // has room to spare or needs more input.
    do {
      const std::span<char> into = room();
      ZSTD_outBuffer sink{into.data(), into.size(), 0};
      left = ZSTD_decompressStream(context, &sink, &source);
      if (ZSTD_isError(left))
        throw Refusal(std::string("damaged archive (zstd: ") + ZSTD_getErrorName(left) + ")",
                      ErrorCode::DamagedArchive);
      took(sink.pos);
      if (left != 0 && source.pos == source.size && sink.pos < sink.size) break;
    } while (left != 0);
    consumed(bytes.substr(0, source.pos));
    in.skip(source.pos);
    if (left == 0) return;
  }
}

}  // namespace zok::archiving
