#include "dictionary/compiled_dictionary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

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

// Why a dictionary file cannot be read: 0 for a regular file, else an errno value, or -1
// for a FIFO or a device, for which the system gives no reason.
int unusable_reason(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : -1;
}

[[noreturn]] void fail_file(const std::string& message, const std::string& path, int failure) {
  if (failure <= 0) fail_dictionary(message);
  fail_dictionary_file(message, path, failure);
}

// Null when the file does not exist; any other failure to open it ends the run, so that a
// compiled file we cannot read is never rebuilt over.
FilePtr open_compiled(const DictionaryPaths& paths) {
  // Non-blocking, so that a FIFO under the name is refused instead of waited on.
  const std::string path = paths.compiled();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    fail_dictionary_file(kCannotOpen, path, errno);
  }
  int failure = unusable_reason(fd);
  if (failure == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    if (FilePtr f{::fdopen(fd, "rb")}) return f;
  }
  if (failure == 0) failure = errno;
  ::close(fd);
  fail_file(kCannotOpen, path, failure);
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
  if (const int failure = unusable_reason(fd); failure != 0)
    fail_file("Cannot open dictionary file.", paths.lexicon(), failure);
  // Where locks are not supported the build goes ahead unlocked.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!compiled_exists(paths)) make_zok_mph(paths, reporter);
}

// The compiled file is never brought up to date on its own: archives encoded with it must
// keep decoding. A newer lexicon most likely means the user forgot to delete it.
void warn_if_lexicon_newer(std::FILE* compiled, const DictionaryPaths& paths,
                           const Reporter& reporter) {
  struct stat mph;
  struct stat dic;
  if (::fstat(::fileno(compiled), &mph) != 0 || ::stat(paths.lexicon().c_str(), &dic) != 0) return;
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

}  // namespace

Dictionary load_fsa(const DictionaryPaths& paths, const Reporter& reporter) {
  FilePtr f = open_compiled(paths);
  if (f) {
    warn_if_lexicon_newer(f.get(), paths, reporter);
  } else {
    build_once(paths, reporter);
    f = open_compiled(paths);
    if (!f) fail_dictionary(kCannotOpen);
  }
  Dictionary dictionary = read_compiled(f.get());
  validate_dictionary(dictionary);
  return dictionary;
}

}  // namespace zok
