// Implementation of the encoder, included by encoder.cpp and parallel_encoder.cpp alone:
// the state of one forward transform, shared by the scanner (encoder.cpp), the word
// emitter (word_emitter_inl.h) and the parallel encode, which runs it in segments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/byte_tables.h"
#include "common/case_swap.h"
#include "common/control_bytes.h"
#include "common/options.h"
#include "common/raw_stretch.h"
#include "common/reporter.h"
#include "dictionary/word_lookup.h"
#include "encoder/body_writer.h"
#include "encoder/encoder.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok::core {

class Encoder {
 public:
  Encoder(ByteSource& input, ByteSink& output, const Options& options, WordLookup* lookup,
          const Reporter& reporter, WordObserver* observer);
  EncodeResult run();

 private:
  static constexpr int kMaxWordLen = 1023;
  // Bytes the scanner keeps in view ahead of the byte it handles: a whole word, the byte
  // after it and the reads ahead of a line end, and the word-at-a-time reads past them.
  static constexpr std::size_t kLookahead = kMaxWordLen + 64;

 public:
  // --- Segments of a parallel encode (parallel_encoder.cpp)
  // Bytes past a segment's end that its scan reads.
  static constexpr std::size_t kSegmentSlack = kLookahead;
  // What the scan carries from one byte to the next, besides the counts: a segment scanned
  // from the state the serial scan has at its start writes the bytes the serial scan
  // writes there, and ends in the state the serial scan ends in.
  struct Carried {
    int prevChar = 0;
    int rawCount = 0;
    bool swapCase = false;
    int spaceBefore = 0;
    std::int64_t lastEOL = 0;
    int EOLType = kEolUnknown;
    bool initOrder = true;
    bool operator==(const Carried&) const = default;
  };
  // The state after a line feed at cut - 1 that follows a letter, when no raw stretch,
  // unusual line end or model reset came just before it.
  static Carried after_cut(const Options& options, std::int64_t cut);
  Carried carried() const;
  void carry(const Carried& state);
  // run() is beginRun(), the scan of every byte, endRun().
  void beginRun();
  EncodeResult endRun();
  // Scans the bytes [from, stop), stop being the end of the input or a cut.
  void scanRange(std::int64_t from, std::int64_t stop);
  // The decisions for the EOL model go to log instead of the model; replay() codes them.
  void logDecisions(std::vector<std::uint16_t>* log) { decisionLog = log; }
  void replay(const std::vector<std::uint16_t>& log);
  void putBody(const std::uint8_t* bytes, std::size_t n) { body.putBlock(bytes, n); }
  void flushBody() { body.flush(); }
  // The reserved bytes read and the line ends met.
  std::int64_t reservedCount() const { return reservedRead; }
  std::int64_t lineEnds() const { return eolCount; }
  void addCounts(std::int64_t reserved, std::int64_t lines) {
    reservedRead += reserved;
    eolCount += lines;
  }
  // The largest symbolBin - symbolNoBin at an escaped binary byte that opened no raw
  // stretch; more reserved bytes before the scan started raise each by two per byte, and
  // the byte opens a stretch once its margin is 0 or more.
  std::int64_t closestMargin() const { return closestMargin_; }

 private:
  // Entries of the decision log besides 2 * context + bit.
  static constexpr std::uint16_t kModelResetEntry = 0xFFFF;
  static constexpr std::uint16_t kHalfEntry = 0xFFFD;  // + the bit
  void codeBit(int context, int bit) {
    if (decisionLog != nullptr) [[unlikely]] {
      decisionLog->push_back(static_cast<std::uint16_t>(2 * context + bit));
      return;
    }
    model.encode(coder, context, bit);
  }
  // Bytes readable past the start of a word in place: the lookup's key and the copies of
  // its letters read whole words of eight bytes.
  static constexpr int kWordSlack = 24;
  static_assert(kWordSlack >= WordLookup::kReadAhead);
  // Bytes copied as one token when they stand for themselves.
  static constexpr std::ptrdiff_t kPlainChunk = 1024;

  // How the scanner sorts the bytes, after the case swap; letters only while no raw
  // stretch runs.
  enum ByteClass : std::uint8_t { kOther, kLetter, kReserved };
  // What the scan loop does with a byte: letters; spaces and line feeds coded while the
  // EOL model is ready for them, or spaces held as the pending space without EOL coding;
  // the bytes of the class other that are neither candidates nor sentence ends, which
  // are written as they stand; without dictionary and EOL coding, runs of bytes that
  // stand for themselves. Everything else, every byte of a raw stretch, and every byte
  // but spaces and line feeds while a sentence start is open goes the general way.
  enum ByteKind : std::uint8_t {
    kGeneralKind,
    kLetterKind,
    kSpaceKind,
    kLineFeedKind,
    kPendingSpaceKind,
    kPlainKind,
    kCopyRunKind
  };
  void chooseByteKinds();
  const ByteKind* kindsNow() const {
    return rawCount > 0        ? kindsInStretch.data()
           : caseSwap.swapCase ? kindsAtSentenceStart.data()
                               : kindsOutside.data();
  }

