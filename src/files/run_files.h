// The two files of a run. The input is made seekable, as the transforms need it: a pipe,
// FIFO or terminal is spooled first. A regular output is written as a file without a name
// (pending_file.h) and named only when the run succeeds, so that no failure, interruption,
// broken pipe or kill leaves a partial file under the output's name, beside it, or spoils
// an earlier one. Both the zok and the zokz programs handle their files here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/pending_file.h"
#include "files/signal_cleanup.h"

namespace zok::files {

// The file name as messages show it: "-" is shown as the stream it stands for.
std::string input_display_name(const std::string& name);
std::string output_display_name(const std::string& name);

class InputFile {
 public:
  // name "-" is standard input. Throws Error "Can't open file NAME" with the reason when the
  // input cannot be opened or is a directory; spooled inputs go to spoolDirectory.
  InputFile(const std::string& name, const std::string& spoolDirectory);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The input for the transform, positioned nowhere in particular.
  core::ByteSource& source() const { return *source_; }
  // The input's own status when it is a file read in place; empty for a spooled input.
  const std::optional<struct stat>& fileStatus() const { return status_; }
  // The descriptor that reading moves on and the number of bytes, for the progress line;
  // -1 when the input is held in memory.
  int descriptor() const { return descriptor_; }
  std::int64_t size() const { return size_; }

 private:
  void spool(int fd, const std::string& displayName, const std::string& spoolDirectory);

  std::FILE* file_ = nullptr;  // owns the descriptor, when there is one
  std::unique_ptr<core::ByteSource> source_;
  std::optional<struct stat> status_;
  int descriptor_ = -1;
  std::int64_t size_ = 0;
  std::vector<char> memory_;  // a small spooled input
};

enum class OutputKind {
  File,    // a regular file, or a name that does not exist yet: named when complete
  Device,  // a FIFO, device or socket: written in place
  Stdout,  // "-", or a name for the run's standard output
};

// What the output name stands for, before it is opened.
OutputKind output_kind(const std::string& name);
// The same from statuses taken already: the name's (null: there is no such file) and
// standard output's (null: it is closed), for a run that has many names to judge.
OutputKind output_kind(const struct stat* nameStatus, const struct stat* standardOutput);

class OutputFile {
 public:
  // Throws Error "Can't open file NAME" with the reason when it cannot be created. A regular
  // output replaces a file of its name, or with Replace::Never leaves one that exists when
  // the output is complete, however late it appeared.
  OutputFile(const std::string& name, OutputKind kind,
             core::Replace replace = core::Replace::Existing);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a commit the temporary file is removed: the output name stays as it was.
  ~OutputFile();

  std::FILE* get() const { return file_; }
  // Flushes and closes the output; a regular file takes the permission bits and times of
  // inputStatus (when given) and its name. A failure is a write error, EEXIST its reason
  // when a file of the name kept its place.
  void commit(const std::optional<struct stat>& inputStatus);

 private:
  std::string name_;
  core::Replace replace_;
  bool replacing_ = false;  // the name led to a file when the output was opened
  // Before pending_: a temporary name stays armed until the file is gone or named.
  ArmedPath armed_;
  std::unique_ptr<core::PendingFile> pending_;  // a regular file until it has its name
  std::FILE* file_ = nullptr;
};

}  // namespace zok::files
