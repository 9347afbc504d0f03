// Helpers of the dictionary tests: scratch directories, files, captured progress output and
// the message of an expected failure.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/reporter.h"
#include "dictionary/dictionary.h"
#include "driver/exit_status.h"
#include "test_files.h"

namespace zok::test {

// A scratch directory with the dictionary's file names in it.
class ScratchDir : public TempDir {
 public:
  const std::string& path() const { return path_; }
  core::DictionaryPaths paths() const { return core::DictionaryPaths{path_}; }

 private:
  std::string path_ = TempDir::path().string();
};

// Lines joined with LF, each line ended.
inline std::string lines_of(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// A Reporter whose two streams are kept for inspection.
class CapturedReporter {
 public:
  CapturedReporter() : out_(std::tmpfile()), err_(std::tmpfile()), reporter_(out_, err_) {}
  ~CapturedReporter() {
    std::fclose(out_);
    std::fclose(err_);
  }
  CapturedReporter(const CapturedReporter&) = delete;
  CapturedReporter& operator=(const CapturedReporter&) = delete;

  const core::Reporter& reporter() const { return reporter_; }
  std::string out() const { return contents(out_); }
  std::string err() const { return contents(err_); }

 private:
  static std::string contents(std::FILE* f) {
    std::fflush(f);
    std::string text;
    std::rewind(f);
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text.push_back(static_cast<char>(c));
    return text;
  }
  std::FILE* out_;
  std::FILE* err_;
  core::Reporter reporter_;
};

// The message of the Error that fn throws; fails the test when it throws none or when the
// error is not a dictionary failure (standard error, status 1).
inline std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), core::ErrorKind::Dictionary);
    EXPECT_EQ(cli::message_stream(e.kind()), cli::Stream::Err);
    return e.what();
  }
  ADD_FAILURE() << "no error thrown";
  return {};
}

// A read-only stream over a string, for the readers that take a FILE*.
class MemoryFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {
    file_ = bytes_.empty() ? std::tmpfile() : ::fmemopen(bytes_.data(), bytes_.size(), "rb");
  }
  ~MemoryFile() { std::fclose(file_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string bytes_;
  std::FILE* file_;
};

}  // namespace zok::test
