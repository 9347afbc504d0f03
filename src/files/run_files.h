// The two files of a run. The input is made seekable, as the transforms need it: a pipe,
// FIFO or terminal is spooled first. A regular output is written under a temporary name
// and renamed into place only when the run succeeds, so that no failure, interruption or
// broken pipe leaves a partial file under the output's name or spoils an earlier one. Both
// the zok and the zokz programs handle their files here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_source.h"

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
  File,    // a regular file, or a name that does not exist yet: written by rename
  Device,  // a FIFO, device or socket: written in place
  Stdout,  // "-", or a name for the run's standard output
};

// What the output name stands for, before it is opened.
OutputKind output_kind(const std::string& name);

class OutputFile {
 public:
  // Throws Error "Can't open file NAME" with the reason when it cannot be created.
  OutputFile(const std::string& name, OutputKind kind);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a commit the temporary file is removed: the output name stays as it was.
  ~OutputFile();

  std::FILE* get() const { return file_; }
  // Flushes and closes the output; a regular file takes the permission bits and times of
  // inputStatus (when given) and is renamed into place. A failure is a write error.
  void commit(const std::optional<struct stat>& inputStatus);

 private:
  std::string name_;
  std::string temporary_;  // empty unless written under a temporary name
  std::FILE* file_ = nullptr;
};

}  // namespace zok::files
