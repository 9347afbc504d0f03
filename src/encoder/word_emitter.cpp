// Writes one scanned word into the body: flag byte, pending space, codeword or letters.
#include "dictionary/code_numbering.h"
#include "dictionary/word_lookup.h"
#include "encoder/encoder_state.h"

namespace zok {

void Encoder::writeLiteralLetters(const std::uint8_t* letters, int len) {
  body.putBlock(letters, static_cast<std::uint32_t>(len));
}

// A word of len >= 1 letters.
void Encoder::emitWord(std::uint8_t* word, int len, EWordType type) {
  // The buffer must have room for len + 1 bytes.
  word[len] = 0;
  int flag = 0;
  if (type == FIRSTUPPER) {
    flag = CHAR_FIRSTUPPER;
    // Lowered in place, 'T' (84) to 't' (116), so the observer, the lookup and the literal letters
    // see lower case; the flag keeps the case.
    word[0] += 32;
  } else if (type == UPPERWORD) {
    flag = CHAR_UPPERWORD;
    for (int i = 0; i < len; ++i) word[i] += 32;
  }

  if (observer != nullptr) observer->word(word, len);
  t_code code;
  const int n = lookup != nullptr ? lookup->check_string(word, code, len, options.tryShorter) : 0;

  if (n > 0) {
    if (flag != 0) body.put(flag);
    if (spaceBefore == 1) {
      spaceBefore = 0;  // implied by the codeword
    } else {
      // With no space pending, the one a codeword implies must be cancelled.
      body.put(CHAR_NOSPACE);
    }
    body.put(code.bytes[0]);
    // A byte below kFirstPrefixByte ends the code; otherwise another follows, up to three.
    if (code.bytes[0] >= kFirstPrefixByte) {
      body.put(code.bytes[1]);
      if (code.bytes[1] >= kFirstPrefixByte) body.put(code.bytes[2]);
    }
    if (n < len) writeLiteralLetters(word + n, len - n);
    return;
  }
  // Plain letters imply no space, so a pending one is written out, ahead of the flag.
  if (spaceBefore == 1) {
    body.put(' ');
    spaceBefore = 0;
  }
  if (flag != 0) body.put(flag);
  writeLiteralLetters(word, len);
}

}  // namespace zok
