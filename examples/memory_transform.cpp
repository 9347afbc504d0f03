// The zok command's run on the library, memory to memory: maps the input file, encodes it,
// or decodes it when it is a transformed file, into a string, and writes that to the output
// file. The dictionary is found and validated as zok does it (ZOK_DICT_DIR, the working
// directory, then the installed one; a compiled file that passed is recorded in the user's
// cache directory), and both directions run on the threads of zok without -T: its
// whole-process time is then zok's, but for the file I/O.
//
//   zok-memory INPUT OUTPUT
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zok/zok.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "file_bytes.h"

namespace {

// A file's bytes in memory without a copy.
class MappedFile {
 public:
  explicit MappedFile(const char* name) {
    const int fd = ::open(name, O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
      throw std::runtime_error(std::string("cannot read ") + name);
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (data_ == MAP_FAILED) throw std::runtime_error(std::string("cannot map ") + name);
  }
  ~MappedFile() {
    if (size_ > 0) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const {
    return size_ > 0 ? std::string_view(static_cast<const char*>(data_), size_)
                     : std::string_view();
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zok-memory INPUT OUTPUT\n");
    return 2;
  }
  try {
    const MappedFile file(argv[1]);
    const std::string_view input = file.bytes();
    const zok::Dictionary dictionary =
        zok::Dictionary::from_search_path(zok::Dictionary::Search::WorkingDirectoryFirst, {},
                                          zok::Dictionary::Validation::RecordedForUser);
    std::string output;
    // The first bytes decide the direction, as for zok; decode() checks the flags byte.
    if (input.starts_with("ZOK")) {
      zok::DecodeOptions options;
      options.dictionary = &dictionary;
      options.threads = -1;  // as zok chooses without -T
      zok::decode(input, output, options);
    } else {
      zok::EncodeOptions options;
      options.dictionary = &dictionary;
      options.threads = -1;  // as zok chooses without -T
      zok::encode(input, output, options);
    }
    write_file(argv[2], output);
    return 0;
  } catch (const zok::Error& e) {
    std::fprintf(stderr, "zok-memory: %s\n", e.what());
    return e.code() == zok::ErrorCode::CorruptInput ? 2 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zok-memory: %s\n", e.what());
  }
  return 1;
}
