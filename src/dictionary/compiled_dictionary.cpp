#include "dictionary/compiled_dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_io.h"
#include "common/descriptor.h"
#include "common/error.h"
#include "dictionary/compiled_layout.h"
#include "dictionary/dictionary_fingerprint.h"
#include "dictionary/dictionary_validation.h"
#include "dictionary/validation_stamp.h"

namespace zok::core {
namespace {

constexpr const char* kCannotOpen = "Cannot open MPH-FSA file.";
constexpr const char* kBadFile = "Error in MPH-FSA file.";

// Reads size bytes at offset, or returns false: the file ends before them.
bool read_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(into);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whole words: the records and codes inside are read as 32-bit numbers. Pages mapped in
// one call, not cleared a second time before the read overwrites them.
std::shared_ptr<ZeroedArray<std::uint32_t>> words_for(std::uint64_t length) {
  return std::make_shared<ZeroedArray<std::uint32_t>>(static_cast<std::size_t>((length + 3) / 4));
}

// The file's bytes, read into memory of the run's own (about a megabyte, read in well
// under a millisecond): what validation checks cannot change behind it, as the pages of a
// mapping would under a later write into the file. A file that ends before `length` bytes
// were read changed while it was read, and is refused.
std::shared_ptr<const void> file_bytes(int fd, std::size_t length) {
  auto words = words_for(length);
  auto* bytes = reinterpret_cast<unsigned char*>(&(*words)[0]);
  if (!read_at(fd, bytes, length, 0)) fail_dictionary(kBadFile);
  return std::shared_ptr<const void>(words, bytes);
}

// The bytes of the file that a load reads: those up to the largest file the limits allow.
std::uint64_t readable_length(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail_dictionary(kCannotOpen);
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                 CompiledLayout{kMaxAutSize, kMaxCompiledStrings}.fileSize());
}

// Every count is checked against its limit and against the bytes the file really holds
// before anything is read from it.
Dictionary read_compiled(int fd) {
  const std::uint64_t length = readable_length(fd);
  if (length < kMinCompiledSize) fail_dictionary(kBadFile);
  const std::shared_ptr<const void> storage = file_bytes(fd, static_cast<std::size_t>(length));
  const auto* bytes = static_cast<const unsigned char*>(storage.get());

  CompiledLayout layout;
  layout.aut_size = load_u32le(bytes + CompiledLayout::autSizeAt());
  if (layout.aut_size > kMaxAutSize || layout.codesAt() > length) fail_dictionary(kBadFile);
  layout.n_strings = load_u32le(bytes + layout.nStringsAt());
  if (layout.n_strings > kMaxCompiledStrings) fail_dictionary(kBadFile);
  const std::uint32_t n_chars = load_u32le(bytes + layout.nCharsAt());
  if (n_chars > kMaxCompiledChars) fail_dictionary(kBadFile);
  if (layout.fileSize() > length) fail_dictionary(kBadFile);

  Dictionary dictionary;
  dictionary.fsa = ArrayView<fsa_record>(
      reinterpret_cast<const fsa_record*>(bytes + CompiledLayout::recordsAt()), layout.aut_size);
  dictionary.word_codes = ArrayView<std::uint32_t>(
      reinterpret_cast<const std::uint32_t*>(bytes + layout.codesAt()), layout.n_strings);
  dictionary.n_strings = static_cast<std::int32_t>(layout.n_strings);
  dictionary.n_chars = static_cast<std::int32_t>(n_chars);
  dictionary.storage = storage;
  return dictionary;
}

// Not open when the file does not exist; any other failure to open it ends the run, so
// that a compiled file we cannot read is never rebuilt over.
Descriptor open_compiled(const std::string& path) {
  // Non-blocking, so that a FIFO under the name is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Descriptor();
    fail_dictionary_file(kCannotOpen, path, errno);
  }
  Descriptor file(fd);
  require_regular_file(fd, kCannotOpen, path);
  return file;
}

// The compiled file is never brought up to date on its own: archives encoded with it must
// keep decoding. A newer lexicon most likely means the user forgot to delete it.
void warn_if_lexicon_newer(int compiled, const DictionaryPaths& paths, const Reporter& reporter) {
  struct stat mph;
  struct stat dic;
  if (::fstat(compiled, &mph) != 0 || ::stat(paths.lexicon().c_str(), &dic) != 0) return;
  const bool newer = dic.st_mtim.tv_sec != mph.st_mtim.tv_sec
                         ? dic.st_mtim.tv_sec > mph.st_mtim.tv_sec
                         : dic.st_mtim.tv_nsec > mph.st_mtim.tv_nsec;
  if (!newer) return;
  reporter.warn(
      "zok: %s is newer than %s; the compiled dictionary is used as it is, so that files "
      "encoded with it still decode.\n"
      "zok: to use the changed lexicon, delete %s: the next run compiles it again.\n",
      paths.lexicon().c_str(), paths.compiled().c_str(), paths.compiled().c_str());
}

// How much of the file a decoding load reads at a time: a piece stays in the cache from
// its read to its fingerprint.
constexpr std::size_t kPieceWords = 16 * 1024;

// Reads [from, to) of the file into `into` (room for it all, or none: then the pieces go
// through `piece` and are not kept), hashing each piece, and handing the pieces of codes
// on to `codes`; false when the file ends first.
bool read_fingerprinted(int fd, std::uint64_t from, std::uint64_t to, unsigned char* into,
                        std::uint32_t* piece, FingerprintStream& fingerprint, CodeHashes* codes) {
  for (std::uint64_t at = from; at < to;) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceWords * 4, to - at));
    unsigned char* bytes =
        into != nullptr ? into + (at - from) : reinterpret_cast<unsigned char*>(piece);
    if (!read_at(fd, bytes, size, at)) return false;
    fingerprint.add(bytes, size);
    if (codes != nullptr) codes->add(reinterpret_cast<const std::uint32_t*>(bytes), size / 4);
    at += size;
  }
  return true;
}

