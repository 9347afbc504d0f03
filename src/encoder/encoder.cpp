#include "encoder/encoder.h"

#include <algorithm>
#include <cstring>

#include "common/letters.h"
#include "common/raw_stretch.h"
#include "container/container.h"
#include "encoder/byte_runs.h"
#include "encoder/encoder_inl.h"
#include "encoder/parallel_encoder.h"
#include "encoder/word_emitter_inl.h"

namespace zok::core {

EncodeResult encode(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
                    const Reporter& reporter, WordObserver* observer) {
  write_header(output, options);
  if (options.threads > 1 && observer == nullptr) {
    if (const std::optional<EncodeResult> result =
            encode_in_parallel(input, output, options, lookup, reporter)) {
      return *result;
    }
  }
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
      copiesPlainRuns(!options.useDictionary && !options.useEOLcoding),
      // encode() has written the header.
      body(output, kHeaderSize, header_word(options)) {
  for (int b = 0; b < 256; ++b) {
    byteClass[b] = tables.reservedSet[b] != 0 ? kReserved : is_ascii_letter(b) ? kLetter : kOther;
  }
}

void Encoder::keepInView() {
  input.skip(static_cast<std::size_t>(p - input.data()));
  input.ensure(kLookahead);
  windowStart = p = input.data();
  windowOffset = input.position();
  end = p + std::min<std::int64_t>(static_cast<std::int64_t>(input.available()),
                                   viewEnd - windowOffset);
}

EncodeResult Encoder::run() {
  beginRun();
  input.seek(0);
  p = input.data();
  keepInView();
  scan();
  return endRun();
}

void Encoder::beginRun() {
  inputSize = input.size();
  reporter.info("Encoding file (%lld bytes)\n", static_cast<long long>(inputSize));
  coder.startEncoding();
  initOrder = true;
  chooseByteKinds();
}

// A segment sees kLookahead - 1 bytes past its end: the scan loop looks again at the
// window on the first byte with fewer than kLookahead in view, which is the segment's end.
void Encoder::scanRange(std::int64_t from, std::int64_t stop) {
  stopOffset = stop;
  viewEnd = stop + static_cast<std::int64_t>(kLookahead) - 1;
  input.seek(from);
  p = input.data();
  keepInView();
  scan();
  stopOffset = viewEnd = INT64_MAX;
}

// Without EOL coding the previous character, the line start and the model are never
// used (EOLType stays unknown): they are left out of the carried state, so that states
// that differ in them alone count as the same.
Encoder::Carried Encoder::after_cut(const Options& options, std::int64_t cut) {
  Carried state;
  if (options.useEOLcoding) {
    state.prevChar = '\n';
    state.spaceBefore = 1;
    state.lastEOL = cut;
    state.EOLType = kEolLf;
    state.initOrder = false;
  }
  return state;
}

Encoder::Carried Encoder::carried() const {
  if (!options.useEOLcoding) return Carried{0, rawCount, caseSwap.swapCase, spaceBefore};
  return {prevChar, rawCount, caseSwap.swapCase, spaceBefore, lastEOL, EOLType, initOrder};
}

void Encoder::carry(const Carried& state) {
  prevChar = state.prevChar;
  rawCount = state.rawCount;
  caseSwap.swapCase = state.swapCase;
  spaceBefore = state.spaceBefore;
  lastEOL = state.lastEOL;
  EOLType = state.EOLType;
  initOrder = state.initOrder;
  chooseByteKinds();
}

// The coder's chain of divisions is all that a replay waits for: they are done by
// reciprocals (EolModel::encode).
void Encoder::replay(const std::vector<std::uint16_t>& log) {
  for (const std::uint16_t entry : log) {
    if (entry < kHalfEntry) [[likely]] {
      model.encode(coder, entry >> 1, entry & 1);
    } else if (entry == kModelResetEntry) {
      model.InitOrder1();
    } else {
      coder.encodeHalf(entry - kHalfEntry);
    }
  }
}

EncodeResult Encoder::endRun() {
  finish();
  EncodeResult result;
  result.inputSize = inputSize;
  result.outputSize = body.written();
  result.eolStreamSize = eolCount >= 1 ? coder.size() : 0;
  return result;
}

void Encoder::scan() {
  for (;;) {
    if (static_cast<std::size_t>(end - p) < kLookahead) [[unlikely]] {
      keepInView();
      if (p == end || offsetOf(p) >= stopOffset) break;
    }
    const int b = *p;
    switch (kinds[b]) {
      case kLetterKind:
        ++p;
        scanWords(b);
        break;
      case kSpaceKind:
        ++p;
        writePendingSpace();
        codeSpace();
        codeMoreSpaces();
        break;
      case kPendingSpaceKind:
        ++p;
        writePendingSpace();
        spaceBefore = 1;
        prevChar = ' ';
        break;
      case kLineFeedKind:
        ++p;
        writePendingSpace();
        codeLineFeed();
        break;
      case kPlainKind:
        writePendingSpace();
        copyPlainBytes();
        break;
      case kCopyRunKind: {
        const std::uint8_t* const before = p;
        copyPlainText();
        if (p == before) scanGeneral();
        break;
      }
      case kGeneralKind:
        scanGeneral();
        break;
      default:
        __builtin_unreachable();  // every kind has its case: no range check before the jump
    }
  }
}

// One byte the long way, in a raw stretch or read through the case swap and handled by
// its class; then the kinds of bytes that the scan loop may take on its own again.
void Encoder::scanGeneral() {
  if (rawCount > 0) {
    copyRawByte();
  } else {
    scanByte(readByte());
  }
  kinds = kindsNow();
}

// One byte, read through the case swap, by its class.
void Encoder::scanByte(int c) {
  switch (byteClass[c]) {
    case kLetter:
      scanWords(c);
      break;
    case kReserved:
      handleReserved(c);
      break;
    case kOther:
      handleOther(c);
      break;
  }
}

// Words from the letter `first` on, just read (through the case swap, at a sentence start),
// and the single spaces between them, the bulk of a text, in a loop of their own: what
// follows a word is most often a space, and what follows that space a letter. The loop
// keeps the cursors, the pending space and the previous character in locals, which stay in
// registers while the output is written byte by byte, and hands them back for anything out
// of the way: a word of more than one piece, a word near the end of the window, a block of
// output too full for a word.
inline void Encoder::scanWords(int first) {
  // Past the first letter no sentence start is open, and a single space keeps it so: the
  // loop reads both as they stand, without the case swap.
  static_assert(every_letter_closes_case_swap() && passes_case_swap(' '));
  const std::uint8_t* q = p;
  std::uint8_t* out = body.cursor();
  std::uint8_t* const outEnd = body.blockEnd();
  int pendingSpace = spaceBefore;
  int previous = prevChar;
  const bool codesSpaces = kindsOutside[' '] == kSpaceKind;
  const bool holdsSpaces = kindsOutside[' '] == kPendingSpaceKind;
  // The line length of a space at q - 1 is (q - viewStart) + lineBias, with no line end in
  // the loop: at least 2, as a letter stands between the line's start and the space.
  const std::uint8_t* const viewStart = windowStart;
  const std::int64_t lineBias = windowOffset - lastEOL;
  for (;;) {
    const std::uint8_t* const start = q - 1;
    EWordType type;
    const int len = measurePiece(start, end, first, type);
    q = start + len;
    previous = len == 1 ? first : q[-1];
    if (len == kMaxWordLen || end - start < len + kWordSlack || is_ascii_letter(*q) ||
        static_cast<std::size_t>(outEnd - out) < BodyWriter::kMaxToken) [[unlikely]] {
      // The member way: the piece and what follows it.
      p = q;
      body.setCursor(out);
      spaceBefore = pendingSpace;
      prevChar = previous;
      scanMorePieces(start, len, type);
      return;
    }
    out = writeWord(out, start, len, type, pendingSpace);
    if (static_cast<std::size_t>(end - q) < kLookahead || *q != ' ') break;
    ++q;
    if (codesSpaces) {
      // The next character is the byte after the space: no sentence start is open after a
      // letter.
      const auto lineLength = static_cast<std::uint64_t>((q - viewStart) + lineBias);
      codeBit(EolModel::eolContextOfLine(lineLength, previous, *q), 0);
    } else if (!holdsSpaces) {
      --q;  // left to the scan loop
      break;
    }
    pendingSpace = 1;
    previous = ' ';
    first = *q;
    if (!is_ascii_letter(first)) break;
    ++q;
  }
  p = q;
  body.setCursor(out);
  spaceBefore = pendingSpace;
  prevChar = previous;
}

// Raw bytes are read through the case swap and counted like any other, and written as
// they are.
void Encoder::copyRawByte() {
  const int c = readByte();
  reservedRead += tables.reservedSet[c];
  if (raw_stretch_ends(rawCount, c)) {
    initOrder = true;
    chooseByteKinds();
  }
  body.put(c);
}

// What the scan loop may do with each byte, outside raw stretches and sentence starts and
// at a sentence start; the kinds of line ends and spaces only while the EOL model is
// ready for them.
void Encoder::chooseByteKinds() {
  const bool eol = options.useEOLcoding;
  const bool modelReady = eol && !initOrder;
  for (int b = 0; b < 256; ++b) {
    ByteKind kind = kGeneralKind;
    if (copiesPlainRuns) {
      kind = byteClass[b] == kReserved ? kGeneralKind : kCopyRunKind;
    } else if (is_ascii_letter(b)) {
      kind = kLetterKind;
    } else if (b == ' ') {
      kind = !eol ? kPendingSpaceKind : modelReady ? kSpaceKind : kGeneralKind;
    } else if (eol && (b == '\n' || b == '\r')) {
      kind = b == '\n' && modelReady && EOLType == kEolLf ? kLineFeedKind : kGeneralKind;
    } else if (byteClass[b] == kOther && !ends_sentence(b)) {
      kind = kPlainKind;
    }
    kindsOutside[b] = kind;
    // Spaces and line feeds leave a sentence start open and pass the swap unchanged.
    static_assert(passes_case_swap(' ') && passes_case_swap('\n'));
    const bool keepsStart =
        kind == kSpaceKind || kind == kPendingSpaceKind || kind == kLineFeedKind;
    kindsAtSentenceStart[b] = keepsStart ? kind : kGeneralKind;
  }
  kindsInStretch.fill(kGeneralKind);
  kinds = kindsNow();
}

// Without dictionary and EOL coding the body is the text itself but for capitals, sentence
// starts and six control bytes. The bytes that stand for themselves are copied as blocks,
// and the commonest words with a capital (a capital and small letters, alone or as the
// first word of a sentence) are written here; anything else, and the last kLookahead
// bytes of the window, are left to the scan from the first byte not handled, with the
// case swap off as it was on entry.
void Encoder::copyPlainText() {
  // A space pending from the scan goes first, whatever is written next: no codeword can
  // take its place without the dictionary, and the end of the input is not in reach.
  writePendingSpace();
  const std::uint8_t* const limit = end - kLookahead;
  while (p < limit) {
    std::ptrdiff_t n = 0;
    body.writeToken([&](std::uint8_t* out) {
      n = copy_plain_run(out, p, std::min(limit, p + kPlainChunk));
      return out + n;
    });
    p += n;
    if (p >= limit || n == kPlainChunk) continue;
    if (!plainCapitalWord()) return;
  }
}

// A word that is written as the flag for a capital and its small letters: a capital and
// small letters, or a sentence end, the bytes that keep the sentence start and a letter
// with small letters after it, whose case the swap inverts. Writes it and returns true,
// or returns false for anything else. Pieces cut for length are no matter: the piece
// after a cut is of small letters, which stand for themselves.
bool Encoder::plainCapitalWord() {
  int before = 0;  // the sentence end and the bytes that keep its start
  if (ends_sentence(*p)) {
    before = 1;
    while (before < 64 && detail::keeps_sentence_start(p[before])) ++before;
  }
  const int first = before == 0 ? p[0] : detail::kCaseSwap.out[1][p[before]];
  if (!is_upper(first) && !(before > 0 && is_lower(first))) return false;
  if (is_upper(first) && is_upper(p[before + 1])) return false;  // all upper case
  const int len = 1 + lower_run(p + before + 1, end, kMaxWordLen - 1);
  body.writeToken([&](std::uint8_t* out) {
    out = copy_words<false>(out, p, before);
    if (is_upper(first)) *out++ = CHAR_FIRSTUPPER;
    *out++ = static_cast<std::uint8_t>(first | 0x20);
    return copy_words<false>(out, p + before + 1, len - 1);
  });
  p += before + len;
  return true;
}

// The class of the piece of letters at start, whose first letter is c after the case swap,
// and its length: the first one or two letters tell the class, the run of letters of the
// same case that follows makes up the rest.
inline int Encoder::measurePiece(const std::uint8_t* start, const std::uint8_t* until, int c,
                                 EWordType& type) {
  const std::uint8_t* const rest = start + 1;
  if (is_lower(c)) {
    type = LOWERWORD;
    return 1 + lower_run(rest, until, kMaxWordLen - 1);
  }
  if (rest != until && is_upper(*rest)) {
    type = UPPERWORD;
    return 1 + upper_run(rest, until, kMaxWordLen - 1);
  }
  type = FIRSTUPPER;
  return 1 + lower_run(rest, until, kMaxWordLen - 1);
}

// The piece at start, as measurePiece measured it, with p past it, and the pieces that
// follow it: a word, or the words that a change of case or the length cut makes of them,
// each written as soon as it ends. Past the first letter the case swap is off (any letter
// ends a sentence start), so the letters are taken as they stand. Stops before the first
// byte that is not a letter.
void Encoder::scanMorePieces(const std::uint8_t* start, int len, EWordType type) {
  for (;;) {
    if (p == end && len < kMaxWordLen) {
      // The last word of the input: written after the statistics line, as the scanner
      // meets the end before the word is complete.
      keepLastWord(start, len, type);
      return;
    }
    if (end - start < len + kWordSlack) start = copyToWordBuf(start, len);
    encodeWord(start, len, type);
    if (p == end) return;

    const int next = *p;
    bool upperPieceCut = false;  // an all-upper-case piece was just cut at kMaxWordLen
    if (len == kMaxWordLen) {
      if (!is_ascii_letter(next)) return;
      upperPieceCut = type == UPPERWORD;
    } else if (type == UPPERWORD && is_lower(next)) {
      body.put(CHAR_UPPEREND);  // ABCdef: ABC, 12, def
    } else if (type == UPPERWORD || !is_upper(next)) {
      return;
    }
    // The next letter starts a piece of its own (camelCase: camel, Case).
    if (static_cast<std::size_t>(end - p) < kLookahead) keepInView();
    start = p;
    const int c = *p++;
    // A lower-case letter after an upper-case piece cut for length ends the upper case,
    // as between ABC and def.
    if (upperPieceCut && is_lower(c)) body.put(CHAR_UPPEREND);
    len = measurePiece(start, end, c, type);
    p = start + len;
    prevChar = len == 1 ? c : p[-1];
  }
}

void Encoder::reportWord(const std::uint8_t* letters, int len) {
  std::uint8_t lower[kMaxWordLen + 32];
  copy_words<true>(lower, letters, len);
  observer->word(lower, len);
}

const std::uint8_t* Encoder::copyToWordBuf(const std::uint8_t* letters, int len) {
  std::memcpy(wordBuf, letters, static_cast<std::size_t>(len));
  std::memset(wordBuf + len, 0, kWordSlack);
  return wordBuf;
}

void Encoder::keepLastWord(const std::uint8_t* letters, int len, EWordType type) {
  lastWord = copyToWordBuf(letters, len);
  lastWordLen = len;
  lastWordType = type;
}

void Encoder::handleReserved(int c) {
  writePendingSpace();
  body.put(CHAR_ESCAPE);
  body.put(c);
  ++reservedRead;
  startStretchIfBinary(c);
  prevChar = c;
}

// An escaped binary byte opens a raw stretch while escaped-kind bytes are not outnumbered.
void Encoder::startStretchIfBinary(int c) {
  if (opens_raw_stretch(symbolBin(), symbolNoBin(), c)) {
    rawCount = kRawRun;
    reporter.info("switch c=%s (%d)\n", shown_byte(c).text, c);
  } else if (is_binary_byte(c)) {
    closestMargin_ = std::max(closestMargin_, symbolBin() - symbolNoBin());
  }
}

void Encoder::handleOther(int c) {
  writePendingSpace();
  nextChar = peekByte();
  if (!options.useEOLcoding) {
    if (c == ' ') {
      spaceBefore = 1;
    } else {
      body.put(c);
    }
  } else if (c == ' ' || c == '\n' || (c == '\r' && nextChar == '\n')) {
    handleEolCandidate(c);
    return;
  } else {
    body.put(c);
  }
  prevChar = c;
}

// A space, read with the model ready, the candidate of nearly every decision: outcome 0.
inline void Encoder::codeSpace() {
  nextChar = peekByte();
  codeBit(EolModel::eolContext(fftell() - lastEOL, prevChar, nextChar), 0);
  spaceBefore = 1;
  prevChar = ' ';
}

// Bytes written as they stand, from p on (digits, most punctuation), while no sentence
// start is open: they leave it closed.
inline void Encoder::copyPlainBytes() {
  int b;
  do {
    b = *p++;
    body.put(b);
  } while (static_cast<std::size_t>(end - p) > kLookahead && kindsOutside[*p] == kPlainKind);
  prevChar = b;
}

// The spaces right after a coded space, as in the indentation of a line: each writes the
// one before it as a literal space and is coded in turn. The scan loop's view of the
// input holds for them all, as for any byte it takes.
inline void Encoder::codeMoreSpaces() {
  while (static_cast<std::size_t>(end - p) > kLookahead && *p == ' ') {
    ++p;
    body.put(' ');
    codeSpace();
  }
}

// A line feed, read with the model ready, in a file whose line ends are line feeds.
inline void Encoder::codeLineFeed() {
  nextChar = peekByte();
  codeBit(EolModel::eolContext(fftell() - lastEOL, prevChar, nextChar), 1);
  ++eolCount;
  lastEOL = fftell();
  spaceBefore = 1;
  prevChar = '\n';
}

void Encoder::codeDecision(int bit, std::int64_t L, bool crlf) {
  codeBit(EolModel::eolContext(L, prevChar, nextChar), bit);
  if (bit == 1 && EOLType == kEolUnknown) {
    // The line-end type of the file, coded once at its first line end.
    if (decisionLog != nullptr) {
      decisionLog->push_back(static_cast<std::uint16_t>(kHalfEntry + (crlf ? 0 : 1)));
    } else {
      coder.encodeHalf(crlf ? 0 : 1);
    }
    EOLType = crlf ? kEolCrLf : kEolLf;
    chooseByteKinds();
  }
}

void Encoder::handleEolCandidate(int c) {
  if (initOrder) {
    initOrder = false;
    if (decisionLog != nullptr) {
      decisionLog->push_back(kModelResetEntry);
    } else {
      model.InitOrder1();
    }
    chooseByteKinds();
  }
  if (c == '\r') {
    if (EOLType == kEolLf) {
      // Under LF line ends the CR stays in the body; its LF is the next candidate.
      body.put('\r');
      prevChar = '\r';
      return;
    }
    // CR LF as one candidate: take the LF and read one more byte.
    readByte();
    nextChar = peekByte();
    codeDecision(1, crlfLineLength(), true);
    ++eolCount;
    lastEOL = fftell();
    spaceBefore = 1;
    prevChar = '\n';
    return;
  }
  if (c == '\n' && EOLType == kEolCrLf) {
    // Under CR LF line ends a bare LF stays in the body, and still starts a new line.
    body.put('\n');
    ++eolCount;
    lastEOL = fftell();
    prevChar = '\n';
    return;
  }
  const int bit = c == '\n' ? 1 : 0;
  codeDecision(bit, fftell() - lastEOL, false);
  spaceBefore = 1;
  if (bit == 1) {
    ++eolCount;
    lastEOL = fftell();
  }
  prevChar = c;
}

void Encoder::finish() {
  // Here the end of input has been read too: its offset is the number of bytes.
  reporter.info("bin=%lld nobin=%lld\n", static_cast<long long>(symbolBin()),
                static_cast<long long>(offsetOf(p) - reservedRead));
  if (lastWord != nullptr) {
    encodeWord(lastWord, lastWordLen, lastWordType);
  } else {
    writePendingSpace();
  }
  if (eolCount >= 1) {
    coder.finishEncoding();
    write_eol_stream(body, coder.data(), coder.size());
    body.flush();
    reporter.info("Encoding finished (%lld->%lld bytes), EOL stream=%u bytes\n",
                  static_cast<long long>(inputSize), static_cast<long long>(body.written()),
                  coder.size());
    return;
  }
  // The figure printed leaves out a guard trailer.
  const std::int64_t bodyWritten = body.written();
  write_guard_trailer_if_needed(body);
  body.flush();
  reporter.info("Encoding finished (%lld->%lld bytes)\n", static_cast<long long>(inputSize),
                static_cast<long long>(bodyWritten));
}

}  // namespace zok::core
