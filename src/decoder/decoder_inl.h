// Implementation of decoder.cpp: the state of one inverse transform, shared by the token
// decoder (decoder.cpp) and the output stage (output_stage_inl.h). The parallel decode
// (parallel_decoder.cpp) includes it for the Decoder's segment interface alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "common/byte_sink.h"
#include "common/byte_tables.h"
#include "common/case_swap.h"
#include "common/compiler.h"
#include "common/letters.h"
#include "common/raw_stretch.h"
#include "decoder/decoder.h"
#include "dictionary/word_table.h"
#include "eol/eol_model.h"
#include "eol/range_coder.h"

namespace zok::core {

class WriteBehindSink;

// lastChar of a segment decoded on its own before it has written anything: the byte
// before the segment is not known to it.
inline constexpr int kUnknownChar = -2;

// Everything a token reads or writes, held by the token loop as one local so that the
// compiler keeps it in registers. As members of Decoder it could not: a byte stored
// through the output pointer may alias any member, so each one would be loaded again
// after every byte written, and the range, the output position and lastEOL are on the
// path from one decision to the next. So every step of a token is inlined and the state's
// address never escapes; what is not inlined (a new window, a new output block, spelling a
// word) takes and returns plain values.
//
// Bytes are read straight from the source's window and written straight into room
// reserved in the sink. fftell() is the output position, so it costs nothing per byte;
// and since every written byte is counted exactly once, symbolNoBin() is fftell() plus
// the start value of symbolBin less symbolBin, which counts the reserved bytes only.
struct TokenState {
  // --- Body input: the source's window, cut at the end of the body
  const std::uint8_t* in = nullptr;
  const std::uint8_t* inLimit = nullptr;

  // --- Output window: fftell() = outBase + out
  std::uint8_t* out = nullptr;
  std::uint8_t* outLimit = nullptr;
  std::intptr_t outBase = 0;

  // --- Token decoder
  int spaceBefore = 1;
  int upperMode = 0;  // 0 off, 2 armed by CHAR_UPPERWORD, 1 in force
  bool capitalNext = false;
  int rawCount = 0;
  WordCache::View words{};

  // --- Output stage
  bool useEOLcoding = false;  // set once the trailer is read
  int bufferedChar = -1;
  int lastChar = 0;
  std::int64_t lastEOL = first_lastEOL(EolSide::Decoder);
  int EOLType = kEolUnknown;
  CaseSwap caseSwap;
  std::int64_t symbolBin = kSymbolBinStart;
  // The rare work before a held space's decision, told by one test: kResetModel, the EOL
  // model is reset first (at the start and after each raw stretch); kLogSpace, the space
  // is logged for the writer instead (a worker's segment).
  static constexpr std::uint8_t kResetModel = 1;
  static constexpr std::uint8_t kLogSpace = 2;
  std::uint8_t beforeDecision = 0;
  RangeDecoder coder;

  std::int64_t fftell() const { return outBase + reinterpret_cast<std::intptr_t>(out); }
  std::int64_t symbolNoBin() const { return fftell() + kSymbolBinStart - symbolBin; }
};

// A segment of the body decoded on its own, from the state the serial decode has at a cut
// (a space before the next word, nothing held, no raw stretch, no case swap) but without
// the bytes before it: its line ends are not known yet, so every held space is written as
// a space, and each one, with every literal LF, is logged for the thread that writes the
// output, which decides them in order. An event packs the output offset of the space or
// LF (bits 8 up), whether the EOL model is reset before its decision (bit 7), and in bits
// 0-6 the part of its context that the characters give (the previous one's term plus the
// next one's), kUnknownPrev plus the next one's term while the segment has written
// nothing before the space, or kLineFeedTerm for an LF. Any value above kLastTerm in the
// low byte is one of the rare cases, told by one comparison.
namespace segment_event {
inline constexpr std::uint32_t kLastTerm = 5 * 13 + 3;
inline constexpr std::uint32_t kUnknownPrev = 100;
inline constexpr std::uint32_t kLineFeedTerm = 127;
inline constexpr std::uint32_t kReset = 128;
inline constexpr int kOffsetShift = 8;
}  // namespace segment_event

// The events of a worker's segment, in memory that serves one segment after another.
struct SegmentEvents {
  RawBlock memory;
  std::size_t count = 0;
  const std::uint32_t* data() const {
    return reinterpret_cast<const std::uint32_t*>(memory.data());
  }
};

// How a segment's decode ended: the state after its last token, where the next token
// starts, and what the state before the segment must be for it to stand.
struct SegmentEnd {
  TokenState reached;
  std::int64_t begin = 0;
  std::int64_t position = 0;
  // The closest an escaped binary byte came to opening a raw stretch, which a segment
  // never does: the largest symbolBin - symbolNoBin after one, counting from the start
  // values at the segment's start; kNoEscape when there was none.
  static constexpr std::int64_t kNoEscape = INT64_MIN;
  std::int64_t closestMargin = kNoEscape;
  std::size_t outputSize = 0;
};

class Decoder {
 public:
  Decoder(ByteSource& input, ByteSink& output, const Options& options, const WordTable* words,
          const Reporter& reporter);
  // cache: the word cache of a worker, used for one segment after another; null makes one.
  Decoder(ByteSource& input, ByteSink& output, const Options& options, const WordTable* words,
          const Reporter& reporter, WordCache* cache);
  DecodeResult run(bool useEOLcoding);

