#include "decoder/decoder.h"

#include <algorithm>
#include <array>

#include "common/byte_io.h"
#include "common/codeword.h"
#include "common/control_bytes.h"
#include "common/error.h"
#include "container/container.h"
#include "decoder/decoder_inl.h"
#include "decoder/output_stage_inl.h"
#include "decoder/parallel_decoder.h"
#include "decoder/write_behind.h"

namespace zok::core {

DecodeResult decode(ByteSource& input, ByteSink& output, const Options& options,
                    const WordTable* words, const Reporter& reporter) {
  // Decoding on without the words would restore a different text and call it a success.
  if (options.useDictionary && words == nullptr) fail_dictionary_required();
  if (options.threads > 1) return decode_in_parallel(input, output, options, words, reporter);
  Decoder decoder(input, output, options, words, reporter);
  return decoder.run(options.useEOLcoding);
}

DecodeResult decode_serial(ByteSource& input, ByteSink& output, const Options& options,
                           WordCache* cache, const Reporter& reporter) {
  if (options.useDictionary && cache == nullptr) fail_dictionary_required();
  Decoder decoder(input, output, options, nullptr, reporter, cache);
  return decoder.run(options.useEOLcoding);
}

Decoder::Decoder(ByteSource& input, ByteSink& output, const Options& options,
                 const WordTable* table, const Reporter& reporter)
    : Decoder(input, output, options, table, reporter, nullptr) {}

Decoder::Decoder(ByteSource& input, ByteSink& output, const Options& options,
                 const WordTable* table, const Reporter& reporter, WordCache* cache)
    : input(input),
      output(output),
      tables(byte_tables(options.useDictionary)),
      reporter(reporter),
      useDictionary(options.useDictionary),
      tokenKind(token_kinds(tables, useDictionary)) {
  if (!useDictionary) return;
  if (cache == nullptr) {
    ownWords = table->lend_cache();
    cache = ownWords.get();
  }
  words = cache;
}

DecodeResult Decoder::run(bool useEOLcoding) {
  return finishBody(startBody(useEOLcoding));
}

TokenState Decoder::startBody(bool useEOLcoding) {
  TokenState s;
  s.useEOLcoding = useEOLcoding;
  if (words) s.words = words->view();
  locateBody(s);
  input.seek(kHeaderSize);
  bodyLeft = bodyEnd - kHeaderSize;
  return s;
}

DecodeResult Decoder::finishBody(TokenState s) {
  s = tokenLoop(s);
  output.flush();  // a full disk is found before success is reported
  reporter.info("Decoding finished (%lld->%lld bytes)\n", static_cast<long long>(fileSize),
                static_cast<long long>(s.fftell()));
  DecodeResult result;
  result.inputSize = fileSize;
  result.outputSize = s.fftell();
  result.eolStreamSize = static_cast<std::int64_t>(eolStream.size());
  return result;
}

// Reads the trailer: where the body ends and whether an EOL stream follows it.
void Decoder::locateBody(TokenState& s) {
  const BodyBounds bounds = locate_body(input);
  fileSize = bounds.fileSize;
  bodyEnd = bounds.bodyEnd;
  if (!bounds.hasTrailer) {
    s.useEOLcoding = false;
    reporter.info("Decoding file (%lld bytes)\n", static_cast<long long>(fileSize));
    return;
  }
  const std::int64_t N = bounds.streamLength;
  if (N == 0) {
    s.useEOLcoding = false;  // guard trailer: no stream
  } else {
    eolStream.resize(static_cast<std::size_t>(N));
    input.seek(bodyEnd);
    if (!input.read(eolStream.data(), eolStream.size())) fail_corrupt();
    s.beforeDecision |= TokenState::kResetModel;
    // A stream too short to start on is reported before any progress line.
    s.coder.startDecoding(eolStream.data(), static_cast<std::uint32_t>(N));
  }
  reporter.info("Decoding file (%lld bytes), EOL stream=%lld bytes\n",
                static_cast<long long>(fileSize), static_cast<long long>(N));
}

// The window is used up: the next one starts right after it, and is cut where the body
// ends. Empty at the end of the body.
Decoder::Window Decoder::nextWindow() {
  input.skip(static_cast<std::size_t>(windowEnd - windowStart));
  windowStart = windowEnd = nullptr;
  if (bodyLeft <= 0 || !input.fill()) return {nullptr, nullptr};
  const std::size_t n =
      std::min<std::size_t>(input.available(), static_cast<std::size_t>(bodyLeft));
  bodyLeft -= static_cast<std::int64_t>(n);
  windowStart = input.data();
  windowEnd = windowStart + n;
  return {windowStart, windowEnd};
}

// A body that ends inside a token comes from no encoder.
void Decoder::bodyEndsInsideAToken() {
  fail_corrupt();
}

Decoder::Block Decoder::commitAndReserve(std::uint8_t* out) {
  commitOutput(out);
  outStart = output.reserve(kOutputBlock);
  return {outStart, outStart + kOutputBlock,
          static_cast<std::intptr_t>(outWritten) - reinterpret_cast<std::intptr_t>(outStart)};
}

void Decoder::commitOutput(std::uint8_t* out) {
  output.advance(static_cast<std::size_t>(out - outStart));
  outWritten += out - outStart;
  outStart = out;
}

// The tokens that start before stop, as tokenLoop decodes them; a worker's segment stops
// early when its buffers are full.
void Decoder::decodeRange(TokenState& s, std::int64_t stop) {
  while (position(s) < stop && !segmentFull(s)) {
    const int c = nextByte(s);
    if (c < 0) return;
    ensureRoom(s);
    if (s.rawCount > 0) [[unlikely]] {
      rawByte(s, c);
    } else {
      token(s, c);
    }
  }
}

void Decoder::decodeUntil(TokenState& s, std::int64_t stop) {
  try {
    if (s.out == nullptr) nextOutputBlock(s);
    decodeRange(s, stop);
  } catch (...) {
    commitOutput(s.out);
    throw;
  }
}

// The body read on from offset, a token start: the window ahead is dropped.
void Decoder::moveTo(TokenState& s, std::int64_t offset) {
  input.seek(offset);
  windowStart = windowEnd = nullptr;
  s.in = s.inLimit = nullptr;
  bodyLeft = bodyEnd - offset;
}

Decoder::Block Decoder::lendThrough(std::uint8_t* out, const std::uint8_t* bytes, std::size_t n,
                                    WriteBehindSink& sink) {
  commitOutput(out);
  sink.lend(bytes, n);
  outWritten += static_cast<std::int64_t>(n);
  return commitAndReserve(outStart);
}

bool Decoder::continuesInto(const TokenState& s, const SegmentEnd& end) const {
  const TokenState cut;
  if (position(s) != end.begin) return false;
  // With the dictionary a codeword starts at a cut, and with a space before it that word
  // ends upper case whether it was in force or not.
  const int upperMode = useDictionary && s.upperMode == 1 ? cut.upperMode : s.upperMode;
  if (s.spaceBefore != cut.spaceBefore || upperMode != cut.upperMode ||
      s.capitalNext != cut.capitalNext || s.rawCount != cut.rawCount ||
      s.bufferedChar != cut.bufferedChar || s.caseSwap.swapCase != cut.caseSwap.swapCase)
    return false;
  // With the counts before the segment, an escape opens a stretch when symbolBin -
  // symbolNoBin, less any CR written before it, is not below 0.
  return end.closestMargin == SegmentEnd::kNoEscape ||
         s.symbolBin - s.symbolNoBin() + end.closestMargin - kSymbolBinStart < 0;
}

namespace {

// The character terms of a context whose next character is a space, and whose previous one
// is a space or a line end, which the context takes as a space.
constexpr int kNextIsSpace = detail::kEolContextTerms.next[' ' + 1];
constexpr int kPrevIsSpace = detail::kEolContextTerms.prev[static_cast<unsigned char>(' ')];
static_assert(detail::kEolContextTerms.prev[static_cast<unsigned char>('\n')] == kPrevIsSpace);

// The plain spaces of a worker's events from p on (no line feed, model reset or unknown
// previous character), decided one after another until one is a line end (lineEnd set, p
// left at it) or an event is not a plain space. lineOrigin is where the segment's offsets
// start, less lastEOL, so that an offset plus it is the line length. What the decisions
// carry stays in registers; a failing decision leaves `failing` at its event.
const std::uint32_t* decide_spaces(EolModel& model, RangeDecoder& coder, const std::uint32_t* p,
                                   const std::uint32_t* end, std::int64_t lineOrigin, bool& lineEnd,
                                   const std::uint32_t*& failing) {
  using namespace segment_event;
  RangeDecoder c = coder;
  try {
    for (; p != end; ++p) {
      const std::uint32_t term = *p & 0xFF;
      if (term > kLastTerm) [[unlikely]]
        break;
      // The line length is at least 1: lastEOL is where an LF was written.
      const auto length = static_cast<std::uint64_t>(lineOrigin + (*p >> kOffsetShift));
      const int k = EolModel::lengthTermOfLine(length) + static_cast<int>(term);
      if (model.decode(c, k) != 0) [[unlikely]] {
        lineEnd = true;
        break;
      }
    }
  } catch (...) {
    failing = p;
    throw;
  }
  coder = c;
  return p;
}

}  // namespace

// A worker's spaces stay where they are, and its line ends are patched in: the bytes are
// handed on once. A CR LF line end needs a byte more, so what comes before it is handed on
// first, then the CR.
void Decoder::takeSegment(TokenState& state, const SegmentEnd& end, std::uint8_t* bytes,
                          const SegmentEvents& events, WriteBehindSink& sink) {
  using namespace segment_event;
  const auto& terms = detail::kEolContextTerms;
  TokenState s = state;
  if (s.out == nullptr) nextOutputBlock(s);
  // What the decisions carry from one to the next, in locals of their own that stay in
  // registers: the output stores would force members of s back to memory.
  RangeDecoder coder = s.coder;
  std::int64_t lastEOL = s.lastEOL;
  int lastChar = s.lastChar;
  // No decision comes between a reset here and one at the first space.
  if ((s.beforeDecision & TokenState::kResetModel) != 0) {
    s.beforeDecision = 0;
    model.InitOrder1();
  }
  std::int64_t origin = s.fftell();  // of the segment's bytes, with the CRs written in them
  std::size_t handedOn = 0;          // bytes of the segment before the CR of a line end
  std::size_t at = 0;
  const std::uint32_t* p = events.data();
  const std::uint32_t* const last = p + events.count;
  const std::uint32_t* failing = nullptr;
  try {
    while (p != last) {
      bool lineEnd = false;
      const std::uint32_t* const stop =
          decide_spaces(model, coder, p, last, origin - lastEOL, lineEnd, failing);
      if (stop != p) lastChar = ' ';
      p = stop;
      if (p == last) break;
      const std::uint32_t event = *p++;
      at = event >> kOffsetShift;
      if (!lineEnd) {
        const std::int64_t position = origin + static_cast<std::int64_t>(at);
        std::uint32_t term = event & 0xFF;
        if (term == kLineFeedTerm) {
          lastEOL = position;
          lastChar = '\n';
          continue;
        }
        if ((term & kReset) != 0) model.InitOrder1();
        term &= ~kReset;
        if (term >= kUnknownPrev) term = term - kUnknownPrev + terms.prev[lastChar & 0xFF];
        const auto length = static_cast<std::uint64_t>(position - lastEOL);
        const int k = EolModel::lengthTermOfLine(length) + static_cast<int>(term);
        if (model.decode(coder, k) == 0) {
          lastChar = ' ';
          continue;
        }
      }
      if (crBeforeLineFeed(s.EOLType, coder)) {
        const std::size_t from = handedOn;
        handedOn = at;
        handOnSegmentBytes(s, bytes + from, at - from, sink);
        ensureRoom(s);
        *s.out++ = '\r';
        ++origin;
      }
      bytes[at] = '\n';
      lastChar = '\n';
      lastEOL = origin + static_cast<std::int64_t>(at);
    }
    at = end.outputSize;
  } catch (...) {
    if (failing != nullptr) at = *failing >> kOffsetShift;
    // The bytes before the space that failed, as the serial decode leaves them.
    handOnSegmentBytes(s, bytes + handedOn, at - handedOn, sink);
    commitOutput(s.out);
    state = s;
    throw;
  }
  s.coder = coder;
  s.lastEOL = lastEOL;
  s.lastChar = lastChar;
  handOnSegmentBytes(s, bytes + handedOn, end.outputSize - handedOn, sink);
  const TokenState& r = end.reached;
  s.spaceBefore = r.spaceBefore;
  s.upperMode = r.upperMode;
  s.capitalNext = r.capitalNext;
  s.rawCount = r.rawCount;
  s.bufferedChar = r.bufferedChar;
  s.caseSwap = r.caseSwap;
  // A space written last stands for a space or a line end, which the context does not
  // tell apart.
  if (r.lastChar != kUnknownChar) s.lastChar = r.lastChar;
  s.beforeDecision |= r.beforeDecision & TokenState::kResetModel;
  s.symbolBin += r.symbolBin - kSymbolBinStart;
  state = s;
  moveTo(state, end.position);
}

SegmentEnd Decoder::decodeSegment(std::int64_t begin, std::int64_t stop, std::int64_t bodyEndAt,
                                  bool useEOLcoding, SegmentEvents& events) {
  TokenState s;
  s.useEOLcoding = useEOLcoding;
  s.lastChar = kUnknownChar;
  s.beforeDecision = TokenState::kLogSpace;
  if (words) s.words = words->view();
  // A segment stops once it has logged kSegmentEvents, and no token logs as many as the
  // spaces that fit in one output block.
  events.memory.reserve((kSegmentEvents + kOutputBlock) * sizeof(std::uint32_t));
  events_ = firstEvent_ = reinterpret_cast<std::uint32_t*>(events.memory.data());
  bodyEnd = bodyEndAt;
  input.seek(begin);
  bodyLeft = bodyEnd - begin;
  nextOutputBlock(s);
  events.count = 0;
  decodeRange(s, stop);
  commitOutput(s.out);
  events.count = static_cast<std::size_t>(events_ - firstEvent_);
  SegmentEnd end;
  end.begin = begin;
  end.position = position(s);
  end.closestMargin = closestMargin;
  end.outputSize = static_cast<std::size_t>(s.fftell());
  end.reached = s;
  return end;
}

TokenState Decoder::tokenLoop(TokenState s) {
  try {
    nextOutputBlock(s);
    for (int c = nextByte(s); c >= 0; c = nextByte(s)) {
      ensureRoom(s);
      if (s.rawCount > 0) [[unlikely]] {
        rawByte(s, c);
      } else {
        token(s, c);
      }
    }
    ensureRoom(s);
    hook_putc(s, -1);
  } catch (...) {
    commitOutput(s.out);
    throw;
  }
  commitOutput(s.out);
  return s;
}

// The kind of token each byte starts, for one run's dictionary switch.
std::array<Decoder::TokenKind, 256> Decoder::token_kinds(const ByteTables& tables,
                                                         bool useDictionary) {
  std::array<TokenKind, 256> kinds;
  for (int c = 0; c < 256; ++c) {
    if (useDictionary && tables.addSymbols[c] != 0) {
      kinds[c] = TokenKind::Word;
    } else if (c == ' ') {
      kinds[c] = TokenKind::Space;
    } else if (is_lower(c)) {
      kinds[c] = TokenKind::SmallLetter;
    } else if (is_control_byte(c)) {
      kinds[c] = TokenKind::Control;
    } else {
      kinds[c] = TokenKind::Literal;
    }
  }
  return kinds;
}

// The tokens of most bytes inline; flags, escapes and CR LF apart. Tested in order of
// frequency with plain branches: a jump table on the kind mispredicts at most tokens.
void Decoder::token(TokenState& s, int c) {
  const TokenKind kind = tokenKind[c];
  if (kind == TokenKind::Word) {
    dictionaryWord(s, c);
  } else if (kind == TokenKind::Space) {
    literal(s, c);
    literalSpaceRun(s);
  } else if (kind == TokenKind::SmallLetter) {
    literal(s, c);
    literalLetterRun(s);
  } else if (kind == TokenKind::Literal) {
    literal(s, c);
  } else {
    controlToken(s, c);
  }
}

void Decoder::controlToken(TokenState& s, int c) {
  switch (c) {
    case CHAR_ESCAPE:
      escape(s);
      break;
    case CHAR_FIRSTUPPER:
      s.capitalNext = true;
      s.upperMode = 0;
      break;
    case CHAR_CRLF:
      hook_putc(s, '\r');
      literal(s, '\n');
      break;
    case CHAR_UPPERWORD:
      s.upperMode = 2;
      break;
    case CHAR_NOSPACE:
      if (s.upperMode == 2) s.upperMode = 1;
      s.spaceBefore = 0;
      break;
    default:  // CHAR_UPPEREND
      s.capitalNext = false;
      s.upperMode = 0;
  }
}

// After a literal small letter, the small letters that follow it in the body: each is a
// literal token that leaves the case state as it is, and the letter before has released
// any held space and cleared the case swap (a letter never sets it), so each costs one
// read and one write. The run stops at the end of the window or of the output room; what
// follows is read as tokens again.
void Decoder::literalLetterRun(TokenState& s) {
  static_assert(every_letter_closes_case_swap() && text_bytes_never_reserved());
  const int shift = s.upperMode != 0 ? 32 : 0;
  const std::size_t room = static_cast<std::size_t>(s.outLimit - s.out);
  const std::uint8_t* end = s.in + std::min(static_cast<std::size_t>(s.inLimit - s.in), room);
  const std::uint8_t* p = s.in;
  std::uint8_t* o = s.out;
  while (p != end && is_lower(*p)) *o++ = static_cast<std::uint8_t>(*p++ - shift);
  if (o != s.out) s.lastChar = o[-1];
  s.in = p;
  s.out = o;
}

// After a literal space, the literal spaces that follow it in the body (an indented line
// holds many): the space before has ended upper case, so each only spends a pending
// capital and goes to the output stage; with EOL coding that space is held, and each one
// releases the one before and is held in turn. The run stops at the end of the window or
// of the output room, where each space may need two bytes.
void Decoder::literalSpaceRun(TokenState& s) {
  const std::size_t room = static_cast<std::size_t>(s.outLimit - s.out) / 2;
  const std::uint8_t* end = s.in + std::min(static_cast<std::size_t>(s.inLimit - s.in), room);
  if (s.useEOLcoding) {
    if (s.beforeDecision == 0) [[likely]] {
      decideSpaceRun(s, end);
      return;
    }
    if (s.beforeDecision == TokenState::kLogSpace) {
      logSpaceRun(s, end);
      return;
    }
    while (s.in != end && *s.in == ' ') {
      ++s.in;
      s.capitalNext = false;
      releaseHeldSpace(s, ' ');
    }
    return;
  }
  while (s.in != end && *s.in == ' ') {
    ++s.in;
    s.capitalNext = false;
    hook_putc(s, ' ');
  }
}

// The spaces of a literal run under EOL coding: each releases the space held before it,
// whose next character is therefore a space. Its context's character terms are those of
// two spaces after the first decision (a line end counts as a space before a character),
// so only the line length moves from one to the next. The coder and the output position
// are locals here, which the byte stores to the output cannot alias.
void Decoder::decideSpaceRun(TokenState& s, const std::uint8_t* end) {
  const auto& terms = detail::kEolContextTerms;
  const std::uint8_t* p = s.in;
  if (p == end || *p != ' ') return;
  s.capitalNext = false;
  RangeDecoder coder = s.coder;
  std::uint8_t* out = s.out;
  // Where lastEOL stands in the output window: the line length is out - lineStart.
  std::intptr_t lineStart = static_cast<std::intptr_t>(s.lastEOL - s.outBase);
  int charTerms = terms.prev[s.lastChar & 0xFF] + kNextIsSpace;
  try {
    do {
      ++p;
      const auto length =
          static_cast<std::uint64_t>(reinterpret_cast<std::intptr_t>(out) - lineStart);
      const int k = EolModel::lengthTermOfLine(length) + charTerms;
      charTerms = kPrevIsSpace + kNextIsSpace;
      if (model.decode(coder, k) == 0) [[likely]] {
        *out++ = ' ';
        continue;
      }
      if (crBeforeLineFeed(s.EOLType, coder)) *out++ = '\r';
      lineStart = reinterpret_cast<std::intptr_t>(out);
      *out++ = '\n';
    } while (p != end && *p == ' ');
  } catch (...) {
    s.out = out;  // what was restored before the failing decision
    s.lastEOL = s.outBase + lineStart;
    throw;
  }
  s.lastChar = out[-1];
  s.in = p;
  s.out = out;
  s.coder = coder;
  s.lastEOL = s.outBase + lineStart;
}

// A worker's run of literal spaces: each releases the space held before it, which is
// logged with a space for its next character and written as a space.
void Decoder::logSpaceRun(TokenState& s, const std::uint8_t* end) {
  using namespace segment_event;
  const auto& terms = detail::kEolContextTerms;
  const std::uint8_t* p = s.in;
  if (p == end || *p != ' ') return;
  s.capitalNext = false;
  std::uint8_t* out = s.out;
  std::uint32_t* event = events_;
  std::uint32_t charTerms =
      (s.lastChar == kUnknownChar ? kUnknownPrev : terms.prev[s.lastChar & 0xFF]) + kNextIsSpace;
  do {
    ++p;
    *event++ = static_cast<std::uint32_t>((s.outBase + reinterpret_cast<std::intptr_t>(out))
                                          << kOffsetShift) |
               charTerms;
    charTerms = kPrevIsSpace + kNextIsSpace;
    *out++ = ' ';
  } while (p != end && *p == ' ');
  events_ = event;
  s.in = p;
  s.out = out;
  s.lastChar = ' ';
}

void Decoder::escape(TokenState& s) {
  s.capitalNext = false;
  s.upperMode = 0;
  const int b = requireByte(s);
  hook_putc(s, b);
  // A worker's segment opens no stretch: the counts before it are not known, and the
  // writer takes the segment only when none could have opened with them.
  if (events_ != nullptr) [[unlikely]] {
    if (is_binary_byte(b)) closestMargin = std::max(closestMargin, s.symbolBin - s.symbolNoBin());
    return;
  }
  // Mirrors the encoder: the counts now include b and any space it released.
  if (opens_raw_stretch(s.symbolBin, s.symbolNoBin(), b)) s.rawCount = kRawRun;
}

// A codeword of one to three bytes to its code index. Whether the first and second bytes
// are prefix symbols is a coin toss from word to word, so while two more bytes are in the
// window both are read and the codeword is parsed by table loads without a branch (word
// tokens exist only with the dictionary, whose tables kPackedIndex holds); a continuation
// byte that is no codeword byte, or a third byte that is a prefix symbol, goes the byte
// by byte way, which reports it.
int Decoder::readCodeIndex(TokenState& s, int first) {
  if (s.inLimit - s.in < 2) [[unlikely]] {
    // A word token starts with a codeword byte, whose symbol is never negative.
    const int s0 = tables.codeword2sym[first] & 0xFF;
    return continues_codeword(s0) ? readLongCodeIndex(s, s0) : code_index_of(s0);
  }
  const PackedIndex::Parsed code = kPackedIndex.of(static_cast<unsigned>(first), s.in[0], s.in[1]);
  if (code.index >= PackedIndex::kNotWhole) [[unlikely]]
    return readLongCodeIndex(s, tables.codeword2sym[first] & 0xFF);
  s.in += code.length - 1;
  return static_cast<int>(code.index);
}

// The rest of a codeword whose first byte, of symbol s0, is followed by another. The body
// of a valid file holds only codeword bytes here and a final symbol last.
int Decoder::readLongCodeIndex(TokenState& s, int s0) {
  const int s1 = tables.symbolOrNone[requireByte(s)];
  const int s2 = continues_codeword(s1) ? tables.symbolOrNone[requireByte(s)] : 0;
  const Codeword code = parse_codeword(s0, s1, s2);
  if (code.fault == CodewordFault::ThirdByteIsAPrefix) [[unlikely]]
    thirdByteIsAPrefix();
  if (code.fault != CodewordFault::None) [[unlikely]]
    fail_corrupt();
  return code.index;
}

void Decoder::thirdByteIsAPrefix() {
  reporter.info("error\n");
  fail_corrupt();
}

void Decoder::dictionaryWord(TokenState& s, int first) {
  if (s.spaceBefore == 1) s.upperMode = s.upperMode == 2 ? 1 : 0;
  const WordCache::Word word = words->find(s.words, readCodeIndex(s, first));
  const bool capitalFirst = s.capitalNext;
  s.capitalNext = false;
  // A small-letter word has a length; no word (length 0) is refused on the other way.
  if (word.lowerOnly && s.upperMode == 0) [[likely]] {
    copyLowerWord(s, word, capitalFirst);
    return;
  }
  if (word.length == 0) [[unlikely]]
    fail_corrupt();
  if (s.spaceBefore == 1) {
    hook_putc(s, ' ');
  } else {
    s.spaceBefore = 1;
  }
  writeWordBytes(s, word, capitalFirst);
}

// The usual word: small letters, at most its first one made capital. The space before it
// and its first byte go through the output stage's rules by hand: the space is held, and
// released at once by the letter, so it is decided straight away (after a space held
// before it, which this one releases); the letter ends the case swap state, letters being
// neither spaces nor sentence ends. The rest keeps every state as it is and is copied
// whole. Copying 32 bytes whatever the length is one load and one store for most words:
// the cache pads its words and ensureRoom leaves kTokenRoom.
void Decoder::copyLowerWord(TokenState& s, const WordCache::Word& word, bool capitalFirst) {
  static_assert(every_letter_closes_case_swap() && text_bytes_never_reserved());
  const int first = word.bytes[0] - (capitalFirst ? 32 : 0);
  if (s.spaceBefore == 1) {
    if (s.useEOLcoding) {
      if (s.bufferedChar >= 0) releaseHeldSpace(s, ' ');
      releaseHeldSpace(s, first);
      s.bufferedChar = -1;
    } else {
      plainOutput(s, ' ');
    }
  } else {
    s.spaceBefore = 1;
    if (s.bufferedChar >= 0) {
      releaseHeldSpace(s, first);
      s.bufferedChar = -1;
    }
  }
  if (word.length <= WordCache::kReadPast) [[likely]] {
    std::memcpy(s.out, word.bytes, WordCache::kReadPast);
  } else {
    std::memcpy(s.out, word.bytes, word.length);
  }
  // A letter leaves a clear case swap clear and comes out as it is: only an open one asks.
  // Then the last byte written is the last character as the context takes it.
  if (s.caseSwap.swapCase) [[unlikely]] {
    s.out[0] = static_cast<std::uint8_t>(s.caseSwap.apply(first));
    s.lastChar = word.length == 1 ? first : word.bytes[word.length - 1];
  } else {
    s.out[0] = static_cast<std::uint8_t>(first);
    s.lastChar = s.out[word.length - 1];
  }
  s.out += word.length;
}

// Any other word, byte by byte through the output stage: upper case is byte minus 32,
// applied to the word's bytes as they stand. After a byte, a run of bytes that are letters
// once shifted needs none of the output stage's bookkeeping once no space is held and the
// case swap is clear: letters keep both so and are never reserved.
void Decoder::writeWordBytes(TokenState& s, const WordCache::Word& word, bool capitalFirst) {
  static_assert(every_letter_closes_case_swap() && text_bytes_never_reserved());
  const int shift = s.upperMode != 0 ? 32 : 0;
  const std::uint8_t* bytes = word.bytes;
  for (std::uint32_t i = 0; i < word.length; ++i) {
    int b = bytes[i];
    if (i == 0 && capitalFirst) b = (b - 32) & 0xFF;
    b = (b - shift) & 0xFF;
    hook_putc(s, b);
    if (s.bufferedChar >= 0 || s.caseSwap.swapCase) continue;
    while (i + 1 < word.length && is_ascii_letter((bytes[i + 1] - shift) & 0xFF)) {
      b = (bytes[++i] - shift) & 0xFF;
      *s.out++ = static_cast<std::uint8_t>(b);
    }
    s.lastChar = b;
  }
}

}  // namespace zok::core
