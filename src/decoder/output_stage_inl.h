// Implementation of decoder.cpp, included by it alone: the output stage, the one door for
// restored text. It holds each space until the next byte is known, so that the EOL stream
// can say whether it was a line end, and undoes the sentence-start case swap. Inline in
// the token loop: it runs for most bytes of a text, and a space that stays a space, the
// usual outcome, costs a decision and a byte write.
#pragma once

#include "decoder/decoder_inl.h"

namespace zok::core {

void Decoder::hook_putc(TokenState& s, int ch) {
  if (s.useEOLcoding) {
    if (s.bufferedChar >= 0) {
      releaseHeldSpace(s, ch);
      if (ch == ' ') return;  // it is held in turn
      s.bufferedChar = -1;
    } else if (ch == ' ') {
      s.bufferedChar = ' ';
      return;
    }
  }
  plainOutput(s, ch);
}

void Decoder::plainOutput(TokenState& s, int ch) {
  if (ch == '\n') {
    s.lastEOL = s.fftell();
    if (events_ != nullptr) [[unlikely]]
      logLineFeed(s);
  }
  s.lastChar = ch;
  if (ch < 0) return;
  emit(s, s.caseSwap.apply(ch));
}

// The byte that follows a held space is the context of its decision.
void Decoder::releaseHeldSpace(TokenState& s, int next) {
  if (s.beforeDecision != 0) [[unlikely]] {
    if ((s.beforeDecision & TokenState::kLogSpace) != 0) {
      logSpace(s, next);
      return;
    }
    s.beforeDecision = 0;
    model.InitOrder1();
  }
  const int k = EolModel::eolContextOfLine(static_cast<std::uint64_t>(s.fftell() - s.lastEOL),
                                           s.lastChar, next);
  if (model.decode(s.coder, k) == 1) [[unlikely]] {
    writeLineEnd(s);
    return;
  }
  // A space is never reserved and neither changes nor ends the case-swap state.
  static_assert(passes_case_swap(' ') && text_bytes_never_reserved());
  *s.out++ = ' ';
  s.lastChar = ' ';
}

// A worker's segment: the held space is written as a space, and the writer decides it from
// the event (the previous character, as the context takes it, and the next).
void Decoder::logSpace(TokenState& s, int next) {
  using namespace segment_event;
  const auto& terms = detail::kEolContextTerms;
  const std::uint32_t prev =
      s.lastChar == kUnknownChar ? kUnknownPrev : terms.prev[s.lastChar & 0xFF];
  std::uint32_t event =
      static_cast<std::uint32_t>(s.fftell() << kOffsetShift) | (prev + terms.next[next + 1]);
  if ((s.beforeDecision & TokenState::kResetModel) != 0) {
    s.beforeDecision = TokenState::kLogSpace;
    event |= kReset;
  }
  *events_++ = event;
  *s.out++ = ' ';
  s.lastChar = ' ';
}

// The held space was a line end. CR and LF are never reserved and neither change nor end
// the case-swap state.
void Decoder::writeLineEnd(TokenState& s) {
  static_assert(passes_case_swap('\r') && passes_case_swap('\n') && text_bytes_never_reserved());
  if (crBeforeLineFeed(s.EOLType, s.coder)) *s.out++ = '\r';
  s.lastEOL = s.fftell();
  *s.out++ = '\n';
  s.lastChar = '\n';
}

}  // namespace zok::core