  // --- Input window
  // The source's bytes in memory, from p to end; every byte from p on is in view until
  // end, or the end of the input lies before kLookahead bytes.
  void keepInView();
  std::int64_t offsetOf(const std::uint8_t* at) const { return windowOffset + (at - windowStart); }
  // Takes the byte at p through the case swap.
  int readByte() { return caseSwap.apply(*p++); }
  // The byte at p as it will be read, or EOF; reads nothing.
  int peekByte() const { return p != end ? detail::kCaseSwap.out[caseSwap.swapCase][*p] : EOF; }

  // --- Scanner
  void scan();
  void scanByte(int c);
  void scanGeneral();
  void scanWords(int first);
  static int measurePiece(const std::uint8_t* start, const std::uint8_t* until, int c,
                          EWordType& type);
  void scanMorePieces(const std::uint8_t* start, int len, EWordType type);
  // Letters near the end of the window, copied where they can be read word-wise.
  const std::uint8_t* copyToWordBuf(const std::uint8_t* letters, int len);
  void keepLastWord(const std::uint8_t* letters, int len, EWordType type);
  void handleReserved(int c);
  void handleOther(int c);
  void copyRawByte();
  void copyPlainBytes();
  void copyPlainText();
  bool plainCapitalWord();
  void startStretchIfBinary(int c);
  void finish();

  // --- Word emitter
  // A word of len >= 1 letters at `letters`, in its case as read; written as flag, space
  // or no-space mark and codeword or letters, in lower case.
  void encodeWord(const std::uint8_t* letters, int len, EWordType type);
  // The tokens of the word from out on, with pendingSpace for spaceBefore; returns their end.
  std::uint8_t* writeWord(std::uint8_t* out, const std::uint8_t* letters, int len, EWordType type,
                          int& pendingSpace);
  void reportWord(const std::uint8_t* letters, int len);
  // The pending space, written before every byte that ends a word and at the end.
  void writePendingSpace() {
    if (spaceBefore == 1) body.put(' ');
    spaceBefore = 0;
  }

  // --- EOL coding
  void codeSpace();
  void codeMoreSpaces();
  void codeLineFeed();
  void handleEolCandidate(int c);
  void codeDecision(int bit, std::int64_t L, bool crlf);

  // --- Parameters
  ByteSource& input;
  const Options options;
  const ByteTables& tables;
  WordLookup* lookup;
  const Reporter& reporter;
  WordObserver* observer;
  std::array<ByteClass, 256> byteClass{};
  // The kinds by the state of the scan: outside raw stretches and sentence starts, at a
  // sentence start, in a raw stretch; they change with initOrder and EOLType. kinds is
  // the one that holds now.
  std::array<ByteKind, 256> kindsOutside{};
  std::array<ByteKind, 256> kindsAtSentenceStart{};
  std::array<ByteKind, 256> kindsInStretch{};
  const ByteKind* kinds = kindsOutside.data();
  // Neither dictionary nor EOL coding: runs of bytes that stand for themselves are copied.
  const bool copiesPlainRuns;

  // --- Input and output
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;
  const std::uint8_t* windowStart = nullptr;
  std::int64_t windowOffset = 0;  // offset in the input of windowStart
  BodyWriter body;

  // --- Scanner state
  std::int64_t inputSize = 0;
  int nextChar = 0;  // the byte after a byte of the class other, read ahead
  int prevChar = 0;  // last byte handled outside raw stretches
  int rawCount = 0;
  CaseSwap caseSwap;
  // Reserved bytes among those read. symbolBin and symbolNoBin follow from it and the
  // offset, since the counters are only asked for at a byte just read.
  std::int64_t reservedRead = 0;
  std::int64_t symbolBin() const { return kSymbolBinStart + reservedRead; }
  std::int64_t symbolNoBin() const { return offsetOf(p) - reservedRead; }
  // The last word when it ends the input: written after the statistics line, as the
  // scanner met the end.
  const std::uint8_t* lastWord = nullptr;
  int lastWordLen = 0;
  EWordType lastWordType = LOWERWORD;
  std::uint8_t wordBuf[kMaxWordLen + 1 + kWordSlack];  // a word near the end of the window

  // --- Word emitter state
  int spaceBefore = 0;

  // --- EOL coding state
  // fftell, the bytes read after the first, is the offset of p: the scanner has always
  // read the byte after the one it handles, or met the end there.
  std::int64_t fftell() const { return offsetOf(p); }
  // A CR LF is one candidate, read with its LF: fftell has run one byte further past it
  // than past any other candidate.
  std::int64_t crlfLineLength() const { return fftell() - 1 - lastEOL; }
  std::int64_t lastEOL = first_lastEOL(EolSide::Encoder);
  std::int64_t eolCount = 0;
  int EOLType = kEolUnknown;
  bool initOrder = false;
  EolModel model;
  RangeEncoder coder;
  std::vector<std::uint16_t>* decisionLog = nullptr;

  // --- Segment scans
  // The scan stops at stopOffset, and sees the input up to viewEnd only.
  std::int64_t stopOffset = INT64_MAX;
  std::int64_t viewEnd = INT64_MAX;
  std::int64_t closestMargin_ = INT64_MIN;
};

}  // namespace zok::core
