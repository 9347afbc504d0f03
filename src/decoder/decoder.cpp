#include "decoder/decoder.h"

#include "common/byte_io.h"
#include "common/container_format.h"
#include "common/control_bytes.h"
#include "common/error.h"
#include "common/letters.h"
#include "common/raw_stretch.h"
#include "decoder/decoder_state.h"
#include "dictionary/word_table.h"

namespace zok {

DecodeResult decode(ByteSource& input, ByteSink& output, const Options& options,
                    const WordTable* words, const Reporter& reporter) {
  Decoder decoder(input, output, options, words, reporter);
  return decoder.run();
}

Decoder::Decoder(ByteSource& input, ByteSink& output, const Options& options,
                 const WordTable* words, const Reporter& reporter)
    : input(input),
      output(output),
      tables(byte_tables(options.useDictionary)),
      words(words),
      reporter(reporter),
      useDictionary(options.useDictionary && words != nullptr),
      useEOLcoding(options.useEOLcoding) {}

DecodeResult Decoder::run() {
  spaceBefore = 1;
  locateBody();
  input.seek(kHeaderSize);
  EOLType = kEolUnknown;
  lastEOL = -1;
  bytesLeft = bodyEnd - kHeaderSize;
  tokenLoop();
  hook_putc(-1);
  output.flush();  // a full disk is found before success is reported
  reporter.info("Decoding finished (%lld->%lld bytes)\n", static_cast<long long>(fileSize),
                static_cast<long long>(fftell));
  DecodeResult result;
  result.inputSize = fileSize;
  result.outputSize = fftell;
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

// A byte that a token needs; a body that ends inside a token comes from no encoder.
int Decoder::requireByte() {
  const int b = nextByte();
  if (b < 0) fail_corrupted(kExitCorrupt);
  return b;
}

void Decoder::tokenLoop() {
  int c = nextByte();
  while (c >= 0) {
    if (rawCount > 0) {
      rawByte(c);
    } else if (c == CHAR_ESCAPE) {
      escape();
    } else if (useDictionary && tables.addSymbols[c] != 0) {
      dictionaryWord(c);
    } else {
      switch (c) {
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
          if (is_lower(c)) {
            c = literalLetterRun(upperMode != 0 ? 32 : 0);
            continue;
          }
      }
    }
    c = nextByte();
  }
}

// After a literal small letter, the small letters that follow it in the body: each is a
// literal token that would leave the case state as it is, and the letter before has
// cleared the case swap and any held space, so each costs one read and one write.
// Returns the next token byte, -1 at the end of the body.
int Decoder::literalLetterRun(int shift) {
  if (bufferedChar >= 0 || caseSwap.swapCase) return nextByte();
  std::int64_t left = bytesLeft;
  std::int64_t run = 0;
  int letter = 0;
  int b = -1;
  while (left > 0) {
    --left;
    b = input.get();
    if (!is_lower(b)) break;
    letter = b - shift;
    output.put(letter);
    ++run;
    b = -1;
  }
  bytesLeft = left;
  if (run > 0) {
    fftell += run;
    symbolNoBin += run;
    lastChar = letter;
  }
  return b;
}

void Decoder::escape() {
  capitalNext = false;
  upperMode = 0;
  const int b = requireByte();
  hook_putc(b);
  // Mirrors the encoder: the counts now include b and any space it released.
  if (opens_raw_stretch(symbolBin, symbolNoBin, b)) rawCount = kRawRun;
}

// A codeword of one to three bytes to its code index. The body of a valid file holds only
// codeword bytes here and a final symbol last.
inline int Decoder::readCodeIndex(int first) {
  const int s0 = tables.codeword2sym[first];
  if (s0 < kFinalSymbols) return code_index_of(s0);
  return readLongCodeIndex(s0);
}

// The rest of a codeword whose first byte, of symbol s0, is followed by another.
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
  const std::string_view word = words->word(readCodeIndex(first));
  if (word.empty()) fail_corrupted(kExitCorrupt);
  if (spaceBefore == 1) {
    hook_putc(' ');
  } else {
    spaceBefore = 1;
  }
  const bool capitalFirst = capitalNext;
  capitalNext = false;
  // Upper case is byte minus 32, applied to the word's bytes as they stand.
  const int shift = upperMode != 0 ? 32 : 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
  for (std::size_t i = 0; i < word.size(); ++i) {
    int b = bytes[i];
    if (i == 0 && capitalFirst) b = (b - 32) & 0xFF;
    hook_putc((b - shift) & 0xFF);
    i += emitLetterRun(bytes + i + 1, word.size() - i - 1, shift);
  }
}

void Decoder::literal(int ch) {
  if (upperMode == 0) {
    if (capitalNext) {
      capitalNext = false;
      if (is_lower(ch)) ch -= 32;
    }
  } else {
    if (upperMode == 2) upperMode = 1;
    if (is_lower(ch)) {
      ch -= 32;
    } else {
      upperMode = 0;
    }
  }
  hook_putc(ch);
}

// Inside a raw stretch bytes pass straight to the output, through the case swap only.
void Decoder::rawByte(int ch) {
  if (raw_stretch_ends(rawCount, ch)) initOrder = true;
  emit(caseSwap.apply(ch));
}

}  // namespace zok
