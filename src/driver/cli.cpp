#include "driver/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/byte_tables.h"
#include "common/error.h"
#include "common/options.h"
#include "common/reporter.h"
#include "decoder/decoder.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "driver/container.h"
#include "encoder/encoder.h"

namespace zok {

namespace {

constexpr const char* kBanner =
    "ZOK-LZ77 (2026-12-22) - reversible word-replacing text transform for LZ77 compressors\n";

constexpr const char* kUsage =
    "\nusage: ZOK.exe [options] <input_file> <output_file>\n"
    "\t-b = Turn on binary data filter option (you should also use -p for binary file)\n"
    "\t-d = Turn off usage of the dictionary\n"
    "\t-e = Turn off EOL-coding\n"
    "\t-n = Turn off n-gram replacement\n"
    "\t-p = Turn off punctuation marks modeling\n"
    "\t-t = Turn off \"try shorter word\" option\n";

// A message the driver prints on standard output before failing.
[[noreturn]] void fail_out(const std::string& message) {
  throw Error(message, Stream::Out, kExitFailure);
}
[[noreturn]] void fail_err(const std::string& message) {
  throw Error(message, Stream::Err, kExitFailure);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The output of a run. Unless committed, it is closed and, when it is a regular file
// that this run created, removed: a failed run leaves no partial output behind.
class OutputFile {
 public:
  explicit OutputFile(const char* name) : name_(name) {
    file_ = std::fopen(name, "wb");
    if (file_ == nullptr) return;
    struct stat st;
    removable_ = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    if (removable_) std::remove(name_.c_str());
  }

  std::FILE* get() const { return file_; }
  // Flushes and closes; a failure here is a write error like any other.
  void commit() {
    std::FILE* f = file_;
    file_ = nullptr;
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const int flushErrno = errno;
    if (std::fclose(f) != 0 || !ok) {
      if (removable_) std::remove(name_.c_str());
      errno = ok ? errno : flushErrno;
      throw_write_error();
    }
  }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  bool removable_ = false;
};

struct Arguments {
  Options options;
  const char* inputName = nullptr;
  const char* outputName = nullptr;
};

Arguments parse_arguments(int argc, const char* const* argv, const Reporter& reporter) {
  Arguments args;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    switch (argv[i][1]) {
      case 'd':
        reporter.info("* Use dictionary option is off\n");
        args.options.useDictionary = false;
        break;
      case 'e':
        reporter.info("* EOL-coding is off\n");
        args.options.useEOLcoding = false;
        break;
      case 't':
        reporter.info("* Try shoter word option is off\n");
        args.options.tryShorter = false;
        break;
      default:
        reporter.info("* Option %s ignored\n", argv[i]);
    }
  }
  if (argc - i >= 2) {
    args.inputName = argv[i];
    args.outputName = argv[i + 1];
  }
  return args;
}

// Opening a FIFO would block and a directory cannot be transformed: only files are read.
void require_regular_input(const char* name) {
  struct stat st;
  if (stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    fail_err(std::string("Can't read input file ") + name + ": not a regular file");
  }
}

// Writing the output would truncate the input before it is read.
void require_distinct_files(std::FILE* input, const char* inputName, const char* outputName) {
  struct stat in;
  struct stat out;
  if (fstat(fileno(input), &in) == 0 && stat(outputName, &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino) {
    fail_err(std::string("Input and output are the same file: ") + inputName + " and " +
             outputName);
  }
}

// The dictionary of one run, in the form its direction needs.
struct RunDictionary {
  Dictionary dictionary;
  std::optional<WordLookup> lookup;  // encoding
  std::optional<WordTable> table;    // decoding
};

void initialize(bool encoding, const Options& options, RunDictionary& run,
                const Reporter& reporter) {
  if (!options.useDictionary) return;
  reporter.info("Loading dictionary\n");
  if (encoding) {
    run.dictionary = load_fsa(DictionaryPaths{}, reporter);
    run.lookup.emplace(run.dictionary);
    reporter.info("Loaded dictionary (%d words)\n", run.dictionary.n_strings);
  } else {
    // The word table comes out of validation's pass over the codes.
    ZeroedArray<std::uint32_t> code_hashes;
    run.dictionary = load_fsa(DictionaryPaths{}, reporter, &code_hashes);
    run.table.emplace(run.dictionary, std::move(code_hashes));
    reporter.info("Loaded dictionary (%d words)\n", run.table->n_strings());
  }
}

int run_or_throw(int argc, const char* const* argv, const Reporter& reporter) {
  reporter.info("%s", kBanner);
  const Arguments args = parse_arguments(argc, argv, reporter);
  if (args.inputName == nullptr || std::strcmp(args.inputName, args.outputName) == 0) {
    fail_out(kUsage);
  }

  require_regular_input(args.inputName);
  FilePtr input(std::fopen(args.inputName, "rb"));
  if (!input) fail_out(std::string("Can't open file ") + args.inputName + "\n");
  require_distinct_files(input.get(), args.inputName, args.outputName);
  FileSource source(fileno(input.get()));

  const HeaderProbe probe = probe_header(source);
  const bool encoding = !probe.transformed;
  Options options = args.options;
  if (!encoding) {
    if (!flags_supported(probe.flags)) fail_out("File encoded by a newer ZOK version!\n");
    options = options_from_flags(probe.flags);
  }

  RunDictionary dictionary;
  initialize(encoding, options, dictionary, reporter);

  OutputFile output(args.outputName);
  if (output.get() == nullptr) fail_out(std::string("Can't open file ") + args.outputName + "\n");
  // Every byte goes through the sink, none through the stream's own buffer.
  FileSink sink(fileno(output.get()));

  if (encoding) {
    encode(source, sink, options, dictionary.lookup ? &*dictionary.lookup : nullptr, reporter);
  } else {
    decode(source, sink, options, dictionary.table ? &*dictionary.table : nullptr, reporter);
  }
  output.commit();
  return 0;
}

void print_error(const Error& error, const Reporter& reporter) {
  std::string message = error.what();
  if (message.empty() || message.back() != '\n') message += '\n';
  if (error.stream() == Stream::Out) {
    reporter.info("%s", message.c_str());
  } else {
    reporter.warn("%s", message.c_str());
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const Reporter reporter(out, err);
  int status = 0;
  try {
    status = run_or_throw(argc, argv, reporter);
  } catch (const Error& error) {
    print_error(error, reporter);
    status = error.status();
  } catch (const std::bad_alloc&) {
    reporter.warn("Not enough memory.\n");
    status = kExitFailure;
  }
  if (out != nullptr) std::fflush(out);
  return status;
}

}  // namespace zok
