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
    : context_(ZSTD_createCCtx()),
      input_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)),
      output_(std::make_unique_for_overwrite<std::uint8_t[]>(ZSTD_CStreamOutSize())),
      outputSize_(ZSTD_CStreamOutSize()) {
  if (context_ == nullptr) throw std::bad_alloc();
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level));
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, windowLog));
  setBuffer(input_.get(), input_.get(), input_.get() + inputSize_);
}

CompressedSizeSink::~CompressedSizeSink() {
  ZSTD_freeCCtx(context_);
}

void CompressedSizeSink::compress(bool endFrame) {
  ZSTD_inBuffer in{begin_, static_cast<std::size_t>(next_ - begin_), 0};
  handedOn_ += static_cast<std::int64_t>(in.size);
  const ZSTD_EndDirective mode = endFrame ? ZSTD_e_end : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer out{output_.get(), outputSize_, 0};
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
  if (n > inputSize_) {
    // The buffer was just handed to zstd, so nothing in it needs to be kept.
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    inputSize_ = n;
    setBuffer(input_.get(), input_.get(), input_.get() + inputSize_);
  }
}

void CompressedSizeSink::restart() {
  check(ZSTD_CCtx_reset(context_, ZSTD_reset_session_only));
  compressed_ = 0;
  handedOn_ = 0;
  next_ = begin_;
}

void CompressedSizeSink::flush() {
  compress(true);
}

}  // namespace zok::core
