#include "archive/layout1_reader.h"

#include <zok/zok.h>
#include <zstd.h>

#include <string>

#include "archive/spool.h"

namespace zok::archiving {
namespace {

constexpr std::size_t kFrameHeaderMost = 18;  // a zstd frame's header, at most

// The payload as its frames give it, and what is taken of it as it passes: the frames'
// checksum, and the original's checksum in case it is stored.
struct Payload {
  Payload(std::size_t inMemory, bool isStored) : bytes(inMemory), stored(isStored) {}
  Spool bytes;
  bool stored;
  std::string start;  // its first bytes, for the zok file's flags byte
  Hash64 frames;
  Hash64 original;
};

// One payload frame, decompressed into payload as the input gives it.
void decompress_frame(PieceInput& in, ZSTD_DCtx* context, Payload& payload) {
  std::string block(ZSTD_DStreamOutSize(), '\0');
  for (std::size_t left = 1; left != 0;) {
    const std::string_view bytes = in.some();
    if (bytes.empty())
      throw Refusal("truncated archive (it ends inside a payload frame)",
                    ErrorCode::TruncatedArchive);
    ZSTD_inBuffer source{bytes.data(), bytes.size(), 0};
    // A full block may leave decompressed bytes inside zstd: it is asked again until it has
    // room to spare or needs more input.
    do {
      ZSTD_outBuffer sink{block.data(), block.size(), 0};
      left = ZSTD_decompressStream(context, &sink, &source);
      if (ZSTD_isError(left))
        throw Refusal(std::string("damaged archive (zstd: ") + ZSTD_getErrorName(left) + ")",
                      ErrorCode::DamagedArchive);
      const std::string_view made(block.data(), sink.pos);
      if (payload.start.size() < 4) payload.start.append(made.substr(0, 4 - payload.start.size()));
      payload.bytes.append(made);
      if (payload.stored) payload.original.update(made);
      if (left != 0 && source.pos == source.size && sink.pos < sink.size) break;
    } while (left != 0);
    payload.frames.update(bytes.substr(0, source.pos));
    in.skip(source.pos);
  }
}

// The payload frames up to the trailer, each whole, with zstd's checksum, within the window.
void read_frames(PieceInput& in, const RestoreSettings& settings, Payload& payload) {
  const DecompressionContext context = limited_decompression_context(settings);
  while (!is_trailer(in.peek(4))) {
    const std::string_view rest = in.peek(5);
    if (rest.empty())
      throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
    check_payload_frame_start(rest);
    check_window(in.peek(kFrameHeaderMost), settings);
    decompress_frame(in, context.get(), payload);
  }
}

}  // namespace

void restore_layout1(PieceInput& in, const DictionarySource& dictionary,
                     const RestoreSettings& settings, const Writer& write) {
  const ArchiveHeader header = parse_header(in.peek(kHeaderFrameSize));
  in.skip(kHeaderFrameSize);
  const bool stored = header.kind == PayloadKind::Stored;
  Payload payload(settings.spoolInMemory, stored);
  read_frames(in, settings, payload);
  const ArchiveTrailer trailer = parse_trailer(in.peek(kTrailerFrameSize));
  in.skip(kTrailerFrameSize);
  if (payload.frames.digest() != trailer.payloadHash)
    throw Refusal("damaged archive (its payload fails the trailer's checksum)",
                  ErrorCode::DamagedArchive);
  // Before anything is decoded: a wrong dictionary gives wrong text that looks right.
  refuse_other_dictionary(header, dictionary);
  const std::uint64_t largest =
      stored ? trailer.originalSize : 4 * trailer.originalSize + (1 << 20);
  if (payload.bytes.size() > largest)
    throw Refusal("damaged archive (its payload outgrows its trailer)", ErrorCode::DamagedArchive);
  Spool restored(settings.spoolInMemory);
  Spool& original = stored ? payload.bytes : restored;
  Hash64 decoded;
  if (!stored) {
    decode_zok(payload.bytes.stream(), payload.start, header, dictionary,
               [&](std::string_view part) {
                 decoded.update(part);
                 restored.append(part);
               });
  }
  const std::uint64_t hash = stored ? payload.original.digest() : decoded.digest();
  if (original.size() != trailer.originalSize || hash != trailer.originalHash)
    throw Refusal("checksum mismatch: the restored bytes are not the original's",
                  ErrorCode::ChecksumMismatch);
  original.hand_out(write);
}

}  // namespace zok::archiving
