// The one door for restored text: holds each space until the next byte is known so the
// EOL stream can say whether it was a line end, and undoes the sentence-start case swap.
#include "decoder/decoder_state.h"

namespace zok {

void Decoder::hook_putc(int ch) {
  if (!useEOLcoding) {
    plainOutput(ch);
    return;
  }
  if (bufferedChar < 0) {
    if (ch == ' ') {
      bufferedChar = ' ';
      return;
    }
    plainOutput(ch);
    return;
  }
  releaseHeldSpace(ch);
  if (ch == ' ') {
    bufferedChar = ' ';
    return;
  }
  bufferedChar = -1;
  plainOutput(ch);
}

// The byte that follows a held space is the context of its decision.
void Decoder::releaseHeldSpace(int next) {
  if (initOrder) {
    initOrder = false;
    model.InitOrder1();
  }
  const std::int64_t L = fftell - lastEOL;
  int held = ' ';
  if (model.decode(coder, EolModel::eolContext(L, lastChar, next)) == 1) {
    if (EOLType == kEolUnknown) EOLType = coder.decodeHalf() == 0 ? kEolCrLf : kEolLf;
    if (EOLType == kEolCrLf) {
      lastChar = '\r';
      emit('\r');
    }
    lastEOL = fftell;
    held = '\n';
  }
  // Space and LF neither change nor end the case-swap state.
  emit(held);
  lastChar = held;
}

// The bytes after a letter that has been through hook_putc, up to the first that is not
// a letter, each shifted down by `shift` (0 or 32). Such a letter cleared the case swap
// and any held space, a letter keeps both so and is never reserved: the bookkeeping of
// hook_putc is done once for the run. Returns how many bytes were written.
std::size_t Decoder::emitLetterRun(const unsigned char* bytes, std::size_t n, int shift) {
  if (bufferedChar >= 0 || caseSwap.swapCase) return 0;
  // A local stream pointer: each byte write may alias the members, which would be
  // reloaded after every byte.
  std::FILE* const out = output;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const int b = (bytes[i] - shift) & 0xFF;
    if (!is_ascii_letter(b)) break;
    write_byte(out, b);
  }
  if (i > 0) {
    fftell += static_cast<std::int64_t>(i);
    symbolNoBin += static_cast<std::int64_t>(i);
    lastChar = (bytes[i - 1] - shift) & 0xFF;
  }
  return i;
}

void Decoder::plainOutput(int ch) {
  if (ch == '\n') lastEOL = fftell;
  lastChar = ch;
  if (ch < 0) return;
  emit(caseSwap.apply(ch));
}

}  // namespace zok
