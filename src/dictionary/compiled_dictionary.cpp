#include "dictionary/compiled_dictionary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/byte_io.h"
#include "common/error.h"
#include "dictionary/build_pipeline.h"
#include "dictionary/dictionary_validation.h"

namespace zok {
namespace {

constexpr std::uint32_t kMaxStrings = 1u << 22;
constexpr std::uint32_t kMaxChars = 1u << 28;
constexpr const char* kCannotOpen = "Cannot open MPH-FSA file.";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void bad_file() {
  fail_dictionary("Error in MPH-FSA file.");
}

std::uint32_t read_u32(std::FILE* f) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, f) != 4) bad_file();
  return load_u32le(bytes);
}

void read_exactly(std::FILE* f, void* data, std::size_t size) {
  if (size != 0 && std::fread(data, 1, size, f) != size) bad_file();
}

// Every count is checked against its limit and against the bytes the file really holds
// before anything is allocated from it.
Dictionary read_compiled(std::FILE* f) {
  static_assert(std::endian::native == std::endian::little);
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) fail_dictionary(kCannotOpen);
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);

  Dictionary dictionary;
  const std::uint32_t aut_size = read_u32(f);
  if (aut_size > kMaxAutSize || 4 + 8 * std::uint64_t(aut_size) > length) bad_file();
  dictionary.fsa.resize(aut_size);
  read_exactly(f, dictionary.fsa.data(), aut_size * sizeof(fsa_record));

  const std::uint32_t n_strings = read_u32(f);
  if (n_strings > kMaxStrings) bad_file();
  const std::uint32_t n_chars = read_u32(f);
  if (n_chars > kMaxChars) bad_file();
  if (12 + 8 * std::uint64_t(aut_size) + 4 * std::uint64_t(n_strings) > length) bad_file();
  dictionary.word_codes.resize(n_strings);
  read_exactly(f, dictionary.word_codes.data(), n_strings * sizeof(std::uint32_t));
  dictionary.n_strings = static_cast<std::int32_t>(n_strings);
  dictionary.n_chars = static_cast<std::int32_t>(n_chars);
  return dictionary;
}

// Null when the file does not exist; any other failure to open it ends the run, so that a
// compiled file we cannot read is never rebuilt over.
FilePtr open_compiled(const DictionaryPaths& paths) {
  // Non-blocking, so that a FIFO under the name is refused instead of waited on.
  const int fd = ::open(paths.compiled().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return nullptr;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (fd >= 0) ::close(fd);
    fail_dictionary(kCannotOpen);
  }
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    fail_dictionary(kCannotOpen);
  }
  return f;
}

bool compiled_exists(const DictionaryPaths& paths) {
  struct stat st;
  return ::stat(paths.compiled().c_str(), &st) == 0 || errno != ENOENT;
}

// Several runs may start at once in a directory without a compiled file: one builds while
// holding an exclusive lock on the lexicon, the others wait and then load what it wrote.
void build_once(const DictionaryPaths& paths, const Reporter& reporter) {
  // Non-blocking open and a regular-file check: a FIFO lexicon must not hang the run.
  const int fd = ::open(paths.lexicon().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Nothing to lock: the build itself reports the missing lexicon after its first lines.
    make_zok_mph(paths, reporter);
    return;
  }
  struct LockGuard {
    int fd;
    ~LockGuard() { ::close(fd); }  // closing releases the lock
  } guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    fail_dictionary("Cannot open dictionary file.");
  // Where locks are not supported the build goes ahead unlocked.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!compiled_exists(paths)) make_zok_mph(paths, reporter);
}

}  // namespace

Dictionary load_fsa(const DictionaryPaths& paths, const Reporter& reporter) {
  FilePtr f = open_compiled(paths);
  if (!f) {
    build_once(paths, reporter);
    f = open_compiled(paths);
    if (!f) fail_dictionary(kCannotOpen);
  }
  Dictionary dictionary = read_compiled(f.get());
  validate_dictionary(dictionary);
  return dictionary;
}

}  // namespace zok
