// Writes one scanned word into the body: flag byte, pending space, codeword or letters.
// Inline in the scanner, which calls it for every word. Internal to the encoder.
#pragma once

#include <cstring>

#include "dictionary/code_numbering.h"
#include "encoder/byte_runs.h"
#include "encoder/encoder_state.h"

namespace zok {

// The letters are in their case as read, followed by kWordSlack readable bytes. A found
// word is written flag, no-space mark unless a space is pending, codeword, then the rest
// of its letters after a dictionary beginning; a word not found is written space if one
// is pending, flag, letters.
inline void Encoder::encodeWord(const std::uint8_t* letters, int len, EWordType type) {
  const int flag = type == FIRSTUPPER ? CHAR_FIRSTUPPER : type == UPPERWORD ? CHAR_UPPERWORD : 0;
  if (observer != nullptr) [[unlikely]] {
    std::uint8_t lower[kMaxWordLen + 8];
    copy_words<true>(lower, letters, len);
    observer->word(lower, len);
  }
  WordLookup::Found found;
  if (lookup != nullptr) {
    found = lookup->find_letters(letters, len);
    if (!options.tryShorter && found.length != len) found.length = 0;
  }
  std::uint8_t* out = body.beginToken();
  if (found.length > 0) {
    if (flag != 0) *out++ = static_cast<std::uint8_t>(flag);
    if (spaceBefore == 1) {
      spaceBefore = 0;  // implied by the codeword
    } else {
      *out++ = CHAR_NOSPACE;
    }
    // One four-byte store for the one to three codeword bytes; what follows overwrites
    // the rest.
    std::memcpy(out, &found.code, sizeof found.code);
    out += found.codeLength;
    out = copy_words<true>(out, letters + found.length, len - found.length);
  } else {
    if (spaceBefore == 1) {
      *out++ = ' ';
      spaceBefore = 0;
    }
    if (flag != 0) *out++ = static_cast<std::uint8_t>(flag);
    out = copy_words<true>(out, letters, len);
  }
  body.endToken(out);
}

}  // namespace zok
