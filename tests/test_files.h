// Files and directories of the tests: scratch directories removed with their contents,
// whole-file reads and writes, and the lines a run prints while it compiles a dictionary.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zok::test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zok-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // A file in the directory: its path, its contents, writing it.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string read(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string TempDir::read(const std::string& name) const {
  return read_file(path_ / name);
}

inline void TempDir::write(const std::string& name, const std::string& bytes) const {
  write_file(path_ / name, bytes);
}

// Every entry of a directory with its contents, hidden ones included; one that is not a
// regular file stands as "<not a file>".
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    all[entry.path().filename().string()] =
        entry.is_regular_file() ? read_file(entry.path()) : std::string("<not a file>");
  }
  return all;
}

// The names of a directory's hidden entries: the temporary files that a run left behind.
inline std::vector<std::string> hidden_files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(std::move(name));
  }
  return names;
}

// The paths of a directory's entries in name order; none when there is no such directory.
inline std::vector<std::filesystem::path> entries_of(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Little-endian 32-bit numbers in byte strings, as every number in zok's files is stored.
inline std::string u32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  return v;
}

inline void put_u32(std::string& bytes, std::size_t offset, std::uint32_t v) {
  bytes.replace(offset, 4, u32(v));
}

// The text with a CR put before every LF.
inline std::string with_crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// What a run prints while it compiles the dictionary.
inline const std::string kBuildLines =
    "Building MPH from plain dictionary:\n"
    "    sorting words...\n"
    "    making finite state automaton...\n"
    "    making minimal perfect hashing function...\n"
    "    setting codes for words...\n"
    "    saving FSA-MPH...\n"
    "    the FSA-MPH is ready to use.\n";

}  // namespace zok::test
