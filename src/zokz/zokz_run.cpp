#include "zokz/zokz_run.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zok/zok.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/hex_text.h"
#include "common/thread_count.h"
#include "common/worker_pool.h"
#include "files/input_bytes.h"
#include "zokz/file_failure.h"
#include "zokz/input_list.h"
#include "zokz/output_names.h"
#include "zokz/output_target.h"
#include "zokz/run_progress.h"
#include "zokz/zokz_arguments.h"

namespace zokz {
namespace {

// ---- the shared dictionary -----------------------------------------------------------------

// Why --dict DIR cannot hold a dictionary, in one sentence, or nothing when it may: the
// loader's own words name a file inside a directory that is not there.
std::optional<FileFailure> unusable_directory(const std::string& directory) {
  if (directory.empty()) return std::nullopt;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0)
    return FileFailure("no dictionary: --dict " + directory + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode))
    return FileFailure("no dictionary: --dict " + directory + " is not a directory");
  const std::string lexicon = directory + "/zok_lz77.dic";
  const std::string compiled = directory + "/zok_lz77.mph";
  if (::stat(lexicon.c_str(), &st) != 0 && ::stat(compiled.c_str(), &st) != 0)
    return FileFailure("no dictionary: " + directory +
                       " holds neither zok_lz77.dic nor zok_lz77.mph");
  return std::nullopt;
}

// Loaded on first need, once, whichever worker gets there first; a failure to load is the
// refusal of every job that needs it.
class SharedDictionary {
 public:
  explicit SharedDictionary(std::string directory) : directory_(std::move(directory)) {}

  const zok::Dictionary& get() {
    std::call_once(loaded_, [this] {
      loadError_ = unusable_directory(directory_);
      if (loadError_) return;
      try {
        dictionary_.emplace(directory_.empty() ? zok::Dictionary::from_search_path(
                                                     zok::Dictionary::Search::WorkingDirectoryFirst)
                                               : zok::Dictionary::from_directory(directory_));
      } catch (const zok::Error& e) {
        loadError_ = FileFailure(std::string("no dictionary: ") + e.what());
      }
    });
    if (!dictionary_) throw *loadError_;
    return *dictionary_;
  }

 private:
  std::string directory_;
  std::once_flag loaded_;
  std::optional<zok::Dictionary> dictionary_;
  std::optional<FileFailure> loadError_;
};

// ---- one input -----------------------------------------------------------------------------

struct Job {
  std::string input;   // "-": standard input
  std::string output;  // "-": standard output; empty: none (-t, -l)
  std::optional<struct stat> inputStatus;
  Meter* meter = nullptr;  // how far the work has got, for the progress line
};

// The sums of the rows of -l, for the totals line of several files.
struct ListTotals {
  std::uint64_t compressed = 0;
  std::uint64_t original = 0;  // kUnknownSize once any row's is unknown
  void add(std::uint64_t c, std::uint64_t o) {
    compressed += c;
    original =
        original == zok::kUnknownSize || o == zok::kUnknownSize ? zok::kUnknownSize : original + o;
  }
};

struct Result {
  ListTotals listed;    // -l: what the rows of this input add up to
  std::string bytes;    // what goes to the output
  std::string note;     // the line for the messages, without the name
  std::string failure;  // why the input was refused; empty when it was not
};

std::string display(const std::string& name) {
  return name == "-" ? "standard input" : name;
}

// An input's bytes, its failures in zokz's words.
zok::files::InputBytes input_bytes(const std::string& name) {
  try {
    return zok::files::InputBytes(name);
  } catch (const zok::core::Error& error) {
    const char* reason = std::strerror(error.errnum());
    if (error.kind() == zok::core::ErrorKind::OpenFailed)
      throw FileFailure(std::string("cannot open: ") + reason);
    throw FileFailure(std::string("cannot read: ") + reason);
  }
}

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", whole == 0 ? 100.0 : 100.0 * part / whole);
  return text;
}

