#include "zokz/output_names.h"

#include <filesystem>
#include <system_error>

#include "zokz/file_failure.h"

namespace zokz {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The output name that the input's own name gives; throws FileFailure when it gives none.
std::string derived_name(const std::string& input, const Arguments& args) {
  if (args.mode == Mode::Compress) {
    if (ends_with(input, ".zst")) throw FileFailure("already has the .zst suffix; ignored");
    return input + ".zst";
  }
  if (ends_with(input, ".tzst")) return input.substr(0, input.size() - 5) + ".tar";
  if (ends_with(input, ".zst")) return input.substr(0, input.size() - 4);
  throw FileFailure("unknown suffix (expected .zst); ignored");
}

// --output-dir-mirror DIR: the output's path below DIR, its leading / and ./ left out. A ..
// would lead out of DIR, so such a name is refused.
std::string mirrored(const std::string& output, const std::string& directory) {
  std::filesystem::path relative;
  for (const std::filesystem::path& part : std::filesystem::path(output).relative_path()) {
    if (part == "..")
      throw FileFailure("its name holds a .. and leads out of --output-dir-mirror; ignored");
    if (part != ".") relative /= part;
  }
  return (std::filesystem::path(directory) / relative).string();
}

// --output-dir-flat DIR: the output's file name in DIR.
std::string flat(const std::string& output, const std::string& directory) {
  const std::size_t slash = output.rfind('/');
  return directory + "/" + (slash == std::string::npos ? output : output.substr(slash + 1));
}

}  // namespace

std::string output_name(const std::string& input, const Arguments& args) {
  if (args.mode == Mode::Test || args.mode == Mode::List) return {};
  if (args.toStdout) return "-";
  // -o names the output of standard input too, as zstd takes it.
  if (!args.outputName.empty()) return args.outputName;
  if (input == "-") return "-";
  const std::string output = derived_name(input, args);
  if (!args.outputDirMirror.empty()) return mirrored(output, args.outputDirMirror);
  if (!args.outputDirFlat.empty()) return flat(output, args.outputDirFlat);
  return output;
}

void OutputDirectories::make_for(const std::string& output, const Arguments& args) {
  if (args.outputDirFlat.empty() && args.outputDirMirror.empty()) return;
  if (output.empty() || output == "-") return;
  const std::filesystem::path directory = std::filesystem::path(output).parent_path();
  if (made_.count(directory.string()) != 0) return;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) throw FileFailure("cannot make the output's directory: " + ec.message());
  made_.insert(directory.string());
}

}  // namespace zokz
