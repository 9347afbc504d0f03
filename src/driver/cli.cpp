#include "driver/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "auto/option_chooser.h"
#include "common/byte_io.h"
#include "common/error.h"
#include "common/options.h"
#include "common/reporter.h"
#include "common/thread_count.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/code_index_set.h"
#include "dictionary/dictionary_places.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "driver/arguments.h"
#include "driver/exit_status.h"
#include "driver/progress.h"
#include "encoder/encoder.h"
#include "files/run_files.h"

namespace zok::cli {

// The program is made of the library's internals, whose names it uses throughout.
using namespace core;

namespace {

constexpr const char* kBanner =
    "ZOK-LZ77 (2026-12-22) - reversible word-replacing text transform for LZ77 compressors\n";

// Where the lines of one run go. When the data goes to standard output or to a device,
// every message goes to standard error, so that the data stream holds data alone.
struct Streams {
  std::FILE* messages;  // progress lines and the messages of the standard output
  std::FILE* errors;
  bool quiet;  // -q: progress lines and warnings are dropped; errors are not
  Reporter reporter() const { return quiet ? Reporter::silent() : Reporter(messages, errors); }
};

// What a failure message needs to name the files and the places looked in.
struct RunContext {
  std::string inputName;
  std::string outputName;
  std::string note;  // printed after a failure, when set
};

// The output would take the place of the input, the one file the user surely keeps.
void require_distinct_files(const files::InputFile& input, const RunContext& context,
                            files::OutputKind kind) {
  if (!input.fileStatus()) return;
  struct stat out;
  const bool known = kind == files::OutputKind::Stdout
                         ? ::fstat(STDOUT_FILENO, &out) == 0
                         : ::stat(context.outputName.c_str(), &out) == 0;
  const struct stat& in = *input.fileStatus();
  if (known && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw Error(ErrorKind::Other, "Input and output are the same file: " +
                                      files::input_display_name(context.inputName) + " and " +
                                      files::output_display_name(context.outputName));
  }
}

// Transformed data is binary: on a terminal it would show as garbage and could set the
// terminal's modes. Decoded text may go there.
void refuse_terminal(int fd) {
  if (::isatty(fd))
    throw Error(ErrorKind::Other, "zok: will not write transformed data to a terminal");
}

// The dictionary of one run, in the form its direction needs.
struct RunDictionary {
  Dictionary dictionary;
  std::optional<WordLookup> lookup;  // encoding
  std::optional<WordTable> table;    // decoding
};

// A small input's word table keeps the hash numbers of the code indexes it may call for
// alone: a table over every index would cost more to make than the whole decode. Empty
// for a larger input.
std::shared_ptr<const CodeIndexSet> indexes_held(ByteSource& source) {
  constexpr std::int64_t kSmallInput = 32 * 1024;
  const std::int64_t rest = source.size() - source.position();
  if (source.size() > kSmallInput || rest <= 0) return nullptr;
  source.ensure(static_cast<std::size_t>(rest));
  if (source.available() != static_cast<std::size_t>(rest)) return nullptr;
  return std::make_shared<const CodeIndexSet>(source.data(), source.available());
}

void initialize(bool encoding, const Options& options, RunDictionary& run, const Reporter& reporter,
                RunContext& context, ByteSource& source) {
  if (!options.useDictionary) return;
  reporter.info("Loading dictionary\n");
  DictionaryPlace place = find_dictionary();
  place.paths.stampValidation = true;
  if (!place.found) {
    context.note = "zok: no zok_lz77.dic or zok_lz77.mph in " + place.looked +
                   "; set ZOK_DICT_DIR to the directory that holds them, or encode with -d\n";
  }
  if (encoding) {
    run.dictionary = load_or_build(place.paths, reporter);
    context.note.clear();
    run.lookup.emplace(run.dictionary);
    reporter.info("Loaded dictionary (%d words)\n", run.dictionary.n_strings);
  } else {
    // The word table comes out of validation's pass over the codes.
    ZeroedArray<std::uint32_t> code_hashes;
    std::shared_ptr<const CodeIndexSet> held = indexes_held(source);
    run.dictionary = load_or_build(place.paths, reporter, &code_hashes, held.get());
    context.note.clear();
    run.table.emplace(run.dictionary, std::move(code_hashes), std::move(held));
    reporter.info("Loaded dictionary (%d words)\n", run.table->n_strings());
  }
}

int transform(const Arguments& args, files::OutputKind outputKind, const Streams& streams,
              RunContext& context) {
  const Reporter reporter = streams.reporter();
  reporter.info("%s", kBanner);
  for (const std::string& line : args.optionLines) reporter.info("%s", line.c_str());

  files::InputFile input(args.inputName, temporary_directory());
  require_distinct_files(input, context, outputKind);
  ByteSource& source = input.source();

  // --encode takes the input as a text, whatever it begins with.
  const std::optional<Options> fileOptions =
      args.direction == Direction::Encode ? std::nullopt : read_header(source);
  if (args.direction == Direction::Decode && !fileOptions)
    throw Error(ErrorKind::Other,
                "zok: " + files::input_display_name(context.inputName) + ": not a zok file");
  const bool encoding = !fileOptions;
  if (encoding && outputKind == files::OutputKind::Stdout) refuse_terminal(STDOUT_FILENO);
  Options options = fileOptions.value_or(args.options);

  RunDictionary dictionary;
  initialize(encoding, options, dictionary, reporter, context, source);
  options.threads = resolve_threads(args.threads, source.size());
  if (encoding) {
    options = encoding_options(source, options, args.chooseOptions,
                               dictionary.lookup ? &*dictionary.lookup : nullptr, reporter);
  }

  files::OutputFile output(args.outputName, outputKind);
  if (encoding && outputKind == files::OutputKind::Device) refuse_terminal(fileno(output.get()));
  {
    // Every byte goes through the sink, none through the stream's own buffer.
    FileSink sink(fileno(output.get()));
    ProgressLine progress(streams.quiet ? nullptr : streams.errors, input.descriptor(),
                          input.size());
    const Reporter around = reporter.gated(&progress);
    if (encoding) {
      encode(source, sink, options, dictionary.lookup ? &*dictionary.lookup : nullptr, around);
    } else {
      decode(source, sink, options, dictionary.table ? &*dictionary.table : nullptr, around);
    }
  }
  // A reader of the messages that has gone away ends the run here, before the output is
  // put in place.
  std::fflush(streams.messages);
  output.commit(input.fileStatus());
  return 0;
}

void print_error(const Error& error, const Streams& streams, const RunContext& context) {
  std::string message = error.what();
  std::string path = error.path();
  // The run's own streams fail without knowing their names.
  const bool ownStream = message == kReadFailure || message == kWriteFailure;
  if (ownStream) {
    if (path.empty()) {
      path = message == kWriteFailure ? files::output_display_name(context.outputName)
                                      : files::input_display_name(context.inputName);
    }
    message += " " + path;
  }
  if (message.empty() || message.back() != '\n') message += '\n';
  std::fputs(message.c_str(),
             message_stream(error.kind()) == Stream::Out ? streams.messages : streams.errors);
  if (error.errnum() != 0) {
    std::fprintf(streams.errors, "zok: %s: %s\n", path.c_str(), std::strerror(error.errnum()));
  }
  std::fputs(context.note.c_str(), streams.errors);
}

int print_refusal(const Arguments& args, std::FILE* err) {
  if (!args.quiet) {
    std::fputs(kBanner, err);
    for (const std::string& line : args.optionLines) std::fputs(line.c_str(), err);
  }
  if (!args.refusal.empty()) std::fprintf(err, "%s\n", args.refusal.c_str());
  std::fputs(kUsage, err);
  return kExitFailure;
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const Arguments args = parse_arguments(argc, argv);
  switch (args.action) {
    case Action::Help:
      std::fputs(kBanner, out);
      std::fputs(kUsage, out);
      std::fflush(out);
      return 0;
    case Action::Version:
      std::fputs("zok " ZOK_VERSION "\n", out);
      std::fflush(out);
      return 0;
    case Action::Refuse:
      return print_refusal(args, err);
    case Action::Run:
      break;
  }

  const files::OutputKind outputKind = files::output_kind(args.outputName);
  const Streams streams{outputKind == files::OutputKind::File ? out : err, err, args.quiet};
  RunContext context{args.inputName, args.outputName, {}};
  int status = 0;
  try {
    status = transform(args, outputKind, streams, context);
  } catch (const Error& error) {
    print_error(error, streams, context);
    status = exit_status(error.kind());
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory.\n", err);
    status = kExitFailure;
  }
  std::fflush(streams.messages);
  return status;
}

}  // namespace zok::cli