// The switches as zok's options spell them: "default", "-e", "-d -e" ...
std::string switches_text(const zok::ArchiveInfo& info) {
  std::string text;
  if (!info.useDictionary) text += " -d";
  if (!info.useEOLcoding) text += " -e";
  if (info.useDictionary && !info.tryShorter) text += " -t";
  return text.empty() ? "default" : text.substr(1);
}

std::string payload_text(const zok::ArchiveInfo& info) {
  switch (info.kind) {
    case zok::PayloadKind::Stored:
      return "stored";
    case zok::PayloadKind::Zstd:
      return "zstd";
    default:
      return "zok " + switches_text(info);
  }
}

// ---- the settings of the run ------------------------------------------------------------

struct RunSettings {
  Arguments args;
  int parallelFiles = 1;
  int zstdWorkers = 1;
};

Result compress(const Job& job, const RunSettings& run, SharedDictionary& dictionary) {
  const zok::files::InputBytes bytes = input_bytes(job.input);
  const std::string_view input = bytes.view();
  zok::ArchiveOptions options;
  options.level = run.args.level;
  options.threads = run.zstdWorkers;
  options.windowLog = run.args.longWindowLog;
  options.dictionary = &dictionary.get();
  Result result;
  const zok::ArchiveInfo archive = zok::archive(input, result.bytes, options);
  // The archive call says nothing until it returns: the line names the input until then.
  job.meter->written = archive.archiveSize;
  job.meter->read = input.size();
  result.note = std::to_string(input.size()) + " => " + std::to_string(archive.archiveSize) +
                " bytes (" + percent(archive.archiveSize, input.size()) + ", " +
                payload_text(archive) + ")";
  return result;
}

// The restored bytes go to direct when it is given (a temporary file, put in place by the
// caller only when every check has passed), else into the result.
Result restore(const Job& job, const RunSettings& run, SharedDictionary& dictionary,
               OutputTarget* direct) {
  const zok::files::InputBytes archive = input_bytes(job.input);
  zok::UnarchiveOptions options;
  options.windowLogMax = run.args.windowLogMax;
  options.findDictionary = [&] { return &dictionary.get(); };
  Result result;
  const zok::WriteFn write = [&](const char* data, std::size_t size) {
    job.meter->written += size;
    if (direct != nullptr) {
      direct->write(std::string_view(data, size));
    } else if (run.args.mode != Mode::Test) {
      result.bytes.append(data, size);
    }
  };
  zok::Stats restored;
  try {
    restored = zok::unarchive(archive.view(), write, options);
  } catch (const zok::Error& error) {
    // Refused at its first byte, nothing written yet: zstd's pass-through copies it.
    if (error.code() != zok::ErrorCode::NotArchive || !run.args.passThrough) throw;
    write(archive.view().data(), archive.view().size());
    restored.outputSize = archive.view().size();
  }
  result.note = std::to_string(archive.view().size()) + " => " +
                std::to_string(restored.outputSize) + " bytes";
  if (run.args.mode == Mode::Test) result.note += ", OK";
  return result;
}

// A row of -l: payload, dictionary, sizes, ratio, name; "-" for what plain frames do not say.
std::string list_row(const std::string& payload, const std::string& dictionary,
                     std::uint64_t compressed, std::uint64_t original, const std::string& name) {
  const bool known = original != zok::kUnknownSize;
  const std::string originalText = known ? std::to_string(original) : "-";
  char ratio[32] = "-";
  if (known && compressed != 0)
    std::snprintf(ratio, sizeof ratio, "%.3f", static_cast<double>(original) / compressed);
  char row[512];
  std::snprintf(row, sizeof row, "%-10s %-18s %12llu %12s %7s  %s\n", payload.c_str(),
                dictionary.c_str(), static_cast<unsigned long long>(compressed),
                originalText.c_str(), ratio, name.c_str());
  return row;
}

Result list(const Job& job) {
  const zok::files::InputBytes archive = input_bytes(job.input);
  Result result;
  for (const zok::ArchiveInfo& e : zok::list_archive(archive.view())) {
    const bool plain = e.kind == zok::PayloadKind::Zstd;
    result.bytes += list_row(payload_text(e), plain ? "-" : zok::core::hex64(e.dictionary),
                             e.archiveSize, e.originalSize, display(job.input));
    result.listed.add(e.archiveSize, e.originalSize);
  }
  return result;
}

