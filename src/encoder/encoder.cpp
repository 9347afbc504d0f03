#include "encoder/encoder.h"

#include "common/byte_io.h"
#include "common/container_format.h"
#include "common/letters.h"
#include "common/raw_stretch.h"
#include "encoder/encoder_state.h"

namespace zok {

EncodeResult encode(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
                    const Reporter& reporter, WordObserver* observer) {
  write_header(output, options);
  Encoder encoder(input, output, options, lookup, reporter, observer);
  return encoder.run();
}

Encoder::Encoder(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
                 const Reporter& reporter, WordObserver* observer)
    : input(input),
      options(options),
      tables(byte_tables(options.useDictionary)),
      lookup(options.useDictionary ? lookup : nullptr),
      reporter(reporter),
      observer(options.useDictionary ? observer : nullptr),
      // encode() has written the header.
      body(output, kHeaderSize, header_word(options)) {}

// Reads one byte through the case swap and counts it; every byte is read this way, so
// fftell matches what the decoder sees when it writes the byte. The stretch counters are
// derived from fftell and reservedRead (see symbolBin).
inline int Encoder::readByte() {
  return acceptByte(input.get());
}

inline int Encoder::acceptByte(int b) {
  ++fftell;
  if (b < 0) [[unlikely]]
    return EOF;
  return caseSwap.apply(b);
}

// Appends the lower-case letters that follow a letter directly, the bulk of any text,
// with the per-byte bookkeeping done once for the run: a letter has just ended any
// sentence start, so these letters pass the case swap unchanged and none is reserved.
// Stops one short of the length cut, which the main loop handles. Returns the next byte.
inline int Encoder::appendLowerRun(std::uint8_t* wordBuf, int& wordLen) {
  int len = wordLen;
  int b = input.get();
  while (b >= 'a' && b <= 'z' && len < kMaxWordLen - 1) {
    wordBuf[len++] = static_cast<std::uint8_t>(b);
    b = input.get();
  }
  const int appended = len - wordLen;
  if (appended > 0) {
    fftell += appended;
    prevChar = wordBuf[len - 1];
    wordLen = len;
  }
  return acceptByte(b);
}

// A space with the model ready, the candidate of nearly every decision: outcome 0, coded
// inline here. Line ends and the first candidate after a reset take handleEolCandidate.
inline void Encoder::codeSpace() {
  model.encode(coder, EolModel::eolContext(fftell - lastEOL, prevChar, nextChar), 0);
  spaceBefore = 1;
  prevChar = ' ';
  c = nextChar;
}

inline void Encoder::handleOther(int ch) {
  nextChar = readByte();
  if (!options.useEOLcoding) {
    if (ch == ' ') {
      spaceBefore = 1;
    } else {
      body.put(ch);
    }
  } else if (ch == ' ' && !initOrder) [[likely]] {
    codeSpace();
    return;
  } else if (ch == ' ' || ch == '\n' || (ch == '\r' && nextChar == '\n')) {
    handleEolCandidate(ch);
    return;
  } else {
    body.put(ch);
  }
  prevChar = ch;
  c = nextChar;
}

EncodeResult Encoder::run() {
  inputSize = input.size();
  input.seek(0);
  reporter.info("Encoding file (%lld bytes)\n", static_cast<long long>(inputSize));
  coder.startEncoding();
  c = readByte();
  initOrder = true;
  fftell = 0;
  lastEOL = 0;
  prevChar = 0;
  scan();
  finish();
  EncodeResult result;
  result.inputSize = inputSize;
  result.outputSize = body.written();
  result.eolStreamSize = eolCount >= 1 ? coder.size() : 0;
  return result;
}

void Encoder::scan() {
  std::uint8_t wordBuf[kMaxWordLen + 1];
  int wordLen = 0;
  EWordType wordType = LOWERWORD;

  while (c != EOF) {
    if (rawCount > 0) {
      reservedRead += tables.reservedSet[c];
      if (raw_stretch_ends(rawCount, c)) initOrder = true;
      body.put(c);
      c = readByte();
      continue;
    }
    if (tables.reservedSet[c] != 0) {
      ++reservedRead;
      encodeWord(wordBuf, wordLen, wordType);
      wordLen = 0;
      upperPieceCut = false;
      handleReserved(c);
      continue;
    }
    if (is_lower(c)) {
      if (wordLen == 0) {
        // A lower-case letter right after an all-upper-case piece that was cut for
        // length must end the upper case, as between ABC and def.
        if (upperPieceCut) body.put(CHAR_UPPEREND);
        wordType = LOWERWORD;
      } else if (wordType == UPPERWORD) {
        encodeWord(wordBuf, wordLen, UPPERWORD);
        body.put(CHAR_UPPEREND);
        wordLen = 0;
        continue;  // the letter starts a new word
      }
    } else if (is_upper(c)) {
      if (wordLen == 0) {
        wordType = FIRSTUPPER;
      } else if (wordType == FIRSTUPPER && wordLen == 1) {
        wordType = UPPERWORD;
      } else if (wordType != UPPERWORD) {
        encodeWord(wordBuf, wordLen, wordType);
        wordLen = 0;
        continue;  // the letter starts a new word
      }
    } else {
      encodeWord(wordBuf, wordLen, wordType);
      wordLen = 0;
      upperPieceCut = false;
      handleOther(c);
      continue;
    }
    // Append the letter.
    upperPieceCut = false;
    wordBuf[wordLen++] = static_cast<std::uint8_t>(c);
    if (wordLen == kMaxWordLen) {
      encodeWord(wordBuf, wordLen, wordType);
      upperPieceCut = wordType == UPPERWORD;
      wordLen = 0;
    }
    prevChar = c;
    // The fast path only extends a word in progress: after a cut (wordLen 0) the next
    // letter must start a piece with its own class.
    c = (wordType == UPPERWORD || wordLen == 0) ? readByte() : appendLowerRun(wordBuf, wordLen);
  }

  // Here the end of input has been read too: fftell equals the number of bytes.
  reporter.info("bin=%lld nobin=%lld\n", static_cast<long long>(symbolBin()),
                static_cast<long long>(fftell - reservedRead));
  encodeWord(wordBuf, wordLen, wordType);
}

void Encoder::handleReserved(int ch) {
  body.put(CHAR_ESCAPE);
  body.put(ch);
  startStretchIfBinary(ch);
  prevChar = ch;
  c = readByte();
}

// An escaped binary byte opens a raw stretch while escaped-kind bytes are not outnumbered.
void Encoder::startStretchIfBinary(int ch) {
  if (opens_raw_stretch(symbolBin(), symbolNoBin(), ch)) {
    rawCount = kRawRun;
    reporter.info("switch c=%s (%d)\n", shown_byte(ch).text, ch);
  }
}

void Encoder::codeDecision(int bit, std::int64_t L, bool crlf) {
  model.encode(coder, EolModel::eolContext(L, prevChar, nextChar), bit);
  if (bit == 1 && EOLType == kEolUnknown) {
    // The line-end type of the file, coded once at its first line end.
    coder.encodeHalf(crlf ? 0 : 1);
    EOLType = crlf ? kEolCrLf : kEolLf;
  }
}

void Encoder::handleEolCandidate(int ch) {
  if (initOrder) {
    initOrder = false;
    model.InitOrder1();
  }
  if (ch == '\r') {
    if (EOLType == kEolLf) {
      // Under LF line ends the CR stays in the body; its LF is the next candidate.
      body.put('\r');
      prevChar = '\r';
      c = nextChar;
      return;
    }
    // CR LF as one candidate: take the LF and read one more byte.
    nextChar = readByte();
    ++lastEOL;
    codeDecision(1, fftell - lastEOL, true);
    ++eolCount;
    lastEOL = fftell;
    spaceBefore = 1;
    prevChar = '\n';
    c = nextChar;
    return;
  }
  if (ch == '\n' && EOLType == kEolCrLf) {
    // Under CR LF line ends a bare LF stays in the body, and still starts a new line.
    body.put('\n');
    ++eolCount;
    lastEOL = fftell;
    prevChar = '\n';
    c = nextChar;
    return;
  }
  const int bit = ch == '\n' ? 1 : 0;
  codeDecision(bit, fftell - lastEOL, false);
  spaceBefore = 1;
  if (bit == 1) {
    ++eolCount;
    lastEOL = fftell;
  }
  prevChar = ch;
  c = nextChar;
}

void Encoder::finish() {
  if (eolCount >= 1) {
    coder.finishEncoding();
    body.putBlock(coder.data(), coder.size());
    body.putU32le(~coder.size());
    body.flush();
    reporter.info("Encoding finished (%lld->%lld bytes), EOL stream=%u bytes\n",
                  static_cast<long long>(inputSize), static_cast<long long>(body.written()),
                  coder.size());
    return;
  }
  // The figure printed leaves out a guard trailer.
  const std::int64_t bodyWritten = body.written();
  // Without an EOL stream the file ends with the body; when its last four bytes would pass
  // for a trailer, a guard trailer (stream length 0) says there is none.
  const bool bodyEndsIn255 = body.written() > kHeaderSize && body.lastByte() == 255;
  if (bodyEndsIn255 || looks_like_trailer(body.lastFour(), body.written())) {
    body.putU32le(0xFFFFFFFFu);
  }
  body.flush();
  reporter.info("Encoding finished (%lld->%lld bytes)\n", static_cast<long long>(inputSize),
                static_cast<long long>(bodyWritten));
}

}  // namespace zok
