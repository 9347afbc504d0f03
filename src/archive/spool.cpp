#include "archive/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/byte_io.h"
#include "common/pending_file.h"

namespace zok::archiving {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

[[noreturn]] void refuse_spool(const char* what) {
  throw Refusal(std::string("cannot ") + what + " a temporary file: " + std::strerror(errno),
                ErrorCode::WriteFailed);
}

// A file with no name, that goes with the run however the run ends.
std::FILE* unnamed_temporary() {
  core::PendingFile spool(AT_FDCWD, core::temporary_directory() + "/zokz-spool", 0600);
  const int fd = spool.release_unnamed();
  if (fd < 0) {
    errno = spool.failure();
    refuse_spool("make");
  }
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    ::close(fd);
    refuse_spool("make");
  }
  return file;
}

// A seekable, read-only stream buffer over a file of size bytes, a block at a time.
class FileStreamBuffer : public std::streambuf {
 public:
  FileStreamBuffer(std::FILE* file, std::uint64_t size)
      : file_(file), size_(static_cast<off_type>(size)), block_(kBlock) {
    seek_to(0);
  }

 protected:
  int_type underflow() override {
    const std::size_t n = std::fread(block_.data(), 1, block_.size(), file_);
    if (n == 0) return traits_type::eof();
    start_ = next_;
    next_ += static_cast<off_type>(n);
    setg(block_.data(), block_.data(), block_.data() + n);
    return traits_type::to_int_type(block_[0]);
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override {
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? start_ + (gptr() - eback())
                                                       : size_;
    const off_type to = base + offset;
    if ((which & std::ios_base::in) == 0 || to < 0 || to > size_ || !seek_to(to))
      return pos_type(off_type(-1));
    return pos_type(to);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  bool seek_to(off_type at) {
    start_ = next_ = at;
    setg(block_.data(), block_.data(), block_.data());
    return ::fseeko(file_, at, SEEK_SET) == 0;
  }

  std::FILE* file_;
  off_type size_;
  off_type start_ = 0;  // where the block at hand starts in the file
  off_type next_ = 0;   // and where the next read starts
  std::vector<char> block_;
};

}  // namespace

MemoryStreamBuffer::MemoryStreamBuffer(std::string_view bytes) {
  char* begin = const_cast<char*>(bytes.data());
  setg(begin, begin, begin + bytes.size());
}

std::streambuf::pos_type MemoryStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir from,
                                                     std::ios_base::openmode which) {
  const off_type size = egptr() - eback();
  const off_type base = from == std::ios_base::beg   ? 0
                        : from == std::ios_base::cur ? gptr() - eback()
                                                     : size;
  const off_type to = base + offset;
  if ((which & std::ios_base::in) == 0 || to < 0 || to > size) return pos_type(off_type(-1));
  setg(eback(), eback() + to, egptr());
  return pos_type(to);
}

std::streambuf::pos_type MemoryStreamBuffer::seekpos(pos_type position,
                                                     std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

Spool::Spool(std::size_t inMemory) : inMemory_(inMemory) {}

Spool::~Spool() {
  stream_.reset();
  buffer_.reset();
  if (file_ != nullptr) std::fclose(file_);
}

void Spool::to_file() {
  file_ = unnamed_temporary();
  if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
    refuse_spool("write");
  std::string().swap(memory_);
}

void Spool::append(std::string_view bytes) {
  if (file_ == nullptr && memory_.size() + bytes.size() > inMemory_) to_file();
  if (file_ == nullptr) {
    memory_.append(bytes);
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    refuse_spool("write");
  }
  size_ += bytes.size();
}

void Spool::hand_out(const Writer& write) {
  if (file_ == nullptr) {
    if (!memory_.empty()) write(memory_);
    return;
  }
  if (std::fflush(file_) != 0 || ::fseeko(file_, 0, SEEK_SET) != 0) refuse_spool("read");
  std::string block(kBlock, '\0');
  for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file_)) != 0;)
    write(std::string_view(block.data(), n));
  if (std::ferror(file_)) refuse_spool("read");
}

std::istream& Spool::stream() {
  if (file_ == nullptr) {
    buffer_ = std::make_unique<MemoryStreamBuffer>(memory_);
  } else {
    if (std::fflush(file_) != 0) refuse_spool("write");
    buffer_ = std::make_unique<FileStreamBuffer>(file_, size_);
  }
  stream_ = std::make_unique<std::istream>(buffer_.get());
  return *stream_;
}

}  // namespace zok::archiving
