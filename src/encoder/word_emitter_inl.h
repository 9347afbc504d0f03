// Implementation of encoder.cpp, included by it alone: writes one scanned word into the
// body (flag byte, pending space, codeword or letters), inline in the scanner, which calls
// it for every word.
#pragma once

#include <cstring>

#include "dictionary/code_numbering.h"
#include "encoder/byte_runs.h"
#include "encoder/encoder_inl.h"

namespace zok::core {

// The letters are in their case as read, followed by kWordSlack readable bytes. A found
// word is written flag, no-space mark unless a space is pending, codeword, then the rest
// of its letters after a dictionary beginning; a word not found is written space if one
// is pending, flag, letters.
inline std::uint8_t* Encoder::writeWord(std::uint8_t* out, const std::uint8_t* letters, int len,
                                        EWordType type, int& pendingSpace) {
  static constexpr std::uint8_t kFlagOf[3] = {0, CHAR_FIRSTUPPER, CHAR_UPPERWORD};
  const int flag = kFlagOf[type];
  if (observer != nullptr) [[unlikely]]
    reportWord(letters, len);
  WordLookup::Found found;
  if (lookup != nullptr) {
    found = lookup->find_letters(letters, len);
    if (!options.tryShorter && found.length != len) found.length = 0;
  }
  const int spaced = pendingSpace;
  pendingSpace = 0;
  if (found.length > 0) {
    if (flag != 0) *out++ = static_cast<std::uint8_t>(flag);
    if (spaced == 0) *out++ = CHAR_NOSPACE;  // a pending space is implied
    // One four-byte store for the one to three codeword bytes; what follows overwrites
    // the rest.
    std::memcpy(out, &found.code, sizeof found.code);
    out += found.codeLength;
    return copy_words<true>(out, letters + found.length, len - found.length);
  }
  if (spaced == 1) *out++ = ' ';
  if (flag != 0) *out++ = static_cast<std::uint8_t>(flag);
  return copy_words<true>(out, letters, len);
}

inline void Encoder::encodeWord(const std::uint8_t* letters, int len, EWordType type) {
  body.writeToken(
      [&](std::uint8_t* out) { return writeWord(out, letters, len, type, spaceBefore); });
}

}  // namespace zok::core
