// State of one inverse transform, shared by the token decoder (decoder.cpp) and the output
// stage (output_stage.cpp). Internal to the decoder.
//
// Bytes are read straight from the source's window and written straight into room
// reserved in the sink. The output position is where the write pointer stands, so fftell
// and the byte counts of the raw-stretch rule cost nothing per byte: fftell() is derived
// from it, and since every written byte is counted exactly once, symbolNoBin() is fftell()
// plus the start value of symbolBin minus symbolBin, which counts the reserved bytes only.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/byte_tables.h"
#include "common/case_swap.h"
#include "common/letters.h"
#include "common/raw_stretch.h"
#include "decoder/decoder.h"
#include "dictionary/word_table.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok {

class Decoder {
 public:
  Decoder(ByteSource& input, ByteSink& output, const Options& options, const WordTable* words,
          const Reporter& reporter);
  DecodeResult run();

 private:
  // No token writes more: two released spaces as CR LF each, a word of kMaxWordLength
  // bytes and the bytes a word copy may write past its end.
  static constexpr std::ptrdiff_t kTokenRoom = 512;
  static constexpr std::size_t kOutputBlock = 16 * 1024;

  // --- Start and end
  void locateBody();
  void startBody();
  void tokenLoop();

  // --- Body input: the source's window, cut at the end of the body
  int nextByte() { return in != inLimit ? *in++ : refillByte(); }
  int refillByte();
  int requireByte();

  // --- Tokens
  void token(int c);
  void escape();
  void dictionaryWord(int first);
  int readCodeIndex(int first) {
    const int s0 = tables.codeword2sym[first];
    if (s0 < kFinalSymbols) return code_index_of(s0);
    return readLongCodeIndex(s0);
  }
  int readLongCodeIndex(int s0);
  void copyLowerWord(const WordCache::Word& word, bool capitalFirst);
  void writeWordBytes(const WordCache::Word& word, bool capitalFirst);
  // A literal byte: a small letter under upper case comes out capital; any other byte
  // ends upper case; a pending capital applies to the very next literal, whatever it is.
  void literal(int ch) {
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
  void literalLetterRun();
  void rawByte(int ch) {
    if (raw_stretch_ends(rawCount, ch)) initOrder = true;
    emit(caseSwap.apply(ch));
  }

  // --- Output stage: the one door for restored text. It holds each space until the next
  // byte is known, so that the EOL stream can say whether it was a line end, and undoes
  // the sentence-start case swap.
  void hook_putc(int ch) {
    if (useEOLcoding) {
      if (bufferedChar >= 0) {
        releaseHeldSpace(ch);
        if (ch == ' ') return;  // it is held in turn
        bufferedChar = -1;
      } else if (ch == ' ') {
        bufferedChar = ' ';
        return;
      }
    }
    plainOutput(ch);
  }
  void plainOutput(int ch) {
    if (ch == '\n') lastEOL = fftell();
    lastChar = ch;
    if (ch < 0) return;
    emit(caseSwap.apply(ch));
  }
  // The byte that follows a held space is the context of its decision.
  void releaseHeldSpace(int next) {
    if (initOrder) [[unlikely]] {
      initOrder = false;
      model.InitOrder1();
    }
    if (model.decode(coder, EolModel::eolContext(fftell() - lastEOL, lastChar, next)) == 1) {
      writeLineEnd();
      return;
    }
    // A space is never reserved and neither changes nor ends the case-swap state.
    *out++ = ' ';
    lastChar = ' ';
  }
  void writeLineEnd();
  void emit(int byte) {
    *out++ = static_cast<std::uint8_t>(byte);
    symbolBin += tables.reservedSet[byte];
  }

  // --- Output window
  std::int64_t fftell() const { return outWritten + (out - outStart); }
  std::int64_t symbolNoBin() const { return fftell() + kSymbolBinStart - symbolBin; }
  void ensureRoom() {
    if (outLimit - out < kTokenRoom) [[unlikely]]
      nextOutputBlock();
  }
  void nextOutputBlock();
  // Hands what has been written to the sink: before the end, and before any error
  // leaves the run, so that the sink holds every byte restored up to that point.
  void commitOutput();

  // --- Parameters
  ByteSource& input;
  ByteSink& output;
  const ByteTables& tables;
  const Reporter& reporter;
  const bool useDictionary;
  bool useEOLcoding;

  // --- Body input
  const std::uint8_t* in = nullptr;
  const std::uint8_t* inLimit = nullptr;
  const std::uint8_t* windowStart = nullptr;
  std::int64_t bodyLeft = 0;  // body bytes after the window

  // --- Token decoder state
  std::int64_t fileSize = 0;
  std::int64_t bodyEnd = 0;
  int spaceBefore = 1;
  int upperMode = 0;  // 0 off, 2 armed by CHAR_UPPERWORD, 1 in force
  bool capitalNext = false;
  int rawCount = 0;
  std::optional<WordCache> words;

  // --- Output stage state
  int bufferedChar = -1;
  int lastChar = 0;
  std::int64_t lastEOL = -1;
  int EOLType = kEolUnknown;
  CaseSwap caseSwap;
  std::int64_t symbolBin = kSymbolBinStart;
  bool initOrder = false;

  // --- Output window: bytes before outStart are in the sink
  std::uint8_t* out = nullptr;
  std::uint8_t* outStart = nullptr;
  std::uint8_t* outLimit = nullptr;
  std::int64_t outWritten = 0;

  // --- EOL decoding
  std::vector<std::uint8_t> eolStream;
  RangeDecoder coder;
  EolModel model;
};

}  // namespace zok