  // --- The writer's side of a parallel decode: startBody, then any mix of decodeUntil and
  // takeSegment in body order, then finishBody.
  TokenState startBody(bool useEOLcoding);
  std::int64_t bodyEndOffset() const { return bodyEnd; }
  std::int64_t position(const TokenState& s) const {
    return input.position() + (s.in - windowStart);
  }
  // Decodes serially, EOL decisions and all, the tokens that start before stop.
  void decodeUntil(TokenState& s, std::int64_t stop);
  // The segment that a worker decoded stands at s: it starts where s stands, and from the
  // state it assumed.
  bool continuesInto(const TokenState& s, const SegmentEnd& end) const;
  // Writes a segment that stands at s, deciding its line ends, and moves s past it.
  // bytes: the worker's output, which it changes, and lends to sink, the output (after what
  // is written before it), rather than copy it.
  void takeSegment(TokenState& s, const SegmentEnd& end, std::uint8_t* bytes,
                   const SegmentEvents& events, WriteBehindSink& sink);
  DecodeResult finishBody(TokenState s);

  // --- A worker's side: the tokens that start in [begin, stop), or fewer when the output
  // reaches kSegmentOutput; the input holds the body up to bodyEnd.
  static constexpr std::int64_t kSegmentOutput = 4 << 20;
  static constexpr std::ptrdiff_t kSegmentEvents = 1 << 20;
  SegmentEnd decodeSegment(std::int64_t begin, std::int64_t stop, std::int64_t bodyEnd,
                           bool useEOLcoding, SegmentEvents& events);

 private:
  // No token writes more: two released spaces as CR LF each, a word of kMaxWordLength
  // bytes and the bytes a word copy may write past its end.
  static constexpr std::ptrdiff_t kTokenRoom = 512;
  static constexpr std::size_t kOutputBlock = 16 * 1024;

  // --- Start and end
  void locateBody(TokenState& s);
  TokenState tokenLoop(TokenState s);
  ZOK_HOT_INLINE void decodeRange(TokenState& s, std::int64_t stop);
  bool segmentFull(const TokenState& s) const {
    return events_ != nullptr &&
           (s.fftell() >= kSegmentOutput || events_ - firstEvent_ >= kSegmentEvents);
  }
  void moveTo(TokenState& s, std::int64_t offset);
  ZOK_HOT_INLINE void logSpace(TokenState& s, int next);
  void logLineFeed(const TokenState& s) {
    *events_++ = static_cast<std::uint32_t>(s.fftell() << segment_event::kOffsetShift) |
                 segment_event::kLineFeedTerm;
  }
  // A segment's bytes written after those of s: a long stretch is lent to the sink as it is.
  void handOnSegmentBytes(TokenState& s, const std::uint8_t* bytes, std::size_t n,
                          WriteBehindSink& sink) {
    if (n <= static_cast<std::size_t>(s.outLimit - s.out) && n < kOutputBlock) {
      if (n != 0) std::memcpy(s.out, bytes, n);
      s.out += n;
      return;
    }
    const Block b = lendThrough(s.out, bytes, n, sink);
    s.out = b.begin;
    s.outLimit = b.end;
    s.outBase = b.base;
  }

  // --- Body input
  ZOK_HOT_INLINE int nextByte(TokenState& s) {
    if (s.in != s.inLimit) [[likely]]
      return *s.in++;
    return refillByte(s);
  }
  ZOK_HOT_INLINE int refillByte(TokenState& s) {
    const Window w = nextWindow();
    s.in = w.begin;
    s.inLimit = w.end;
    return s.in != s.inLimit ? *s.in++ : -1;
  }
  struct Window {
    const std::uint8_t* begin;
    const std::uint8_t* end;
  };
  Window nextWindow();
  ZOK_HOT_INLINE int requireByte(TokenState& s) {
    const int b = nextByte(s);
    if (b < 0) [[unlikely]]
      bodyEndsInsideAToken();
    return b;
  }
  [[noreturn]] static void bodyEndsInsideAToken();

