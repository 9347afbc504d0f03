#include "archive/archive_writer.h"

#include <zok/zok.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams and ZSTD_adjustCParams
#include <zstd.h>

#include <memory>
#include <new>

#include "common/thread_count.h"

namespace zok::archiving {
namespace {

// Within this share of the stored estimate the sample cannot tell the two apart: both are
// compressed and the smaller is kept, so that no archive comes out larger than the input
// stored would.
constexpr double kUndecided = 0.95;

using ContextPtr = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

void check(std::size_t code) {
  if (ZSTD_isError(code))
    throw Refusal(std::string("zstd: ") + ZSTD_getErrorName(code), ErrorCode::CompressorFailed);
}

// The switches as the options give them, or as the sample says compress best.
zok::EncodeOptions given_switches(const ArchiveOptions& archiving) {
  zok::EncodeOptions given;
  given.dictionary = archiving.dictionary;
  given.useEOLcoding = archiving.useEOLcoding;
  given.tryShorter = archiving.tryShorter;
  return given;
}

zok::EncodeOptions chosen_switches(const zok::OptionChoice& choice,
                                   const ArchiveOptions& archiving) {
  zok::EncodeOptions options;
  options.dictionary = choice.useDictionary ? archiving.dictionary : nullptr;
  options.useEOLcoding = choice.useEOLcoding;
  options.tryShorter = choice.tryShorter;
  return options;
}

// One compression context per thread, kept from input to input: the tables of a strong
// level are a hundred megabytes, and fresh memory costs more to map and clear than a small
// input costs to compress.
ZSTD_CCtx* thread_context() {
  thread_local const ContextPtr context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) throw std::bad_alloc();
  check(ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters));
  return context.get();
}

// The binary-tree match finder's tables of a strong level cut to what an input of this
// size can fill, as zstd cuts them for an input whose size it is told: a 4 KB input then
// costs a few megabytes instead of the hundred that the level builds for a stream of
// unknown size. The window stays the level's, and the trees still hold every position, so
// that the frame is the one zstd writes on a pipe. (The faster levels' tables are small,
// and their hash chains would find other matches.)
void fit_tables(ZSTD_CCtx* c, const ArchiveOptions& archiving, std::size_t size) {
  const ZSTD_compressionParameters level =
      ZSTD_getCParams(archiving.level, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  if (archiving.windowLog > 0 || size == 0 || level.strategy < ZSTD_btlazy2) return;
  const ZSTD_compressionParameters fitted = ZSTD_adjustCParams(level, size, 0);
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_hashLog, static_cast<int>(fitted.hashLog)));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_chainLog, static_cast<int>(fitted.chainLog)));
}

// Inputs that zstd compresses on the calling thread: a quarter of the smallest job it
// hands a worker (1 MiB).
constexpr std::size_t kAlone = std::size_t{256} << 10;

// The window asked for, no larger than the input needs, as zstd caps it for an input of
// known size: the input goes in as a stream of unknown size (below), so zstd cannot, and an
// archive of a small file would ask every reader for a window of 2^31 bytes.
int window_for(std::size_t inputSize, int windowLog) {
  int log = 10;  // zstd's smallest window
  while (log < windowLog && (std::size_t{1} << log) < inputSize) ++log;
  return log;
}

}  // namespace

// zstd's own workers for threads as the transforms count them (0: every core); a negative
// count compresses alone.
int zstd_workers(int threads) {
  return threads < 0 ? 1 : core::resolve_threads(threads, 0);
}

std::uint8_t switches_of(const zok::EncodeOptions& options) {
  return static_cast<std::uint8_t>((options.dictionary != nullptr ? kSwitchDictionary : 0) |
                                   (options.useEOLcoding ? kSwitchEolCoding : 0) |
                                   (options.tryShorter ? kSwitchTryShorter : 0));
}

PayloadChoice given_payload(const ArchiveOptions& archiving) {
  PayloadChoice choice;
  choice.options = given_switches(archiving);
  // Without the choice, the sample tells nothing: both are compressed when the input may be
  // stored, and the smaller is kept.
  choice.undecided = archiving.storeWhenLarger;
  return choice;
}

PayloadChoice measured_payload(const zok::OptionChoice& measured, const ArchiveOptions& archiving) {
  const double stored = static_cast<double>(measured.storedSize);
  const double transformed = static_cast<double>(measured.transformedSize);
  PayloadChoice choice;
  choice.store = archiving.storeWhenLarger && transformed >= stored;
  choice.undecided = archiving.storeWhenLarger && transformed > kUndecided * stored;
  choice.options = chosen_switches(measured, archiving);
  return choice;
}

