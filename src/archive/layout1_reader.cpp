#include "archive/layout1_reader.h"

#include <zok/zok.h>
#include <zstd.h>

#include <span>
#include <string>

#include "archive/input_window.h"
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
void read_payload_frame(InputWindow& in, ZSTD_DCtx* context, Payload& payload) {
  std::string block(ZSTD_DStreamOutSize(), '\0');
  decompress_frame(
      in, context, [&] { return std::span<char>(block); },
      [&](std::size_t n) {
        const std::string_view made(block.data(), n);
        if (payload.start.size() < 4)
          payload.start.append(made.substr(0, 4 - payload.start.size()));
        payload.bytes.append(made);
        if (payload.stored) payload.original.update(made);
      },
      [&](std::string_view bytes) { payload.frames.update(bytes); });
}

// The payload frames up to the trailer, each whole, with zstd's checksum, within the window.
void read_frames(InputWindow& in, const RestoreSettings& settings, Payload& payload) {
  const DecompressionContext context = limited_decompression_context(settings);
  while (!is_trailer(in.peek(4))) {
    const std::string_view rest = in.peek(5);
    if (rest.empty())
      throw Refusal("truncated archive (it ends before its trailer)", ErrorCode::TruncatedArchive);
    check_payload_frame_start(rest);
    check_window(in.peek(kFrameHeaderMost), settings);
    read_payload_frame(in, context.get(), payload);
  }
}

}  // namespace

void restore_layout1(InputWindow& in, const DictionarySource& dictionary,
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
