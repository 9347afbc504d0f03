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

void Decoder::plainOutput(int ch) {
  if (ch == '\n') lastEOL = fftell;
  lastChar = ch;
  if (ch < 0) return;
  emit(caseSwap.apply(ch));
}

}  // namespace zok
