// The one door for restored text: holds each space until the next byte is known so the
// EOL stream can say whether it was a line end, and undoes the sentence-start case swap.
#include "decoder/decoder_state.h"

namespace zok {

// The held space was a line end: the decision said so.
void Decoder::writeLineEnd() {
  if (EOLType == kEolUnknown) EOLType = coder.decodeHalf() == 0 ? kEolCrLf : kEolLf;
  if (EOLType == kEolCrLf) {
    lastChar = '\r';
    emit('\r');
  }
  lastEOL = fftell;
  // LF neither changes nor ends the case-swap state.
  emit('\n');
  lastChar = '\n';
}

// The bytes after a letter that has been through hook_putc, up to the first that is not
// a letter, each shifted down by `shift` (0 or 32). Such a letter cleared the case swap
// and any held space, a letter keeps both so and is never reserved: the bookkeeping of
// hook_putc is done once for the run. Returns how many bytes were written.
std::size_t Decoder::emitLetterRun(const unsigned char* bytes, std::size_t n, int shift) {
  if (bufferedChar >= 0 || caseSwap.swapCase) return 0;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const int b = (bytes[i] - shift) & 0xFF;
    if (!is_ascii_letter(b)) break;
    output.put(b);
  }
  if (i > 0) {
    fftell += static_cast<std::int64_t>(i);
    symbolNoBin += static_cast<std::int64_t>(i);
    lastChar = (bytes[i - 1] - shift) & 0xFF;
  }
  return i;
}

}  // namespace zok
