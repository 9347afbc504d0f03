// Sources and sinks over the caller's streams and callbacks, for the stream forms of the
// public transforms.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/whole_streams.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"

namespace zok {
inline namespace v1 {
namespace detail {

// An istream that can seek, read in blocks at explicit offsets from the position it had
// when the source was made to its end.
class IstreamSource final : public core::ByteSource {
 public:
  IstreamSource(std::istream& in, std::istream::pos_type start, std::int64_t size);
  std::int64_t size() override { return size_; }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  bool load(std::int64_t offset) override;
  std::istream& in_;
  std::istream::pos_type start_;
  std::int64_t size_;
  core::RawBlock buffer_;  // a block, or the whole of a smaller input; never cleared
};

// The transforms' input from an istream: read in place when it can seek, otherwise read
// whole into spool first.
std::unique_ptr<core::ByteSource> istream_source(std::istream& in, std::string& spool);

// Hands the output on in blocks to write; finish, when given, runs after the last block
// of each flush (the ostream's own flush).
class CallbackSink final : public core::BlockSink {
 public:
  explicit CallbackSink(WriteFn write, std::function<void()> finish = {});
  void flush() override;

 private:
  void handOn(const std::uint8_t* data, std::size_t n) override;
  WriteFn write_;
  std::function<void()> finish_;
};

// A sink that writes to an ostream and reports its failure as WriteFailed.
CallbackSink ostream_sink(std::ostream& out);

}  // namespace detail
}  // namespace v1
}  // namespace zok
