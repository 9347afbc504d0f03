// The one door for restored text: holds each space until the next byte is known so the
// EOL stream can say whether it was a line end, and undoes the sentence-start case swap.
#include "decoder/decoder_state.h"

namespace zok {

// The held space was a line end: the decision said so. CR and LF are never reserved and
// neither change nor end the case-swap state.
void Decoder::writeLineEnd() {
  if (EOLType == kEolUnknown) EOLType = coder.decodeHalf() == 0 ? kEolCrLf : kEolLf;
  if (EOLType == kEolCrLf) *out++ = '\r';
  lastEOL = fftell();
  *out++ = '\n';
  lastChar = '\n';
}

}  // namespace zok