PayloadChoice choose_payload(std::string_view input, const ArchiveOptions& archiving) {
  if (!archiving.chooseOptions) return given_payload(archiving);
  return measured_payload(zok::choose_options(input, given_switches(archiving)), archiving);
}

ZSTD_CCtx* configured_context(const ArchiveOptions& archiving, std::uint64_t inputSize) {
  ZSTD_CCtx* c = thread_context();
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, archiving.level));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
  // A library without threads refuses workers: it compresses alone, to the same frames.
  (void)ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, zstd_workers(archiving.threads));
  if (archiving.windowLog > 0) {
    const int log = inputSize == kSizeUnknown ? archiving.windowLog
                                              : window_for(inputSize, archiving.windowLog);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, log));
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
  }
  return c;
}

void check_zstd(std::size_t code) {
  check(code);
}

std::string zstd_frames(std::string_view input, const ArchiveOptions& archiving, InputSize size) {
  ZSTD_CCtx* c = configured_context(archiving, input.size());
  // Within a quarter of a worker's job zstd's workers write the frame that it writes
  // alone (checked on texts and mails at levels 1 to 22; with long matches they do not): a
  // small input then costs no thread and no buffers for the jobs of a stream.
  if (input.size() < kAlone && archiving.windowLog == 0)
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, 0));
  if (size == InputSize::Announced) {
    check(ZSTD_CCtx_setPledgedSrcSize(c, input.size()));
  } else {
    fit_tables(c, archiving, input.size());
  }
  // The input is handed over as a stream, with its end announced only after it: unless its
  // size was pledged above, zstd then takes it as a pipe of unknown size.
  std::string out(ZSTD_compressBound(input.size()) + ZSTD_CStreamOutSize(), '\0');
  ZSTD_outBuffer sink{out.data(), out.size(), 0};
  ZSTD_inBuffer source{input.data(), input.size(), 0};
  while (source.pos < source.size) check(ZSTD_compressStream2(c, &sink, &source, ZSTD_e_continue));
  // The bound leaves room for every frame, so that the end never waits for more room.
  for (std::size_t left = 1; left != 0;) {
    left = ZSTD_compressStream2(c, &sink, &source, ZSTD_e_end);
    check(left);
    if (left != 0 && sink.pos == sink.size)
      throw Refusal("zstd: output beyond its bound", ErrorCode::CompressorFailed);
  }
  out.resize(sink.pos);
  return out;
}

Archive make_archive(std::string_view input, const ArchiveOptions& archiving,
                     std::uint8_t version) {
  Archive archive;
  archive.originalSize = input.size();
  archive.header.level = static_cast<std::int8_t>(archiving.level);
  const PayloadChoice choice = choose_payload(input, archiving);
  std::string frames;
  if (choice.store) {
    frames = zstd_frames(input, archiving, InputSize::Announced);
  } else {
    archive.header.kind = PayloadKind::Zok;
    archive.header.switches = switches_of(choice.options);
    frames = zstd_frames(zok::encode(input, choice.options), archiving);
    if (choice.undecided) {
      std::string plain = zstd_frames(input, archiving, InputSize::Announced);
      if (plain.size() <= frames.size()) {
        frames = std::move(plain);
        archive.header.kind = PayloadKind::Stored;
        archive.header.switches = 0;
      }
    }
  }
  if (archive.header.switches & kSwitchDictionary)
    archive.header.dictionary = archiving.dictionary->fingerprint();

  archive.payloadSize = frames.size();
  if (version == kFormatVersion) {
    archive.trailer = ArchiveTrailer{input.size(), hash64(input), hash64(frames)};
    archive.bytes = header_frame(archive.header) + frames + trailer_frame(archive.trailer);
    return archive;
  }
  archive.header.version = kCompactVersion;
  CompactHeader fields{archive.header};
  fields.originalSize = input.size();
  // A stored payload's frame declares its size, and zstd's content checksum is the XXH64 of
  // the same bytes: the header repeats neither.
  const bool stored = archive.header.kind == PayloadKind::Stored;
  if (!stored) fields.originalHash = hash64(input);
  archive.trailer = ArchiveTrailer{input.size(), fields.originalHash, 0, !stored};
  archive.bytes = compact_header_frame(fields, frames) + frames;
  return archive;
}

}  // namespace zok::archiving
