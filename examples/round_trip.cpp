// Round trip of a buffer through the zok library: loads the dictionary of a directory once,
// encodes a text in memory, decodes it back and checks that nothing changed; then the same
// through an archive, which plain zstd also reads.
//
//   zok-round-trip DICTIONARY_DIRECTORY [FILE]
//
// The directory holds zok_lz77.dic (and, after the first run, zok_lz77.mph), as the
// working directory of the zok command does. Without FILE a short built-in text is used.
#include <zok/zok.h>

#include <cstdio>
#include <string>

#include "file_bytes.h"

namespace {

const char* const kText =
    "The library transforms text in memory. It replaces the words it finds in its\n"
    "dictionary by short codewords, and the line breaks between words go to a stream\n"
    "of their own. Decoding restores every byte.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zok-round-trip DICTIONARY_DIRECTORY [FILE]\n");
    return 2;
  }
  try {
    const std::string text = argc == 3 ? read_file(argv[2]) : kText;
    const zok::Dictionary dictionary = zok::Dictionary::from_directory(argv[1]);

    zok::EncodeOptions options;
    options.dictionary = &dictionary;
    const std::string packed = zok::encode(text, options);

    zok::DecodeOptions back;
    back.dictionary = &dictionary;
    const std::string restored = zok::decode(packed, back);

    // The archive: the switches chosen for the text, zstd around them, checked on the way
    // back, the dictionary's fingerprint first.
    zok::ArchiveOptions archiving;
    archiving.dictionary = &dictionary;
    archiving.level = 9;
    std::string archive;
    const zok::ArchiveInfo info = zok::archive(text, archive, archiving);
    zok::UnarchiveOptions unarchiving;
    unarchiving.dictionary = &dictionary;
    const std::string unarchived = zok::unarchive(archive, unarchiving);

    if (restored != text || unarchived != text) {
      std::fprintf(stderr, "zok-round-trip: the text came back changed\n");
      return 1;
    }
    std::printf(
        "round trip ok: %zu -> %zu -> %zu bytes (zok %s, %d dictionary words); archive of "
        "%llu bytes, %s\n",
        text.size(), packed.size(), restored.size(), zok::version(), dictionary.word_count(),
        static_cast<unsigned long long>(info.archiveSize),
        info.kind == zok::PayloadKind::Zok ? "transformed" : "stored");
    return 0;
  } catch (const zok::Error& e) {
    std::fprintf(stderr, "zok-round-trip: %s (code %d)\n", e.what(), static_cast<int>(e.code()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zok-round-trip: %s\n", e.what());
  }
  return 1;
}
