#include "api/stream_io.h"

#include <algorithm>

namespace zok {
inline namespace v1 {
namespace detail {
namespace {

[[noreturn]] void read_failed() {
  throw Error(ErrorCode::ReadFailed, "Can't read input stream");
}

[[noreturn]] void write_failed() {
  throw Error(ErrorCode::WriteFailed, "Can't write output stream");
}

void append_rest(std::istream& in, std::string& spool) {
  char block[64 * 1024];
  // A short last read sets failbit but still has a count, so the second test keeps the tail: 100
  // KiB arrives as 65536 bytes, then 36864, then 0 ends the loop.
  while (in.read(block, sizeof block) || in.gcount() > 0)
    spool.append(block, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets failbit too, so only badbit tells a real failure.
  if (in.bad()) read_failed();
}

}  // namespace

IstreamSource::IstreamSource(std::istream& in, std::istream::pos_type start, std::int64_t size)
    : in_(in),
      start_(start),
      size_(size),
      buffer_(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kBlock))) {}

bool IstreamSource::load(std::int64_t offset) {
  if (offset < 0 || offset >= size_) return false;
  const auto want = static_cast<std::streamsize>(
      std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), size_ - offset));
  // Clears what earlier use left behind: with failbit set, seekg would not move.
  in_.clear();
  in_.seekg(start_ + static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(buffer_.data()), want);
  // The length was measured before the start: a stream that now ends sooner has failed.
  if (in_.gcount() != want) read_failed();
  setWindow(buffer_.data(), buffer_.data() + want, offset, offset + want == size_);
  return true;
}

std::unique_ptr<core::ByteSource> istream_source(std::istream& in, std::string& spool) {
  // A stream that failed before the call (a file that did not open) holds no input: read
  // on, it would pass for an empty one.
  if (!in.good()) read_failed();
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in.tellg();
    if (end != std::istream::pos_type(-1) && end >= start) {
      return std::make_unique<IstreamSource>(in, start, static_cast<std::int64_t>(end - start));
    }
  }
  in.clear();
  append_rest(in, spool);
  return std::make_unique<core::MemorySource>(spool.data(), spool.size());
}

std::string read_all(std::istream& in) {
  // As for istream_source: a failed stream must not pass for an empty one.
  if (!in.good()) read_failed();
  std::string all;
  append_rest(in, all);
  return all;
}

void write_all(std::ostream& out, std::string_view bytes) {
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) write_failed();
}

void flush_stream(std::ostream& out) {
  if (!out.flush()) write_failed();
}

ReadFn piecewise_reader(std::istream& in) {
  if (!in.good()) read_failed();
  return [&in](char* buffer, std::size_t capacity) {
    if (!in.read(buffer, static_cast<std::streamsize>(capacity)) && in.bad()) read_failed();
    return static_cast<std::size_t>(in.gcount());
  };
}

std::string read_all(const ReadFn& read) {
  std::string all;
  std::size_t used = 0;
  for (;;) {
    // Doubling keeps at least 64 KiB on offer: after a first read of 10 bytes, 65526 are free, so
    // the buffer grows to 131072.
    if (all.size() - used < 64 * 1024) all.resize(std::max<std::size_t>(2 * all.size(), 64 * 1024));
    const std::size_t n = read(all.data() + used, all.size() - used);
    if (n == 0) break;
    // Capped so that used never passes all.size() and the subtraction can't wrap.
    used += std::min(n, all.size() - used);
  }
  all.resize(used);
  return all;
}

CallbackSink::CallbackSink(WriteFn write, std::function<void()> finish)
    : core::BlockSink(256 * 1024), write_(std::move(write)), finish_(std::move(finish)) {}

void CallbackSink::handOn(const std::uint8_t* data, std::size_t n) {
  write_(reinterpret_cast<const char*>(data), n);
}

void CallbackSink::flush() {
  // The buffered bytes go first, so that finish_ covers them too.
  handOnBlock();
  if (finish_) finish_();
}

CallbackSink ostream_sink(std::ostream& out) {
  // Both lambdas hold out by reference, so the stream must outlive the sink.
  return CallbackSink(
      [&out](const char* data, std::size_t size) {
        write_all(out, {data, size});
      },
      [&out] { flush_stream(out); });
}

}  // namespace detail
}  // namespace v1
}  // namespace zok
