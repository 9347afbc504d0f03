// State of one forward transform, shared by the scanner (encoder.cpp) and the word
// emitter (word_emitter.cpp). Internal to the encoder.
#pragma once

#include <cstdint>

#include "common/byte_tables.h"
#include "common/case_swap.h"
#include "common/control_bytes.h"
#include "common/options.h"
#include "common/raw_stretch.h"
#include "common/reporter.h"
#include "encoder/body_writer.h"
#include "encoder/encoder.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok {

class Encoder {
 public:
  Encoder(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
          const Reporter& reporter, WordObserver* observer);
  EncodeResult run();

 private:
  static constexpr int kMaxWordLen = 1023;

  // Scanner.
  int readByte();
  int acceptByte(int b);
  int appendLowerRun(std::uint8_t* wordBuf, int& wordLen);
  void scan();
  void handleReserved(int c);
  void handleOther(int c);
  void codeSpace();
  void handleEolCandidate(int c);
  void startStretchIfBinary(int c);
  void finish();

  // Word emitter. Called for every word, and with an empty word before every byte that
  // ends one, so that a pending space is written in its place; that frequent case stays
  // inline, apart from the call that saves registers for the lookup.
  void encodeWord(std::uint8_t* word, int len, EWordType type) {
    if (len != 0) {
      emitWord(word, len, type);
      return;
    }
    if (spaceBefore == 1) body.put(' ');
    spaceBefore = 0;
  }
  void emitWord(std::uint8_t* word, int len, EWordType type);
  void writeLiteralLetters(const std::uint8_t* letters, int len);

  // EOL coding.
  void codeDecision(int bit, std::int64_t L, bool crlf);

  // --- Parameters
  ByteSource& input;
  const Options options;
  const ByteTables& tables;
  WordLookup* lookup;
  const Reporter& reporter;
  WordObserver* observer;

  // --- Output
  BodyWriter body;

  // --- Scanner state
  std::int64_t inputSize = 0;
  int c = 0;         // the byte being handled, after the case swap
  int nextChar = 0;  // read ahead after a byte of the class other
  int prevChar = 0;  // last byte handled outside raw stretches
  int rawCount = 0;
  bool upperPieceCut = false;  // an all-upper-case piece was just cut at kMaxWordLen
  CaseSwap caseSwap;
  // Reserved bytes among those read, counted where the scanner handles them rather than
  // per byte read: every byte read reaches the top of the scan loop, and the counters
  // are only asked for there, while the byte read last is the one in hand.
  std::int64_t reservedRead = 0;
  std::int64_t symbolBin() const { return kSymbolBinStart + reservedRead; }
  // fftell counts the bytes read but the first, which it was reset after.
  std::int64_t symbolNoBin() const { return fftell + 1 - reservedRead; }

  // --- Word emitter state
  int spaceBefore = 0;

  // --- EOL coding state
  std::int64_t fftell = 0;
  std::int64_t lastEOL = 0;
  std::int64_t eolCount = 0;
  int EOLType = kEolUnknown;
  bool initOrder = false;
  EolModel model;
  RangeEncoder coder;
};

}  // namespace zok
