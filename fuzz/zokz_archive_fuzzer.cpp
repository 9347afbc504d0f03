// Any bytes as a zokz archive: the reader restores them or refuses them with a Refusal, and
// never crashes, hangs, reads outside memory or allocates from a claim. Each input is read
// twice: as it is, and with its header check and payload checksum made right, so that the
// fuzzer also reaches the frames, the zok file and the trailer's last checks.
#include <zok/zok.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"

namespace {

// The test lexicon, compiled once per process.
const zok::Dictionary& dictionary() {
  static const zok::Dictionary loaded = [] {
    std::ifstream in(ZOK_FUZZ_LEXICON, std::ios::binary);
    const std::string lexicon((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return zok::Dictionary::from_lexicon(lexicon);
  }();
  return loaded;
}

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The archive with its header's check and the trailer's payload checksum recomputed, when
// it has room for both frames.
std::string with_checks_made_right(std::string bytes) {
  using namespace zok::archiving;
  if (bytes.size() < kHeaderFrameSize + kTrailerFrameSize) return bytes;
  const std::string_view all(bytes);
  put_le(bytes, kHeaderFrameSize - 4,
         static_cast<std::uint32_t>(hash64(all.substr(8, kHeaderContentSize - 4))), 4);
  const std::size_t trailer = bytes.size() - kTrailerFrameSize;
  put_le(bytes, bytes.size() - 8, hash64(all.substr(kHeaderFrameSize, trailer - kHeaderFrameSize)),
         8);
  return bytes;
}

void restore(const std::string& archive) {
  std::string out;
  try {
    std::uint64_t claimed = 0;
    for (const zok::archiving::ArchiveEntry& entry : zok::archiving::list_archives(archive)) {
      // A claim of more than a few MiB would only measure the machine's memory.
      if (entry.trailer.originalSize > (std::uint64_t{1} << 22)) return;
      claimed += entry.trailer.originalSize;
    }
    zok::archiving::restore_archives(archive, dictionary, zok::archiving::RestoreSettings{}, out);
    if (out.size() != claimed) {
      std::fprintf(stderr, "restored %zu bytes of %llu\n", out.size(),
                   static_cast<unsigned long long>(claimed));
      std::abort();
    }
  } catch (const zok::archiving::Refusal&) {
    // Refused: the archives before the refused one may have been restored into out, which
    // zokz writes nowhere.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  restore(archive);
  restore(with_checks_made_right(archive));
  return 0;
}
