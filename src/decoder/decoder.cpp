#include "decoder/decoder.h"

#include <algorithm>

#include "common/byte_io.h"
#include "common/container_format.h"
#include "common/control_bytes.h"
#include "common/error.h"
#include "decoder/decoder_state.h"

namespace zok {

DecodeResult decode(ByteSource& input, ByteSink& output, const Options& options,
                    const WordTable* words, const Reporter& reporter) {
  // Decoding on without the words would restore a different text and call it a success.
  if (options.useDictionary && words == nullptr)
    throw Error("The file was encoded with a dictionary, and none was given.", Stream::Err,
                kExitFailure);
  Decoder decoder(input, output, options, words, reporter);
  return decoder.run();
}

Decoder::Decoder(ByteSource& input, ByteSink& output, const Options& options,
                 const WordTable* table, const Reporter& reporter)
    : input(input),
      output(output),
      tables(byte_tables(options.useDictionary)),
      reporter(reporter),
      useDictionary(options.useDictionary),
      useEOLcoding(options.useEOLcoding) {
  if (useDictionary) words.emplace(*table);
}

DecodeResult Decoder::run() {
  spaceBefore = 1;
  locateBody();
  startBody();
  EOLType = kEolUnknown;
  lastEOL = -1;
  try {
    tokenLoop();
    ensureRoom();
    hook_putc(-1);
  } catch (...) {
    commitOutput();
    throw;
  }
  commitOutput();
  output.flush();  // a full disk is found before success is reported
  reporter.info("Decoding finished (%lld->%lld bytes)\n", static_cast<long long>(fileSize),
                static_cast<long long>(fftell()));
  DecodeResult result;
  result.inputSize = fileSize;
  result.outputSize = fftell();
  result.eolStreamSize = static_cast<std::int64_t>(eolStream.size());
  return result;
}

// Reads the trailer: where the body ends and whether an EOL stream follows it.
void Decoder::locateBody() {
  fileSize = input.size();
  // Three bytes "ZOK" alone have no room for a flags byte, let alone a trailer.
  if (fileSize < kHeaderSize) fail_corrupted(kExitCorrupt);
  input.seek(fileSize - kTrailerSize);
  unsigned char tail[kTrailerSize];
  if (!input.read(tail, kTrailerSize)) fail_corrupted(kExitCorrupt);
  const std::uint32_t trailer = load_u32le(tail);
  if (!looks_like_trailer(trailer, fileSize)) {
    bodyEnd = fileSize;
    useEOLcoding = false;
    reporter.info("Decoding file (%lld bytes)\n", static_cast<long long>(fileSize));
    return;
  }
  const std::int64_t N = trailer_stream_length(trailer);
  // A stream that would overlap the header comes from no encoder.
  if (N > fileSize - kHeaderSize - kTrailerSize) fail_corrupted(kExitCorrupt);
  bodyEnd = fileSize - kTrailerSize - N;
  if (N == 0) {
    useEOLcoding = false;  // guard trailer: no stream
  } else {
    eolStream.resize(static_cast<std::size_t>(N));
    input.seek(bodyEnd);
    if (!input.read(eolStream.data(), eolStream.size())) fail_corrupted(kExitCorrupt);
    initOrder = true;
    // A stream too short to start on is reported before any progress line.
    coder.startDecoding(eolStream.data(), static_cast<std::uint32_t>(N));
  }
  reporter.info("Decoding file (%lld bytes), EOL stream=%lld bytes\n",
                static_cast<long long>(fileSize), static_cast<long long>(N));
}

void Decoder::startBody() {
  input.seek(kHeaderSize);
  bodyLeft = bodyEnd - kHeaderSize;
  in = inLimit = windowStart = nullptr;
  outStart = out = outLimit = nullptr;
}

// The window is used up: the next one starts right after it, and is cut where the body ends.
int Decoder::refillByte() {
  input.skip(static_cast<std::size_t>(inLimit - windowStart));
  in = inLimit = windowStart = nullptr;
  if (bodyLeft <= 0 || !input.fill()) return -1;
  const std::size_t n =
      std::min<std::size_t>(input.available(), static_cast<std::size_t>(bodyLeft));
  bodyLeft -= static_cast<std::int64_t>(n);
  windowStart = in = input.data();
  inLimit = in + n;
  return *in++;
}

// A byte that a token needs; a body that ends inside a token comes from no encoder.
int Decoder::requireByte() {
  const int b = nextByte();
  if (b < 0) fail_corrupted(kExitCorrupt);
  return b;
}

void Decoder::nextOutputBlock() {
  commitOutput();
  outStart = out = output.reserve(kOutputBlock);
  outLimit = out + kOutputBlock;
}

void Decoder::commitOutput() {
  output.advance(static_cast<std::size_t>(out - outStart));
  outWritten += out - outStart;
  outStart = out;
}

void Decoder::tokenLoop() {
  for (int c = nextByte(); c >= 0; c = nextByte()) {
    ensureRoom();
    if (rawCount > 0) {
      rawByte(c);
    } else {
      token(c);
    }
  }
}

void Decoder::token(int c) {
  if (useDictionary && tables.addSymbols[c] != 0) {
    dictionaryWord(c);
    return;
  }
  switch (c) {
    case CHAR_ESCAPE:
      escape();
      break;
    case CHAR_FIRSTUPPER:
      capitalNext = true;
      upperMode = 0;
      break;
    case CHAR_CRLF:
      hook_putc('\r');
      literal('\n');
      break;
    case CHAR_UPPERWORD:
      upperMode = 2;
      break;
    case CHAR_NOSPACE:
      if (upperMode == 2) upperMode = 1;
      spaceBefore = 0;
      break;
    case CHAR_UPPEREND:
      capitalNext = false;
      upperMode = 0;
      break;
    default:
      literal(c);
      if (is_lower(c)) literalLetterRun();
  }
}

// After a literal small letter, the small letters that follow it in the body: each is a
// literal token that leaves the case state as it is, and the letter before has released
// any held space and cleared the case swap (a letter never sets it), so each costs one
// read and one write. The run stops at the end of the window or of the output room; what
// follows is read as tokens again.
void Decoder::literalLetterRun() {
  const int shift = upperMode != 0 ? 32 : 0;
  const std::size_t room = static_cast<std::size_t>(outLimit - out);
  const std::uint8_t* end = in + std::min(static_cast<std::size_t>(inLimit - in), room);
  const std::uint8_t* p = in;
  std::uint8_t* o = out;
  while (p != end && is_lower(*p)) *o++ = static_cast<std::uint8_t>(*p++ - shift);
  if (o != out) lastChar = o[-1];
  in = p;
  out = o;
}

void Decoder::escape() {
  capitalNext = false;
  upperMode = 0;
  const int b = requireByte();
  hook_putc(b);
  // Mirrors the encoder: the counts now include b and any space it released.
  if (opens_raw_stretch(symbolBin, symbolNoBin(), b)) rawCount = kRawRun;
}

// The rest of a codeword whose first byte, of symbol s0, is followed by another. The body
// of a valid file holds only codeword bytes here and a final symbol last.
int Decoder::readLongCodeIndex(int s0) {
  const int b1 = requireByte();
  if (tables.addSymbols[b1] == 0) fail_corrupted(kExitCorrupt);
  const int s1 = tables.codeword2sym[b1];
  if (s1 < kFinalSymbols) return code_index_of(s0, s1);
  const int b2 = requireByte();
  if (tables.addSymbols[b2] == 0) fail_corrupted(kExitCorrupt);
  const int s2 = tables.codeword2sym[b2];
  if (s2 >= kFinalSymbols) {
    reporter.info("error\n");
    fail_corrupted(kExitCorrupt);
  }
  return code_index_of(s0, s1, s2);
}

void Decoder::dictionaryWord(int first) {
  if (spaceBefore == 1) upperMode = upperMode == 2 ? 1 : 0;
  const WordCache::Word word = words->find(readCodeIndex(first));
  if (word.length == 0) fail_corrupted(kExitCorrupt);
  if (spaceBefore == 1) {
    hook_putc(' ');
  } else {
    spaceBefore = 1;
  }
  const bool capitalFirst = capitalNext;
  capitalNext = false;
  if (word.lowerOnly && upperMode == 0) {
    copyLowerWord(word, capitalFirst);
  } else {
    writeWordBytes(word, capitalFirst);
  }
}

// The usual word: small letters, at most its first one made capital. Its first byte goes
// through the output stage's rules by hand (it releases a held space and ends the case
// swap state, letters being neither spaces nor sentence ends); the rest keeps every state
// as it is and is copied whole. Copying 32 bytes whatever the length is one load and one
// store for most words: the cache pads its words and ensureRoom leaves kTokenRoom.
void Decoder::copyLowerWord(const WordCache::Word& word, bool capitalFirst) {
  const int first = word.bytes[0] - (capitalFirst ? 32 : 0);
  if (bufferedChar >= 0) {
    releaseHeldSpace(first);
    bufferedChar = -1;
  }
  if (word.length <= WordCache::kReadPast) {
    std::memcpy(out, word.bytes, WordCache::kReadPast);
  } else {
    std::memcpy(out, word.bytes, word.length);
  }
  out[0] = static_cast<std::uint8_t>(caseSwap.apply(first));
  lastChar = word.length == 1 ? first : word.bytes[word.length - 1];
  out += word.length;
}

// Any other word, byte by byte through the output stage: upper case is byte minus 32,
// applied to the word's bytes as they stand. After the first byte, a run of bytes that
// are letters once shifted needs none of the output stage's bookkeeping once no space is
// held and the case swap is clear: letters keep both so and are never reserved.
void Decoder::writeWordBytes(const WordCache::Word& word, bool capitalFirst) {
  const int shift = upperMode != 0 ? 32 : 0;
  const std::uint8_t* bytes = word.bytes;
  for (std::uint32_t i = 0; i < word.length; ++i) {
    int b = bytes[i];
    if (i == 0 && capitalFirst) b = (b - 32) & 0xFF;
    b = (b - shift) & 0xFF;
    hook_putc(b);
    if (bufferedChar >= 0 || caseSwap.swapCase) continue;
    while (i + 1 < word.length && is_ascii_letter((bytes[i + 1] - shift) & 0xFF)) {
      b = (bytes[++i] - shift) & 0xFF;
      *out++ = static_cast<std::uint8_t>(b);
    }
    lastChar = b;
  }
}

}  // namespace zok
