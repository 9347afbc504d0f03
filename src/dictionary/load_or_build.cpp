#include "dictionary/load_or_build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "common/byte_io.h"
#include "common/error.h"
#include "dictionary/build_pipeline.h"
#include "dictionary/compiled_dictionary.h"

namespace zok::core {
namespace {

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
  require_regular_file(fd, "Cannot open dictionary file.", paths.lexicon());
  // Where locks are not supported the build goes ahead unlocked.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (!compiled_exists(paths)) make_zok_mph(paths, reporter);
}

}  // namespace

Dictionary load_or_build(const DictionaryPaths& paths, const Reporter& reporter,
                         ZeroedArray<std::uint32_t>* code_hashes, const CodeIndexSet* held) {
  std::optional<Dictionary> loaded = load_compiled_if_present(paths, reporter, code_hashes, held);
  if (loaded) return std::move(*loaded);
  build_once(paths, reporter);
  // Just written from the lexicon: not older than it, so no warning to give.
  loaded = load_compiled_if_present(paths, Reporter::silent(), code_hashes, held);
  if (!loaded) fail_dictionary("Cannot open MPH-FSA file.");
  return std::move(*loaded);
}

}  // namespace zok::core
