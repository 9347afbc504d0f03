#include "dictionary/dictionary_places.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool same_directory(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

std::vector<Place> places(WorkingDirectory workingDirectory) {
  const char* variable = std::getenv("ZOK_DICT_DIR");
  if (variable != nullptr && *variable != '\0')
    return {{variable, std::string("ZOK_DICT_DIR (") + variable + ")"}};
  std::vector<Place> list;
  if (workingDirectory == WorkingDirectory::Searched)
    list.push_back({".", "the working directory"});
  const std::string beside = data_directory_beside_program();
  if (!beside.empty()) list.push_back({beside, beside});
  if (beside.empty() || !same_directory(beside, ZOK_DATA_DIR))
    list.push_back({ZOK_DATA_DIR, ZOK_DATA_DIR});
  return list;
}

}  // namespace

const char* installed_dictionary_directory() {
  return ZOK_DATA_DIR;
}

DictionaryPlace find_dictionary(WorkingDirectory workingDirectory) {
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
