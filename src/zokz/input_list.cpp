#include "zokz/input_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace zokz {
namespace {

bool is_symbolic_link(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_directory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The non-empty lines of a --filelist file, or false when it cannot be read.
bool read_lines(const std::string& file, std::vector<std::string>& names) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return !in.bad();
}

class Lister {
 public:
  explicit Lister(const Arguments& args) : args_(args) {}

  // One name of the command line, or of a directory being walked.
  void add(const std::string& name) {
    struct stat st;
    const bool found = name != "-" && ::lstat(name.c_str(), &st) == 0;
    const bool link = found && S_ISLNK(st.st_mode);
    if (link && !args_.force) {
      list_.warnings.push_back("zokz: " + name + " is a symbolic link; ignored (use -f)");
      return;
    }
    if (found && args_.recursive && (link ? is_directory(name) : S_ISDIR(st.st_mode))) {
      walk(name);
      return;
    }
    if (args_.excludeCompressed && args_.mode == Mode::Compress && has_compressed_suffix(name))
      return;
    list_.names.push_back(name);
    list_.statuses.push_back(found && !link ? std::optional<struct stat>(st) : std::nullopt);
  }

  InputList take() { return std::move(list_); }

 private:
  // The entries of a directory in name order, so that a run does the same on every file
  // system. Links to directories are not walked, even with -f: they can make a cycle.
  void walk(const std::string& directory) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
      entries.push_back(entry.path().string());
    if (ec) {
      list_.warnings.push_back("zokz: " + directory +
                               ": cannot read the directory: " + std::strerror(ec.value()));
      return;
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (is_symbolic_link(entry) && is_directory(entry)) {
        list_.warnings.push_back("zokz: " + entry + " is a symbolic link to a directory; ignored");
        continue;
      }
      add(entry);
    }
  }

  const Arguments& args_;
  InputList list_;
};

}  // namespace

bool has_compressed_suffix(const std::string& name) {
  static constexpr std::string_view kSuffixes[] = {".zst", ".tzst", ".gz",  ".tgz", ".lzma",
                                                   ".xz",  ".txz",  ".lz4", ".tlz4"};
  return std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](std::string_view suffix) {
    return name.size() > suffix.size() && std::string_view(name).ends_with(suffix);
  });
}

InputList list_inputs(const Arguments& args) {
  std::vector<std::string> given = args.inputs;
  for (const std::string& file : args.fileLists) {
    if (!read_lines(file, given)) {
      InputList refused;
      refused.refusal = "zokz: --filelist " + file + ": cannot read it: " + std::strerror(errno);
      return refused;
    }
  }
  if (given.empty() && args.fileLists.empty()) given.emplace_back("-");
  Lister lister(args);
  for (const std::string& name : given) lister.add(name);
  InputList list = lister.take();
  list.allLeftOut = !given.empty() && list.names.empty() && !list.warnings.empty();
  return list;
}

}  // namespace zokz