Result failed(const FileFailure& why) {
  Result result;
  result.failure = why.what();
  return result;
}

// The library's refusal of an archive, in zokz's words: the archive's own refusals as the
// library words them (made in src/archive), the transform's after "zok: ".
Result failed(const zok::Error& error) {
  Result result;
  switch (error.code()) {
    case zok::ErrorCode::WrongDictionary:
      return failed(FileFailure(std::string(error.what()) +
                                "; give the right one with --dict DIR or ZOK_DICT_DIR"));
    case zok::ErrorCode::NotArchive:
    case zok::ErrorCode::TruncatedArchive:
    case zok::ErrorCode::DamagedArchive:
    case zok::ErrorCode::ChecksumMismatch:
    case zok::ErrorCode::CompressorFailed:
    case zok::ErrorCode::NewerVersion:
    case zok::ErrorCode::WindowTooLarge:
      result.failure = error.what();
      return result;
    case zok::ErrorCode::OutOfMemory:
      return failed(FileFailure("not enough memory"));
    default:
      return failed(FileFailure(std::string("zok: ") + error.what()));
  }
}

Result do_job(const Job& job, const RunSettings& run, SharedDictionary& dictionary,
              OutputTarget* direct = nullptr) {
  try {
    switch (run.args.mode) {
      case Mode::Compress:
        return compress(job, run, dictionary);
      case Mode::Decompress:
      case Mode::Test:
        return restore(job, run, dictionary, direct);
      case Mode::List:
        return list(job);
    }
  } catch (const FileFailure& refusal) {
    return failed(refusal);
  } catch (const zok::Error& error) {
    return failed(error);
  } catch (const std::bad_alloc&) {
    return failed(FileFailure("not enough memory"));
  }
  return {};
}

// ---- jobs on threads, results in order -------------------------------------------------------

// Workers take the inputs in order and hand their results to the caller in the same order;
// none runs more than a few inputs ahead of the one the caller waits for, so that the
// results held stay few. The workers are the library's own pool; a pool that could start
// no thread leaves each input to the caller, in take().
class OrderedWork {
 public:
  OrderedWork(std::size_t count, int threads, std::function<Result(std::size_t)> work)
      : results_(count),
        done_(std::make_unique<zok::core::Completion[]>(count)),
        work_(std::move(work)),
        pool_(std::max(1, std::min<int>(threads, static_cast<int>(count)))) {
    window_ = 2 * static_cast<std::size_t>(std::max(1, pool_.size()));
    for (std::size_t i = 0; i < std::min(window_, count); ++i) start(i);
  }

  Result take(std::size_t i) {
    if (pool_.size() == 0) return work_(i);
    done_[i].settle();
    if (i + window_ < results_.size()) start(i + window_);
    return std::move(results_[i]);
  }

 private:
  // Each result has its own slot and completion: the worker writes it, then the caller
  // reads it after settle().
  void start(std::size_t i) {
    if (pool_.size() == 0) return;
    done_[i].reset();
    pool_.submit([this, i](int) {
      results_[i] = work_(i);
      done_[i].finish();
    });
  }

  std::vector<Result> results_;
  std::unique_ptr<zok::core::Completion[]> done_;
  std::function<Result(std::size_t)> work_;
  std::size_t window_ = 2;
  zok::core::WorkerPool pool_;  // last: stopped and joined before the rest goes
};

