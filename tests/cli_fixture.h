// The fixture of every command-line test: a scratch working directory of its own, its files,
// and the real zok binary run in it. The including target defines ZOK_BINARY.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "test_files.h"
#include "zok_process.h"

namespace zok::test {

inline bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

inline bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Every line after the banner.
inline std::string after_banner(const std::string& out) {
  const std::size_t eol = out.find('\n');
  return eol == std::string::npos ? std::string() : out.substr(eol + 1);
}

inline std::string describe(const RunResult& r) {
  return "exited=" + std::to_string(r.exited) + " status=" + std::to_string(r.status) +
         " signal=" + std::to_string(r.signal) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// The installed data directory seen from a zok binary: <prefix>/share/zok for
// <prefix>/bin/zok.
inline std::filesystem::path data_dir_beside(const std::filesystem::path& binary) {
  return (std::filesystem::canonical(binary).parent_path() / ZOK_BIN_TO_DATA_DIR)
      .lexically_normal();
}

// True when the data directory this build installs to holds a dictionary: a run that finds
// none in its working directory takes that one, and tests of a missing dictionary skip.
inline bool installed_dictionary_present() {
  std::error_code ec;
  const std::filesystem::path dir = ZOK_DATA_DIR;
  return std::filesystem::exists(dir / "zok_lz77.dic", ec) ||
         std::filesystem::exists(dir / "zok_lz77.mph", ec);
}

// The last line a run prints, without its line end, when no place held a dictionary.
inline std::string missing_dictionary_note(const std::string& places) {
  return "zok: no zok_lz77.dic or zok_lz77.mph in " + places +
         "; set ZOK_DICT_DIR to the directory that holds them, or encode with -d";
}

// The places a run of `binary` without ZOK_DICT_DIR looks in, as it names them.
inline std::string default_places(const std::filesystem::path& binary = ZOK_BINARY) {
  const std::string beside = data_dir_beside(binary).string();
  return "the working directory, " + beside + (beside == ZOK_DATA_DIR ? "" : ", " ZOK_DATA_DIR);
}

class CliTest : public ::testing::Test {
 protected:
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(path(name), bytes);
  }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  bool exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path(name), ec));
  }
  // The test lexicon as the working directory's dictionary.
  void add_dictionary() const {
    std::filesystem::copy_file(std::filesystem::path(ZOK_TEST_DATA_DIR) / "test_lexicon.dic",
                               path("zok_lz77.dic"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Every file of the working directory with its contents, hidden ones included.
  std::map<std::string, std::string> files() const { return files_in(dir_.path()); }
  // Names in the working directory that a run left behind: its temporary files.
  std::vector<std::string> hidden_files() const { return hidden_files_in(dir_.path()); }

  // Runs zok in the working directory, with env set in its environment.
  RunResult run(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    return run_program(ZOK_BINARY, args, env);
  }
  // The same for another program of the build (zokz), as the same user.
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    Invocation zok{dir_.path(), args};
    zok.program = program;
    zok.asNobody = asNobody_;
    zok.env = env;
    return run_zok(zok);
  }

  // Root passes every permission check, so a test of them has the runs that follow made as
  // the user nobody, in a working directory handed over to that user with everything in it
  // now. False where that cannot be done (no right to change user, or the binary out of
  // that user's reach); a run by anyone but root meets the permission bits anyway.
  bool runs_meet_permissions() {
    if (::geteuid() != 0) return true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    if (::lchown(dir_.path().c_str(), kNobody, kNobody) != 0) return false;
    asNobody_ = true;  // the probe runs as nobody too
    if (run({"--version"}).status != 0) asNobody_ = false;
    return asNobody_;
  }
  // A shell command line in the working directory, with $ZOK standing for the binary.
  RunResult shell(const std::string& command) const {
    Invocation sh{dir_.path(), {"-c", command}};
    sh.program = "/bin/sh";
    sh.env = {{"ZOK", ZOK_BINARY}};
    return run_zok(sh);
  }

  // Encodes with the given options and decodes the result back with none.
  void expect_round_trip(const std::string& text, const std::vector<std::string>& options) {
    put("in.txt", text);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.txt", "in.zok"});
    const RunResult encoded = run(args);
    ASSERT_EQ(encoded.status, 0) << describe(encoded);
    const RunResult decoded = run({"in.zok", "in.out"});
    ASSERT_EQ(decoded.status, 0) << describe(decoded);
    EXPECT_TRUE(get("in.out") == text);
  }

 private:
  TempDir dir_;
  bool asNobody_ = false;
};

}  // namespace zok::test
