#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "api/boundary.h"
#include "api/dictionary_impl.h"
#include "common/byte_io.h"
#include "common/error.h"
#include "dictionary/compiled_dictionary.h"

namespace zok {
inline namespace v1 {
namespace {

namespace fs = std::filesystem;
using detail::DictionaryAccess;

// A private directory under TMPDIR, removed with its contents: the dictionary loader
// works on the fixed file names of a directory.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const std::string parent = core::temporary_directory();
    std::string pattern = parent + "/zok-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      core::fail_dictionary("Cannot create a temporary directory in " + parent + ": " +
                            std::strerror(errno));
    paths_.directory = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(paths_.directory, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const core::DictionaryPaths& paths() const { return paths_; }

 private:
  core::DictionaryPaths paths_;
};

}  // namespace

Dictionary::Dictionary(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
Dictionary::~Dictionary() = default;

std::int32_t Dictionary::word_count() const noexcept {
  return impl_->dictionary.n_strings;
}

Dictionary Dictionary::from_directory(const std::string& directory, const ProgressFn& progress) {
  return from_directory(directory, progress, Validation::EveryLoad);
}

Dictionary Dictionary::from_directory(const std::string& directory, const ProgressFn& progress,
                                      Validation validation) {
  return detail::at_boundary([&] {
    core::DictionaryPaths paths;
    paths.directory = directory;
    paths.stampValidation = validation == Validation::RecordedForUser;
    return DictionaryAccess::load(paths, progress);
  });
}

std::uint64_t Dictionary::fingerprint() const {
  return detail::at_boundary([&] { return impl_->fingerprint(); });
}

Dictionary Dictionary::from_search_path(Search search, const ProgressFn& progress) {
  return from_search_path(search, progress, Validation::EveryLoad);
}

Dictionary Dictionary::from_search_path(Search search, const ProgressFn& progress,
                                        Validation validation) {
  return detail::at_boundary([&] {
    core::DictionaryPlace place = core::find_dictionary(search == Search::WorkingDirectoryFirst
                                                            ? core::WorkingDirectory::Searched
                                                            : core::WorkingDirectory::Skipped);
    if (!place.found) {
      core::fail_dictionary("No zok_lz77.dic or zok_lz77.mph in " + place.looked +
                            "; set ZOK_DICT_DIR to the directory that holds them.");
    }
    place.paths.stampValidation = validation == Validation::RecordedForUser;
    return DictionaryAccess::load(place.paths, progress);
  });
}

std::string Dictionary::installed_directory() {
  return core::installed_dictionary_directory();
}

Dictionary Dictionary::from_compiled_file(const std::string& path) {
  return detail::at_boundary([&] { return DictionaryAccess::load_file(path); });
}

Dictionary Dictionary::from_lexicon(std::string_view lexicon, const ProgressFn& progress) {
  return detail::at_boundary([&] {
    const ScratchDirectory scratch;
    std::ofstream out(scratch.paths().lexicon(), std::ios::binary);
    out.write(lexicon.data(), static_cast<std::streamsize>(lexicon.size()));
    out.close();
    if (!out) core::fail_dictionary("Cannot create temporary file.");
    // The command line's first run: build, save, load and check, with the same lines.
    return DictionaryAccess::load(scratch.paths(), progress);
  });
}

}  // namespace v1
}  // namespace zok
