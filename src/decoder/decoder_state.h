// State of one inverse transform, shared by the token decoder (decoder.cpp) and the output
// stage (output_stage.cpp). Internal to the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_io.h"
#include "common/byte_tables.h"
#include "common/case_swap.h"
#include "common/letters.h"
#include "common/raw_stretch.h"
#include "decoder/decoder.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok {

class Decoder {
 public:
  Decoder(ByteSource& input, ByteSink& output, const Options& options, const WordTable* words,
          const Reporter& reporter);
  DecodeResult run();

 private:
  // Token decoder.
  void locateBody();
  int nextByte() {
    if (bytesLeft <= 0) return -1;
    --bytesLeft;
    return input.get();
  }
  int requireByte();
  void tokenLoop();
  void escape();
  void dictionaryWord(int first);
  int readCodeIndex(int first);
  int readLongCodeIndex(int s0);
  void literal(int ch);
  void rawByte(int ch);

  // Output stage: the one door for restored text. It holds each space until the next
  // byte is known, so that the EOL stream can say whether it was a line end, and undoes
  // the sentence-start case swap. Inline: it runs for most bytes of a text, and a space
  // that stays a space, the usual outcome, costs a decision and a byte write.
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
    if (ch == '\n') lastEOL = fftell;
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
    if (model.decode(coder, EolModel::eolContext(fftell - lastEOL, lastChar, next)) == 1) {
      writeLineEnd();
      return;
    }
    // A space is never reserved and neither changes nor ends the case-swap state.
    ++fftell;
    output.put(' ');
    ++symbolNoBin;
    lastChar = ' ';
  }
  void writeLineEnd();
  std::size_t emitLetterRun(const unsigned char* bytes, std::size_t n, int shift);
  int literalLetterRun(int shift);
  void emit(int byte) {
    ++fftell;
    output.put(byte);
    if (tables.reservedSet[byte] != 0) {
      ++symbolBin;
    } else {
      ++symbolNoBin;
    }
  }

  // --- Parameters
  ByteSource& input;
  ByteSink& output;
  const ByteTables& tables;
  const WordTable* words;
  const Reporter& reporter;
  const bool useDictionary;
  bool useEOLcoding;

  // --- Token decoder state
  std::int64_t fileSize = 0;
  std::int64_t bodyEnd = 0;
  std::int64_t bytesLeft = 0;  // body bytes not read yet
  int spaceBefore = 1;
  int upperMode = 0;  // 0 off, 2 armed by CHAR_UPPERWORD, 1 in force
  bool capitalNext = false;
  int rawCount = 0;

  // --- Output stage state
  int bufferedChar = -1;
  int lastChar = 0;
  std::int64_t fftell = 0;
  std::int64_t lastEOL = -1;
  int EOLType = kEolUnknown;
  CaseSwap caseSwap;
  std::int64_t symbolBin = kSymbolBinStart;
  std::int64_t symbolNoBin = 0;
  bool initOrder = false;

  // --- EOL decoding
  std::vector<std::uint8_t> eolStream;
  RangeDecoder coder;
  EolModel model;
};

}  // namespace zok