// ---- names and checks before any work -------------------------------------------------------

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The job of one input, with the refusals that need no reading: the input is no file, or
// the output is there already.
Job make_job(const std::string& input, const Arguments& args) {
  Job job{input, output_name(input, args), std::nullopt};
  if (job.input != "-") {
    struct stat st;
    if (::stat(job.input.c_str(), &st) != 0)
      throw FileFailure(std::string("cannot open: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw FileFailure("is a directory; ignored");
    if (S_ISREG(st.st_mode)) job.inputStatus = st;
  }
  if (job.output.empty() || job.output == "-" || is_standard_output(job.output)) return job;
  struct stat out;
  if (::stat(job.output.c_str(), &out) == 0) {
    if (job.inputStatus && same_file(*job.inputStatus, out))
      throw FileFailure("the output would replace the input");
    if (!args.force) throw already_exists(job.output);
  }
  return job;
}

// A line of the run; gate, when given, clears the progress line out of its way.
void say(const std::string& line, zok::core::MessageGate* gate = nullptr) {
  if (gate != nullptr) gate->beforeMessage();
  std::fprintf(stderr, "zokz: %s\n", line.c_str());
  if (gate != nullptr) gate->afterMessage();
}

// Writes one result, or completes the output it was written to; the output file appears,
// whole, only here.
void deliver(const Job& job, Result& result, const Arguments& args, OutputTarget* direct) {
  if (args.mode == Mode::List) {
    std::fwrite(result.bytes.data(), 1, result.bytes.size(), stdout);
    return;
  }
  if (job.output.empty()) return;
  std::fflush(stdout);
  std::unique_ptr<OutputTarget> own;
  if (direct == nullptr) {
    own = std::make_unique<OutputTarget>(job.output, args.force);
    own->write(result.bytes);
    direct = own.get();
  }
  direct->commit(job.inputStatus);
  if (args.removeInput && job.input != "-" && !is_standard_output(job.output) &&
      ::unlink(job.input.c_str()) != 0)
    result.note += std::string("; cannot remove the input: ") + std::strerror(errno);
}

int usage_refusal(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fputs(kZokzUsage, stderr);
  return 1;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Compressed data is neither written to a terminal nor read from one, unless -f.
bool refuse_terminal(const Arguments& args, const std::vector<std::string>& inputs) {
  const bool toTerminal =
      args.mode == Mode::Compress && !args.force && ::isatty(STDOUT_FILENO) &&
      std::any_of(inputs.begin(), inputs.end(),
                  [&](const std::string& in) { return in == "-" || args.toStdout; }) &&
      (args.outputName.empty() || is_standard_output(args.outputName));
  if (toTerminal) {
    say("will not write compressed data to a terminal (use -f to force)");
    return true;
  }
  const bool fromTerminal = args.mode != Mode::Compress && !args.force && ::isatty(STDIN_FILENO) &&
                            std::count(inputs.begin(), inputs.end(), "-") > 0;
  if (fromTerminal) say("will not read compressed data from a terminal (use -f to force)");
  return fromTerminal;
}

// The jobs of the inputs, and the refusals that come before any work; an output that an
// earlier input of the run writes already is one of them, so that no output replaces another.
void make_jobs(const std::vector<std::string>& inputs, const Arguments& args,
               std::vector<Job>& jobs, std::vector<std::optional<FileFailure>>& early) {
  jobs.resize(inputs.size());
  early.resize(inputs.size());
  std::set<std::string> outputs;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      jobs[i] = make_job(inputs[i], args);
      const std::string& out = jobs[i].output;
      if (!out.empty() && !is_standard_output(out) && !outputs.insert(out).second)
        throw FileFailure(out + " is the output of an earlier input too; not overwritten");
      make_output_directories(out, args);
    } catch (const FileFailure& refusal) {
      jobs[i].input = inputs[i];
      early[i] = refusal;
    }
  }
}

void print_list_heading() {
  std::printf("%-10s %-18s %12s %12s %7s  %s\n", "Payload", "Dictionary", "Compressed", "Original",
              "Ratio", "File");
}

// zstd's totals line of -l for several files.
void print_list_totals(const ListTotals& totals, std::size_t files) {
  std::printf("%s\n", std::string(78, '-').c_str());
  const std::string row =
      list_row("", "", totals.compressed, totals.original, std::to_string(files) + " files");
  std::fwrite(row.data(), 1, row.size(), stdout);
}

}  // namespace

