#include "dictionary/dictionary_places.h"

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zok::core {
namespace {

namespace fs = std::filesystem;

struct Place {
  std::string directory;
  std::string description;
};

// Either file is enough. lstat does not follow links, so a dangling link also counts and ends the
// search there.
bool holds_dictionary(const std::string& directory) {
  const DictionaryPaths paths{directory};
  struct stat st;
  return ::lstat(paths.lexicon().c_str(), &st) == 0 || ::lstat(paths.compiled().c_str(), &st) == 0;
}

// <prefix>/share/zok for the prefix the running program is installed under.
std::string data_directory_beside_program() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (program.parent_path() / ZOK_BIN_TO_DATA_DIR).lexically_normal().string();
}

// The file of the shared object that holds this code, or nothing when the code is linked
// into the program itself (libzok.a): the loader names the program's own object "".
std::string shared_object_holding_this_code() {
  struct Search {
    std::uintptr_t address;
    std::string file;
  } search{reinterpret_cast<std::uintptr_t>(&shared_object_holding_this_code), {}};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (segment.p_type == PT_LOAD && s->address >= start &&
              s->address < start + segment.p_memsz) {
            s->file = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.file;
}

// <prefix>/share/zok for the prefix the shared library was loaded from: the installed data
// of this very library, wherever its prefix was installed or moved to.
std::string data_directory_beside_library() {
  const std::string library = shared_object_holding_this_code();
  if (library.empty()) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(library, ec);
  if (ec) return {};
  return (real.parent_path() / ZOK_LIB_TO_DATA_DIR).lexically_normal().string();
}

bool same_directory(const std::string& a, const std::string& b) {
  std::error_code ec;
  // On an error equivalent returns false, so differently named directories that cannot be compared
  // both stay listed.
  return a == b || fs::equivalent(a, b, ec);
}

std::vector<Place> places(WorkingDirectory workingDirectory) {
  const char* variable = std::getenv("ZOK_DICT_DIR");
  if (variable != nullptr && *variable != '\0')
    return {{variable, std::string("ZOK_DICT_DIR (") + variable + ")"}};
  std::vector<Place> list;
  if (workingDirectory == WorkingDirectory::Searched)
    list.push_back({".", "the working directory"});
  // Beside the program, the library's own installed directory, the configured one; each once.
  for (const std::string& directory :
       {data_directory_beside_program(), installed_dictionary_directory(),
        std::string(ZOK_DATA_DIR)}) {
    const bool known = std::any_of(list.begin(), list.end(), [&](const Place& p) {
      return same_directory(p.directory, directory);
    });
    if (!directory.empty() && !known) list.push_back({directory, directory});
  }
  return list;
}

}  // namespace

std::string installed_dictionary_directory() {
  const std::string beside = data_directory_beside_library();
  return beside.empty() ? std::string(ZOK_DATA_DIR) : beside;
}

DictionaryPlace find_dictionary(WorkingDirectory workingDirectory) {
  // Never empty: without the variable at least one data directory is listed, so front() below is
  // valid.
  const std::vector<Place> list = places(workingDirectory);
  DictionaryPlace place;
  for (const Place& p : list) {
    if (holds_dictionary(p.directory)) {
      place.paths.directory = p.directory;
      place.found = true;
      return place;
    }
    place.looked += (place.looked.empty() ? "" : ", ") + p.description;
  }
  // As if the first place held it: the build reports the missing lexicon as ever.
  place.paths.directory = list.front().directory;
  return place;
}

}  // namespace zok::core
