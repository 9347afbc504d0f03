#include "auto/compressed_size_sink.h"

#include <zstd.h>

#include <new>
#include <string>

#include "common/error.h"

namespace zok::core {

namespace {
void check(std::size_t code) {
  if (ZSTD_isError(code)) {
    throw Error(ErrorKind::Other, std::string("zstd: ") + ZSTD_getErrorName(code));
  }
}
}  // namespace

CompressedSizeSink::CompressedSizeSink(int level, int windowLog)
    : context_(ZSTD_createCCtx()), input_(kBlock), output_(ZSTD_CStreamOutSize()) {
  if (context_ == nullptr) throw std::bad_alloc();
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level));
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, windowLog));
  setBuffer(input_.data(), input_.data(), input_.data() + input_.size());
}

CompressedSizeSink::~CompressedSizeSink() {
  ZSTD_freeCCtx(context_);
}

void CompressedSizeSink::compress(bool endFrame) {
  ZSTD_inBuffer in{begin_, static_cast<std::size_t>(next_ - begin_), 0};
  handedOn_ += static_cast<std::int64_t>(in.size);
  const ZSTD_EndDirective mode = endFrame ? ZSTD_e_end : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer out{output_.data(), output_.size(), 0};
    const std::size_t left = ZSTD_compressStream2(context_, &out, &in, mode);
    check(left);
    compressed_ += static_cast<std::int64_t>(out.pos);
    // Done when zstd has taken all the input and, at a frame's end, has nothing left.
    if (in.pos == in.size && (!endFrame || left == 0)) break;
  }
  next_ = begin_;
}

void CompressedSizeSink::makeRoom(std::size_t n) {
  compress(false);
  if (n > input_.size()) {
    input_.resize(n);
    setBuffer(input_.data(), input_.data(), input_.data() + input_.size());
  }
}

void CompressedSizeSink::flush() {
  compress(true);
}

}  // namespace zok::core