int run_zokz(int argc, const char* const* argv) {
  RunSettings run{
      parse_arguments(argc, argv, {variable("ZSTD_CLEVEL"), variable("ZSTD_NBTHREADS")})};
  Arguments& args = run.args;
  if (!args.refusal.empty()) return usage_refusal(args.refusal);
  if (args.help) {
    std::fputs(kZokzUsage, stdout);
    return 0;
  }
  if (args.version) {
    std::printf("zokz %s (zok library %s, zstd %s)\n", ZOKZ_VERSION, zok::version(),
                ZSTD_versionString());
    return 0;
  }
  const InputList inputs = list_inputs(args);
  if (!inputs.refusal.empty()) {
    std::fprintf(stderr, "%s\n", inputs.refusal.c_str());
    return 1;
  }
  // Warnings, as zstd's, go with -q.
  if (args.verbosity >= 2) {
    for (const std::string& warning : args.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    for (const std::string& warning : inputs.warnings)
      std::fprintf(stderr, "%s\n", warning.c_str());
  }
  if (inputs.allLeftOut) return 1;
  if (refuse_terminal(args, inputs.names)) return 1;

  const int threads = zok::core::resolve_threads(args.threads, 0);  // -T0: every core
  const int count = static_cast<int>(std::max<std::size_t>(1, inputs.names.size()));
  run.parallelFiles = std::max(1, std::min<int>(threads, count));
  run.zstdWorkers = std::max(1, threads / run.parallelFiles);

  std::vector<Job> jobs;
  std::vector<std::optional<FileFailure>> early;  // refused before any work
  make_jobs(inputs.names, args, jobs, early);
  std::vector<Meter> meters(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].meter = &meters[i];
  RunProgress progress(args, stderr);

  SharedDictionary dictionary(args.dictionaryDir);
  // One input at a time restores straight into its output's temporary file; inputs in
  // parallel are restored in memory and written in order.
  const bool streamed = run.parallelFiles == 1 && args.mode == Mode::Decompress;
  std::optional<OrderedWork> work;
  if (!streamed) {
    work.emplace(jobs.size(), run.parallelFiles, [&](std::size_t i) {
      return early[i] ? failed(*early[i]) : do_job(jobs[i], run, dictionary);
    });
  }
  if (args.mode == Mode::List && args.verbosity >= 1) print_list_heading();
  ListTotals listed;
  int status = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::unique_ptr<OutputTarget> direct;
    Result result;
    const std::uint64_t size = jobs[i].inputStatus ? jobs[i].inputStatus->st_size : 0;
    progress.follow(display(jobs[i].input), size, &meters[i]);
    if (work) {
      result = work->take(i);
    } else if (early[i]) {
      result = failed(*early[i]);
    } else {
      try {
        if (!is_standard_output(jobs[i].output))
          direct = std::make_unique<OutputTarget>(jobs[i].output, args.force);
        result = do_job(jobs[i], run, dictionary, direct.get());
      } catch (const FileFailure& refusal) {
        result = failed(refusal);
      }
    }
    progress.follow(display(jobs[i].input), size, nullptr);
    if (result.failure.empty()) {
      try {
        deliver(jobs[i], result, args, direct.get());
      } catch (const FileFailure& refusal) {
        result.failure = refusal.what();
      }
    }
    if (!result.failure.empty()) {
      // -qq: not even the refusals, as zstd; the status still tells.
      if (args.verbosity >= 1) say(display(jobs[i].input) + ": " + result.failure, &progress);
      status = 1;
    } else if (args.mode == Mode::List) {
      listed.add(result.listed.compressed, result.listed.original);
    } else if (args.verbosity >= 2 &&
               (jobs[i].output.empty() || !is_standard_output(jobs[i].output))) {
      say(display(jobs[i].input) + ": " + result.note +
              (jobs[i].output.empty() ? "" : ", " + jobs[i].output),
          &progress);
    } else if (args.verbosity >= 3) {
      say(display(jobs[i].input) + ": " + result.note, &progress);
    }
  }
  if (args.mode == Mode::List && args.verbosity >= 1 && jobs.size() > 1)
    print_list_totals(listed, jobs.size());
  std::fflush(stdout);
  return status;
}

}  // namespace zokz