  // --- Tokens
  enum class TokenKind : std::uint8_t { Word, Space, SmallLetter, Literal, Control };
  static std::array<TokenKind, 256> token_kinds(const ByteTables& tables, bool useDictionary);
  ZOK_HOT_INLINE void token(TokenState& s, int c);
  ZOK_HOT_INLINE void controlToken(TokenState& s, int c);
  ZOK_HOT_INLINE void escape(TokenState& s);
  ZOK_HOT_INLINE void dictionaryWord(TokenState& s, int first);
  ZOK_HOT_INLINE int readCodeIndex(TokenState& s, int first);
  ZOK_HOT_INLINE int readLongCodeIndex(TokenState& s, int s0);
  [[noreturn]] void thirdByteIsAPrefix();
  ZOK_HOT_INLINE void copyLowerWord(TokenState& s, const WordCache::Word& word, bool capitalFirst);
  ZOK_HOT_INLINE void writeWordBytes(TokenState& s, const WordCache::Word& word, bool capitalFirst);
  // A literal byte: a small letter under upper case comes out capital; any other byte
  // ends upper case; a pending capital applies to the very next literal, whatever it is.
  ZOK_HOT_INLINE void literal(TokenState& s, int ch) {
    if (s.upperMode == 0) {
      if (s.capitalNext) {
        s.capitalNext = false;
        if (is_lower(ch)) ch -= 32;
      }
    } else {
      if (s.upperMode == 2) s.upperMode = 1;
      if (is_lower(ch)) {
        ch -= 32;
      } else {
        s.upperMode = 0;
      }
    }
    hook_putc(s, ch);
  }
  ZOK_HOT_INLINE void literalLetterRun(TokenState& s);
  ZOK_HOT_INLINE void literalSpaceRun(TokenState& s);
  ZOK_HOT_INLINE void decideSpaceRun(TokenState& s, const std::uint8_t* end);
  ZOK_HOT_INLINE void logSpaceRun(TokenState& s, const std::uint8_t* end);
  ZOK_HOT_INLINE void rawByte(TokenState& s, int ch) {
    if (raw_stretch_ends(s.rawCount, ch)) s.beforeDecision |= TokenState::kResetModel;
    emit(s, s.caseSwap.apply(ch));
  }

  // --- Output stage (output_stage_inl.h)
  ZOK_HOT_INLINE void hook_putc(TokenState& s, int ch);
  ZOK_HOT_INLINE void plainOutput(TokenState& s, int ch);
  ZOK_HOT_INLINE void releaseHeldSpace(TokenState& s, int next);
  ZOK_HOT_INLINE void writeLineEnd(TokenState& s);
  // Whether a line end is CR LF rather than LF; the first one reads the file's line-end
  // type from the coder. The type and the coder are passed apart, since the callers that
  // run many decisions keep their coder in a local of its own.
  ZOK_HOT_INLINE static bool crBeforeLineFeed(int& EOLType, RangeDecoder& coder) {
    if (EOLType == kEolUnknown) EOLType = coder.decodeHalf() == 0 ? kEolCrLf : kEolLf;
    return EOLType == kEolCrLf;
  }
  ZOK_HOT_INLINE void emit(TokenState& s, int byte) {
    *s.out++ = static_cast<std::uint8_t>(byte);
    if (tables.reservedSet[byte] != 0) [[unlikely]]
      ++s.symbolBin;
  }

  // --- Output window
  ZOK_HOT_INLINE void ensureRoom(TokenState& s) {
    if (s.outLimit - s.out < kTokenRoom) [[unlikely]]
      nextOutputBlock(s);
  }
  ZOK_HOT_INLINE void nextOutputBlock(TokenState& s) {
    const Block b = commitAndReserve(s.out);
    s.out = b.begin;
    s.outLimit = b.end;
    s.outBase = b.base;
  }
  struct Block {
    std::uint8_t* begin;
    std::uint8_t* end;
    std::intptr_t base;
  };
  Block commitAndReserve(std::uint8_t* out);
  // Hands what has been written up to `out` on to the sink, then lends it n bytes, and
  // reserves a new block.
  Block lendThrough(std::uint8_t* out, const std::uint8_t* bytes, std::size_t n,
                    WriteBehindSink& sink);
  // Hands what has been written up to `out` to the sink: at the end, and before any error
  // leaves the run, so that the sink holds every byte restored up to that point.
  void commitOutput(std::uint8_t* out);

  // --- Parameters
  ByteSource& input;
  ByteSink& output;
  // A copy, not a reference: its address is then fixed relative to the decoder, and a
  // byte stored through the output pointer does not force the reference to be reloaded.
  const ByteTables tables;
  const Reporter& reporter;
  const bool useDictionary;
  const std::array<TokenKind, 256> tokenKind;

  // --- Body bounds
  std::int64_t fileSize = 0;
  std::int64_t bodyEnd = 0;
  const std::uint8_t* windowStart = nullptr;
  const std::uint8_t* windowEnd = nullptr;
  std::int64_t bodyLeft = 0;  // body bytes after the window

  // --- Output window: bytes before outStart are in the sink
  std::uint8_t* outStart = nullptr;
  std::int64_t outWritten = 0;

  // --- Words and EOL decoding
  WordTable::LentCache ownWords;  // when no cache was handed in
  WordCache* words = nullptr;
  std::vector<std::uint8_t> eolStream;
  EolModel model;

  // --- A worker's segment: where its events go (null in the serial decode), and the
  // closest that an escape came to opening a raw stretch
  std::uint32_t* events_ = nullptr;
  std::uint32_t* firstEvent_ = nullptr;
  std::int64_t closestMargin = SegmentEnd::kNoEscape;
};

}  // namespace zok::core
