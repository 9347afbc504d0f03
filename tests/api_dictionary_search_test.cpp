// The library finds a dictionary as the command line does, and names it by its fingerprint.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zok/zok.h>

#include <filesystem>
#include <optional>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "golden_inputs.h"
#include "test_files.h"

namespace zok::test {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt clears) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Runs in dir for the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedWorkingDirectory() { fs::current_path(saved_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  fs::path saved_;
};

// A lexicon of three words: its dictionary is told apart from the fixture's by word count.
const std::string kTinyLexicon = "the\nof\nand\n";

bool holds_dictionary(const fs::path& dir) {
  return fs::exists(dir / "zok_lz77.dic") || fs::exists(dir / "zok_lz77.mph");
}

TEST(ApiDictionarySearch, ZokDictDirComesFirstInEitherSearch) {
  TempDir named;
  TempDir working;
  fs::copy_file(kTestLexicon, named.path() / "zok_lz77.dic");
  write_file(working.path() / "zok_lz77.dic", kTinyLexicon);
  const ScopedEnv env("ZOK_DICT_DIR", named.path().string());
  const ScopedWorkingDirectory cwd(working.path());
  for (const auto search :
       {Dictionary::Search::Installed, Dictionary::Search::WorkingDirectoryFirst})
    EXPECT_EQ(Dictionary::from_search_path(search).word_count(), 4000);
}

TEST(ApiDictionarySearch, OnlyTheCommandLinesOrderLooksInTheWorkingDirectory) {
  TempDir working;
  write_file(working.path() / "zok_lz77.dic", kTinyLexicon);
  const ScopedEnv env("ZOK_DICT_DIR", std::nullopt);
  const ScopedWorkingDirectory cwd(working.path());
  EXPECT_EQ(Dictionary::from_search_path(Dictionary::Search::WorkingDirectoryFirst).word_count(),
            3);
  if (holds_dictionary(Dictionary::installed_directory()))
    GTEST_SKIP() << "a dictionary is installed in " << Dictionary::installed_directory();
  try {
    Dictionary::from_search_path();
    FAIL() << "found a dictionary where none is";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::DictionaryFailed);
    const std::string message = e.what();
    EXPECT_NE(message.find(Dictionary::installed_directory()), std::string::npos) << message;
    EXPECT_EQ(message.find("working directory"), std::string::npos) << message;
  }
}

TEST(ApiDictionaryFingerprint, IsTheHashOfTheCompiledBytesHoweverLoaded) {
  TempDir dir;
  fs::copy_file(kTestLexicon, dir.path() / "zok_lz77.dic");
  const Dictionary built = Dictionary::from_directory(dir.path().string());
  const std::string compiled = read_file(dir.path() / "zok_lz77.mph");
  const std::uint64_t expected = XXH64(compiled.data(), compiled.size(), 0);
  EXPECT_EQ(built.fingerprint(), expected);
  // Bytes after the codeword table are not read, and so not part of the name.
  write_file(dir.path() / "padded.mph", compiled + "trailing bytes");
  EXPECT_EQ(Dictionary::from_compiled_file((dir.path() / "padded.mph").string()).fingerprint(),
            expected);
  EXPECT_EQ(Dictionary::from_lexicon(read_file(kTestLexicon)).fingerprint(), expected);

  // One line moved gives other codewords, and another name.
  std::string moved = read_file(kTestLexicon);
  const std::size_t firstLine = moved.find('\n') + 1;
  moved = moved.substr(firstLine) + moved.substr(0, firstLine);
  EXPECT_NE(Dictionary::from_lexicon(moved).fingerprint(), expected);
}

}  // namespace
}  // namespace zok::test