// A decoding load that the user's record of an earlier validation speaks for. Only the
// records are kept; the codes go through one small buffer into the decoder's table, which
// is all a decoding run needs of them. Each piece is fingerprinted as it is read, and the
// record is held against that fingerprint at the end. Empty, with nothing made, for bytes
// the record does not speak for, or when anything else is amiss: the full load then
// decides on the file as it reads it again.
std::optional<Dictionary> load_recorded_for_decoding(int fd, const ValidationStamp& stamp,
                                                     ZeroedArray<std::uint32_t>& code_hashes,
                                                     const CodeIndexSet* held) {
  const std::optional<ValidationStamp::Claim> claim = stamp.claim();
  if (!claim) return std::nullopt;
  const std::uint64_t length = readable_length(fd);
  unsigned char head[4];
  if (length < kMinCompiledSize || !read_at(fd, head, sizeof head, 0)) return std::nullopt;
  CompiledLayout layout{load_u32le(head), 0};
  if (layout.aut_size > kMaxAutSize || layout.codesAt() > length) return std::nullopt;

  // The records with the two counts after them; the counts say where the codes end.
  const auto words = words_for(layout.codesAt());
  auto* bytes = reinterpret_cast<unsigned char*>(&(*words)[0]);
  FingerprintStream fingerprint;
  if (!read_fingerprinted(fd, 0, layout.codesAt(), bytes, nullptr, fingerprint, nullptr) ||
      load_u32le(bytes) != layout.aut_size)
    return std::nullopt;
  layout.n_strings = load_u32le(bytes + layout.nStringsAt());
  const std::uint32_t n_chars = load_u32le(bytes + layout.nCharsAt());
  if (layout.n_strings > kMaxCompiledStrings || n_chars > kMaxCompiledChars ||
      layout.fileSize() > length)
    return std::nullopt;

  Dictionary dictionary;
  dictionary.fsa = ArrayView<fsa_record>(
      reinterpret_cast<const fsa_record*>(bytes + CompiledLayout::recordsAt()), layout.aut_size);
  dictionary.n_strings = static_cast<std::int32_t>(layout.n_strings);
  dictionary.n_chars = static_cast<std::int32_t>(n_chars);
  dictionary.storage = std::shared_ptr<const void>(words, bytes);
  if (!stamped_counts_hold(dictionary, claim->summary, layout.n_strings)) return std::nullopt;

  CodeHashes table(layout.n_strings, claim->summary.words, held);
  ZeroedArray<std::uint32_t> piece(kPieceWords);
  if (!read_fingerprinted(fd, layout.codesAt(), layout.fileSize(), nullptr, piece.data(),
                          fingerprint, &table))
    return std::nullopt;
  const std::uint64_t digest = fingerprint.digest();
  if (!ValidationStamp::speaks_for(*claim, digest)) return std::nullopt;
  code_hashes = std::move(table).take();
  dictionary.validated = claim->summary;
  dictionary.fingerprint = digest;
  return dictionary;
}

// Every byte read into memory; the checks that a matching record stands for are made
// unless it does.
Dictionary load_in_full(int fd, ZeroedArray<std::uint32_t>* code_hashes,
                        const std::optional<ValidationStamp>& stamp) {
  Dictionary dictionary = read_compiled(fd);
  // Computed once: the record's check and the dictionary's users both need it.
  if (stamp) dictionary.fingerprint = dictionary_fingerprint(dictionary);
  const std::optional<AutomatonSummary> known = stamp ? stamp->read(dictionary) : std::nullopt;
  if (known) {
    dictionary.validated = validate_stamped_dictionary(dictionary, *known, code_hashes);
    return dictionary;
  }
  dictionary.validated = validate_dictionary(dictionary, code_hashes);
  if (stamp) stamp->write(dictionary, *dictionary.validated);
  return dictionary;
}

// With stamps, a file validated by an earlier run is not walked again.
Dictionary load_validated(int fd, ZeroedArray<std::uint32_t>* code_hashes, bool stamps,
                          const CodeIndexSet* held) {
  const std::optional<ValidationStamp> stamp =
      stamps ? ValidationStamp::of(fd) : std::optional<ValidationStamp>();
  if (stamp && code_hashes != nullptr) {
    std::optional<Dictionary> recorded = load_recorded_for_decoding(fd, *stamp, *code_hashes, held);
    if (recorded) return std::move(*recorded);
  }
  Dictionary dictionary = load_in_full(fd, code_hashes, stamp);
  if (held != nullptr && code_hashes != nullptr) *code_hashes = held->kept(*code_hashes);
  return dictionary;
}

}  // namespace

std::optional<Dictionary> load_compiled_if_present(const DictionaryPaths& paths,
                                                   const Reporter& reporter,
                                                   ZeroedArray<std::uint32_t>* code_hashes,
                                                   const CodeIndexSet* held) {
  const Descriptor file = open_compiled(paths.compiled());
  if (file.get() < 0) return std::nullopt;
  warn_if_lexicon_newer(file.get(), paths, reporter);
  return load_validated(file.get(), code_hashes, paths.stampValidation, held);
}

Dictionary load_compiled_file(const std::string& path, ZeroedArray<std::uint32_t>* code_hashes) {
  const Descriptor file = open_compiled(path);
  if (file.get() < 0) fail_dictionary(kCannotOpen);
  return load_validated(file.get(), code_hashes, false, nullptr);
}

}  // namespace zok::core
