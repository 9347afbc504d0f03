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

#include "archive/pooled_calls.h"
#include "archive/run_share.h"
#include "common/error.h"
#include "common/hex_text.h"
#include "common/thread_count.h"
#include "files/input_stream.h"
#include "zokz/file_failure.h"
#include "zokz/held_output.h"
#include "zokz/input_list.h"
#include "zokz/ordered_work.h"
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
        // Validated once per file as zok validates it: a run is often a single small file.
        constexpr auto kRecorded = zok::Dictionary::Validation::RecordedForUser;
        dictionary_.emplace(directory_.empty()
                                ? zok::Dictionary::from_search_path(
                                      zok::Dictionary::Search::WorkingDirectoryFirst, {}, kRecorded)
                                : zok::Dictionary::from_directory(directory_, {}, kRecorded));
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
  // What output stands for, judged once before the work: every step of the run goes by it.
  zok::files::OutputKind outputKind = zok::files::OutputKind::File;
  std::optional<struct stat> inputStatus;
  std::optional<struct stat> outputStatus;  // a file of the output's name before the run
  // The output is completed (and with --rm its input removed) by the worker that wrote it:
  // no other input of the run reads or writes its files.
  bool completesWhereMade = false;
  Meter* meter = nullptr;  // how far the work has got, for the progress line
  // Its own threads: zstd's workers and the members transformed, or decoded, at once.
  int threads = 1;
  HeldOutput* held = nullptr;  // standard output while the inputs before are written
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
  ListTotals listed;                     // -l: what the rows of this input add up to
  std::string bytes;                     // -l: the rows to print
  std::string note;                      // the line for the messages, without the name
  std::string failure;                   // why the input was refused; empty when it was not
  std::unique_ptr<OutputTarget> output;  // written, to be completed in the order of the inputs
};

// The output completed, the file under its name, and with --rm the input removed once it
// is; throws FileFailure when the output cannot take its name.
void complete(const Job& job, Result& result, const Arguments& args) {
  if (!result.output) return;
  result.output->commit(job.inputStatus);
  result.output.reset();
  if (args.removeInput && job.input != "-" && job.outputKind != zok::files::OutputKind::Stdout &&
      ::unlink(job.input.c_str()) != 0)
    result.note += std::string("; cannot remove the input: ") + std::strerror(errno);
}

std::string display(const std::string& name) {
  return name == "-" ? "standard input" : name;
}

// An input read in pieces, its failures in zokz's words.
class JobInput {
 public:
  // The bytes read count on meter; with keepStart, the first of them are kept for replay().
  JobInput(const std::string& name, Meter* meter, bool keepStart = false)
      : stream_(open(name)), meter_(meter), keepStart_(keepStart) {}

  // The input from its first byte; what peek() read comes first.
  zok::ReadFn reader() {
    return [this](char* buffer, std::size_t capacity) {
      if (aheadGiven_ == ahead_.size()) return read_stream(buffer, capacity);
      const std::size_t n = std::min(capacity, ahead_.size() - aheadGiven_);
      std::memcpy(buffer, ahead_.data() + aheadGiven_, n);
      aheadGiven_ += n;
      return n;
    };
  }
  // Before any read: the first n bytes, fewer when the input is shorter, which reader()
  // then hands on first.
  std::string_view peek(std::size_t n) {
    ahead_.resize(n);
    std::size_t got = 0;
    for (std::size_t k; got < n && (k = read_stream(ahead_.data() + got, n - got)) != 0;) got += k;
    ahead_.resize(got);
    return ahead_;
  }
  // The whole input to write, from its first byte, when what was read of it so far was kept;
  // false (nothing written) when it was not.
  bool replay(const zok::WriteFn& write) {
    if (!keepStart_ || read_ > kKept) return false;
    write(kept_.data(), kept_.size());
    aheadGiven_ = ahead_.size();  // among the bytes kept
    const zok::ReadFn read = reader();
    keepStart_ = false;
    char block[65536];
    for (std::size_t n; (n = read(block, sizeof block)) != 0;) write(block, n);
    return true;
  }
  // What -l does not read: seeked past in a file.
  zok::SkipFn skipper() {
    return [this](std::uint64_t n) {
      try {
        const std::uint64_t moved = stream_->skip(n);
        read_ += moved;
        return moved;
      } catch (const zok::core::Error& error) {
        throw FileFailure(std::string("cannot read: ") + std::strerror(error.errnum()));
      }
    };
  }
  // After the run: what was compressed or restored must be the file as it was opened.
  void check_unchanged() const {
    if (stream_->changed()) throw FileFailure("file changed as we read it");
  }

 private:
  std::size_t read_stream(char* buffer, std::size_t capacity) {
    try {
      const std::size_t n = stream_->read(buffer, capacity);
      if (meter_ != nullptr) meter_->read += n;
      read_ += n;
      if (keepStart_ && read_ <= kKept) kept_.append(buffer, n);
      return n;
    } catch (const zok::core::Error& error) {
      throw FileFailure(std::string("cannot read: ") + std::strerror(error.errnum()));
    }
  }
  static std::unique_ptr<zok::files::InputStream> open(const std::string& name) {
    try {
      return std::make_unique<zok::files::InputStream>(name);
    } catch (const zok::core::Error& error) {
      throw FileFailure(std::string("cannot open: ") + std::strerror(error.errnum()));
    }
  }
  // A refusal of what is no archive comes within its first blocks.
  static constexpr std::uint64_t kKept = std::uint64_t{1} << 20;
  std::unique_ptr<zok::files::InputStream> stream_;
  Meter* meter_;
  bool keepStart_;
  std::uint64_t read_ = 0;
  std::string ahead_;  // what peek() read, handed on first
  std::size_t aheadGiven_ = 0;
  std::string kept_;
};

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  // An empty whole counts as 100%, which avoids a division by zero. Multiplying by 100.0 first
  // makes the arithmetic floating point: 1 of 3 gives 33.33%.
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
  int threads = 1;  // -T: what an input restores on when it runs alone
  // What the inputs share: the threads that transform or decode the members of every input,
  // started for the first input that has members to share among them, and the decoders.
  zok::archiving::RunShare* share = nullptr;
};

// The bytes of an output as the library hands them on; -t writes none.
zok::WriteFn writer_to(OutputTarget* output, Meter* meter) {
  return [output, meter](const char* data, std::size_t size) {
    if (meter != nullptr) meter->written += size;
    if (output != nullptr) output->write(std::string_view(data, size));
  };
}

Result compress(const Job& job, const RunSettings& run, SharedDictionary& dictionary,
                OutputTarget* output) {
  JobInput input(job.input, job.meter);
  zok::ArchiveOptions options;
  options.level = run.args.level;
  options.threads = job.threads;
  options.windowLog = run.args.longWindowLog;
  options.dictionary = &dictionary.get();
  const zok::ArchiveInfo archive =
      zok::archiving::archive_on(*run.share, input.reader(), writer_to(output, job.meter), options);
  input.check_unchanged();
  Result result;
  result.note = std::to_string(archive.originalSize) + " => " +
                std::to_string(archive.archiveSize) + " bytes (" +
                percent(archive.archiveSize, archive.originalSize) + ", " + payload_text(archive) +
                ")";
  return result;
}

// A small input runs on a thread of its own beside the others. But a small archive may
// hold the members of a large original (text compresses that well): it waits for its turn
// and then takes every thread, as it would alone, rather than decode on one while its
// output waits. Its first bytes, read to tell, are handed on to the restore.
int restore_threads(const Job& job, const RunSettings& run, JobInput& archive) {
  if (job.held == nullptr || job.threads >= run.threads) return job.threads;
  constexpr std::size_t kLayoutKnown = 13;
  if (!zok::archiving::starts_with_members(archive.peek(kLayoutKnown))) return job.threads;
  job.held->wait_for_turn();
  return run.threads;
}

// The restored bytes go to output as they pass their checks: a temporary file, put in
// place only when every check has passed, or standard output.
Result restore(const Job& job, const RunSettings& run, SharedDictionary& dictionary,
               OutputTarget* output) {
  JobInput archive(job.input, job.meter, run.args.passThrough);
  zok::UnarchiveOptions options;
  options.windowLogMax = run.args.windowLogMax;
  options.findDictionary = [&] { return &dictionary.get(); };
  options.threads = restore_threads(job, run, archive);
  const zok::WriteFn write = writer_to(output, job.meter);
  zok::Stats restored;
  try {
    restored = zok::archiving::unarchive_on(*run.share, archive.reader(), write, options);
  } catch (const zok::Error& error) {
    // Refused at its first bytes, nothing written yet: zstd's pass-through copies it.
    if (error.code() != zok::ErrorCode::NotArchive || !run.args.passThrough ||
        job.meter->written != 0 || !archive.replay(write))
      throw;
    restored.outputSize = job.meter->written;
    restored.inputSize = job.meter->read;
  }
  archive.check_unchanged();
  Result result;
  result.note =
      std::to_string(restored.inputSize) + " => " + std::to_string(restored.outputSize) + " bytes";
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

// -l -v: a line for each member under its archive's, with the member's own payload.
std::string member_row(std::size_t number, const zok::MemberInfo& m) {
  zok::ArchiveInfo as;
  as.kind = m.kind;
  as.useDictionary = m.useDictionary;
  as.useEOLcoding = m.useEOLcoding;
  as.tryShorter = m.tryShorter;
  char row[256];
  std::snprintf(row, sizeof row, "  member %-6zu %-18s %12s %12llu %7s  %s\n", number,
                payload_text(as).c_str(), "", static_cast<unsigned long long>(m.originalSize), "",
                zok::core::hex64(m.originalChecksum).c_str());
  return row;
}

// The archives' own frames are read and their payloads seeked past.
Result list(const Job& job, bool members) {
  JobInput input(job.input, job.meter);
  const zok::ArchiveListing listing = zok::list_archive(input.reader(), input.skipper());
  input.check_unchanged();
  Result result;
  const std::vector<zok::ArchiveInfo>& entries = listing.archives;
  const std::vector<zok::MemberInfo> none;
  const std::vector<zok::MemberInfo>& parts = members ? listing.members : none;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zok::ArchiveInfo& e = entries[i];
    const bool plain = e.kind == zok::PayloadKind::Zstd;
    result.bytes += list_row(payload_text(e), plain ? "-" : zok::core::hex64(e.dictionary),
                             e.archiveSize, e.originalSize, display(job.input));
    result.listed.add(e.archiveSize, e.originalSize);
    std::size_t number = 0;
    for (const zok::MemberInfo& part : parts)
      if (part.archive == i && !plain) result.bytes += member_row(++number, part);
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

Result run_mode(const Job& job, const RunSettings& run, SharedDictionary& dictionary,
                OutputTarget* output) {
  switch (run.args.mode) {
    case Mode::Compress:
      return compress(job, run, dictionary, output);
    case Mode::Decompress:
    case Mode::Test:
      return restore(job, run, dictionary, output);
    case Mode::List:
      return list(job, run.args.verbosity >= 3);
  }
  return {};
}

// One input compressed, restored, checked or listed, its output written (and completed, or
// left for the caller to complete in the inputs' order) or its refusal in the result.
Result do_job(const Job& job, const RunSettings& run, SharedDictionary& dictionary) {
  try {
    std::unique_ptr<OutputTarget> output;
    if (!job.output.empty())
      output = std::make_unique<OutputTarget>(job.output, job.outputKind, run.args.force, job.held);
    Result result = run_mode(job, run, dictionary, output.get());
    result.output = std::move(output);
    if (job.completesWhereMade) complete(job, result, run.args);
    return result;
  } catch (const FileFailure& refusal) {
    return failed(refusal);
  } catch (const zok::Error& error) {
    return failed(error);
  } catch (const std::bad_alloc&) {
    return failed(FileFailure("not enough memory"));
  }
}

// ---- names and checks before any work -------------------------------------------------------

bool same_file(const struct stat& a, const struct stat& b) {
  // Device and inode identify a file whatever its name, so links to the input are recognised as
  // well.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The job of one input, with the refusals that need no reading: the input is no file, or
// the output is there already. inputStatus: the input's, when it was taken already;
// standardOutput: its status, null when it is closed.
Job make_job(const std::string& input, const std::optional<struct stat>& inputStatus,
             const Arguments& args, const struct stat* standardOutput) {
  Job job;
  job.input = input;
  job.output = output_name(input, args);
  if (job.input != "-") {
    struct stat st;
    if (inputStatus) {
      st = *inputStatus;
    } else if (::stat(job.input.c_str(), &st) != 0) {
      throw FileFailure(std::string("cannot open: ") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) throw FileFailure("is a directory; ignored");
    if (S_ISREG(st.st_mode)) job.inputStatus = st;
  }
  if (job.output.empty()) return job;
  if (job.output == "-") {
    job.outputKind = zok::files::OutputKind::Stdout;
    return job;
  }
  struct stat out;
  const bool exists = ::stat(job.output.c_str(), &out) == 0;
  job.outputKind = zok::files::output_kind(exists ? &out : nullptr, standardOutput);
  if (!exists || job.outputKind == zok::files::OutputKind::Stdout) return job;
  if (job.inputStatus && same_file(*job.inputStatus, out))
    throw FileFailure("the output would replace the input");
  if (!args.force) throw already_exists(job.output);
  job.outputStatus = out;
  return job;
}

// Which outputs are completed where they are made: files whose names lead to no input of
// the run, of inputs that are no output of the run (with -f, an earlier input's output may
// be a later one's input, or the other way round). Those others keep the inputs' order.
void choose_where_outputs_complete(std::vector<Job>& jobs,
                                   const std::vector<std::optional<FileFailure>>& early) {
  std::set<std::pair<dev_t, ino_t>> inputs;
  std::set<std::pair<dev_t, ino_t>> outputs;
  const auto id = [](const struct stat& st) { return std::make_pair(st.st_dev, st.st_ino); };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (early[i]) continue;
    if (jobs[i].inputStatus) inputs.insert(id(*jobs[i].inputStatus));
    if (jobs[i].outputStatus) outputs.insert(id(*jobs[i].outputStatus));
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    const bool readByAnother = job.outputStatus && inputs.count(id(*job.outputStatus)) != 0;
    const bool writtenByAnother = job.inputStatus && outputs.count(id(*job.inputStatus)) != 0;
    job.completesWhereMade = !early[i] && job.outputKind == zok::files::OutputKind::File &&
                             !job.output.empty() && !readByAnother && !writtenByAnother;
  }
}

// A line of the run; gate, when given, clears the progress line out of its way.
void say(const std::string& line, zok::core::MessageGate* gate = nullptr) {
  if (gate != nullptr) gate->beforeMessage();
  std::fprintf(stderr, "zokz: %s\n", line.c_str());
  if (gate != nullptr) gate->afterMessage();
}

// Prints one result, or completes the output it was written to when its worker did not.
void deliver(const Job& job, Result& result, const Arguments& args) {
  if (args.mode == Mode::List) {
    std::fwrite(result.bytes.data(), 1, result.bytes.size(), stdout);
    return;
  }
  complete(job, result, args);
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
void make_jobs(const InputList& inputs, const Arguments& args, std::vector<Job>& jobs,
               std::vector<std::optional<FileFailure>>& early) {
  jobs.resize(inputs.names.size());
  early.resize(inputs.names.size());
  struct stat standardOutput;
  const bool open = ::fstat(STDOUT_FILENO, &standardOutput) == 0;
  std::set<std::string> outputs;
  OutputDirectories directories;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      jobs[i] =
          make_job(inputs.names[i], inputs.statuses[i], args, open ? &standardOutput : nullptr);
      const std::string& out = jobs[i].output;
      if (!out.empty() && jobs[i].outputKind != zok::files::OutputKind::Stdout &&
          !outputs.insert(out).second)
        throw FileFailure(out + " is the output of an earlier input too; not overwritten");
      directories.make_for(out, args);
    } catch (const FileFailure& refusal) {
      jobs[i].input = inputs.names[i];
      early[i] = refusal;
    }
  }
  choose_where_outputs_complete(jobs, early);
}

// ---- which inputs run at once ---------------------------------------------------------------

// Inputs next to each other in the run, done at once on inputsAtOnce threads (1: one after
// another), each with threadsEach threads of its own.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  int inputsAtOnce = 1;
  int threadsEach = 1;
  bool held = false;  // outputs to standard output wait, held, for their turn
  // Restores that share the members' threads: each input held ahead of its turn keeps one
  // of them waiting, so they run at once only while the current input keeps one too.
  bool sharesMemberThreads = false;
};

// To standard output, inputs up to these sizes run at once on a thread each: a file of up to
// 4 MiB compresses to one member, and an archive of up to 1 MiB mostly holds one, so threads
// of their own would have little to share between them; one that holds members all the same
// waits for its turn and then takes every thread (restore_threads). Larger ones keep every
// thread (plan_stretches).
constexpr std::uint64_t kSmallArchive = std::uint64_t{1} << 20;
constexpr std::uint64_t kSmallOriginal = std::uint64_t{4} << 20;
// What an input run ahead of its turn holds of its output before it waits for the turn, then
// to write in its turn: many times the mails and sources this is for, while with two inputs
// a thread in flight no more than 2 x threads MiB is held (16 MiB at -T8). An input that
// waits has its work done or under way, so the wait costs its thread little: the library
// hands on a small archive's original whole, when it has passed its checks.
constexpr std::size_t kHeldMost = std::size_t{1} << 20;

// How an input runs to standard output among others.
enum class Size { Small, Large, Unknown };

Size size_class(const Job& job, bool refused, Mode mode) {
  if (refused) return Size::Small;
  if (!job.inputStatus || job.input == "-") return Size::Unknown;
  const auto size = static_cast<std::uint64_t>(job.inputStatus->st_size);
  return size <= (mode == Mode::Compress ? kSmallOriginal : kSmallArchive) ? Size::Small
                                                                           : Size::Large;
}

// Into files (and for -t, -l), every input can run at once: the outputs are completed in
// order. To standard output, an input run ahead of its turn holds its output: small ones run
// at once on a thread each; large archives two at once, each with all the threads, so that
// the next one's start (its zstd frame, read by one thread) fills the end of the one before,
// when its last members leave threads idle; a large file to compress, which keeps every
// thread busy on its own, and one of unknown size (standard input, a pipe) run alone.
std::vector<Stretch> plan_stretches(const std::vector<Job>& jobs,
                                    const std::vector<std::optional<FileFailure>>& early, Mode mode,
                                    int threads, bool toStdout) {
  const std::size_t count = jobs.size();
  if (!toStdout) {
    const int atOnce = std::max(1, std::min<int>(threads, static_cast<int>(count)));
    return {{0, count, atOnce, std::max(1, threads / atOnce), false}};
  }
  std::vector<Stretch> stretches;
  for (std::size_t i = 0; i < count;) {
    const Size size = size_class(jobs[i], early[i].has_value(), mode);
    std::size_t end = i + 1;
    const bool alone = size == Size::Unknown || (size == Size::Large && mode == Mode::Compress);
    while (!alone && end < count && size_class(jobs[end], early[end].has_value(), mode) == size)
      ++end;
    if (end - i < 2 || threads < 2) {
      stretches.push_back({i, i + 1, 1, threads, false});
      ++i;
      continue;
    }
    if (size == Size::Small) {
      stretches.push_back({i, end, std::min<int>(threads, static_cast<int>(end - i)), 1, true});
    } else {
      stretches.push_back({i, end, 2, threads, true, true});
    }
    i = end;
  }
  return stretches;
}

// The threads that the run's archives of members are restored on, started now if they were
// not yet.
int member_threads(zok::archiving::RunShare& share) {
  const zok::core::WorkerPool* pool = share.pool().get();
  return pool == nullptr ? 1 : pool->size();
}

// Each input's own threads, and the held output of each that goes to standard output while
// others run: owned by the run, one for each input (none for the others).
std::vector<std::unique_ptr<HeldOutput>> assign_threads(const std::vector<Stretch>& stretches,
                                                        std::vector<Job>& jobs) {
  std::vector<std::unique_ptr<HeldOutput>> held(jobs.size());
  for (const Stretch& stretch : stretches) {
    for (std::size_t i = stretch.begin; i < stretch.end; ++i) {
      jobs[i].threads = stretch.threadsEach;
      if (stretch.held && jobs[i].outputKind == zok::files::OutputKind::Stdout) {
        held[i] = std::make_unique<HeldOutput>(kHeldMost);
        jobs[i].held = held[i].get();
      }
    }
  }
  return held;
}

// An input's result delivered and said, in the order of the inputs; false when it failed.
bool finish(const Job& job, Result& result, const Arguments& args, RunProgress& progress,
            ListTotals& listed) {
  if (result.failure.empty()) {
    try {
      deliver(job, result, args);
    } catch (const FileFailure& refusal) {
      result.failure = refusal.what();
    }
  }
  if (!result.failure.empty()) {
    // -qq: not even the refusals, as zstd; the status still tells.
    if (args.verbosity >= 1) say(display(job.input) + ": " + result.failure, &progress);
    return false;
  }
  if (args.mode == Mode::List) {
    listed.add(result.listed.compressed, result.listed.original);
  } else if (args.verbosity >= 2 &&
             (job.output.empty() || job.outputKind != zok::files::OutputKind::Stdout)) {
    say(display(job.input) + ": " + result.note + (job.output.empty() ? "" : ", " + job.output),
        &progress);
  } else if (args.verbosity >= 3) {
    say(display(job.input) + ": " + result.note, &progress);
  }
  return true;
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

  // -T: zstd's convention, one worker unless asked; restoring, which zstd does alone,
  // decodes the members of an archive on up to eight cores unless asked.
  const int threads = zok::core::resolve_threads(args.threadsGiven ? args.threads
                                                 : args.mode == Mode::Compress
                                                     ? 1
                                                     : zok::core::default_restore_threads(),
                                                 0);
  // Into files, inputs run at once and are completed in order; to standard output, small
  // ones run at once and hold their outputs until their turn (plan_stretches).
  const bool outputIsStandard = args.toStdout || is_standard_output(args.outputName);
  const bool toStdout = std::any_of(inputs.names.begin(), inputs.names.end(), [&](const auto& in) {
    return args.mode != Mode::Test && args.mode != Mode::List && (in == "-" || outputIsStandard);
  });

  std::vector<Job> jobs;
  std::vector<std::optional<FileFailure>> early;  // refused before any work
  make_jobs(inputs, args, jobs, early);
  if (std::any_of(jobs.begin(), jobs.end(),
                  [](const Job& j) { return j.outputKind == zok::files::OutputKind::Stdout; }))
    widen_standard_output();
  std::vector<Meter> meters(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].meter = &meters[i];
  const std::vector<Stretch> stretches = plan_stretches(jobs, early, args.mode, threads, toStdout);
  const std::vector<std::unique_ptr<HeldOutput>> held = assign_threads(stretches, jobs);
  RunProgress progress(args, stderr);

  SharedDictionary dictionary(args.dictionaryDir);
  // Started before the inputs' own pool, so that it outlives the work that uses it.
  const zok::archiving::RunSharePtr share = zok::archiving::make_run_share(threads);
  run.share = share.get();
  run.threads = threads;
  const auto job_result = [&](std::size_t i) {
    return early[i] ? failed(*early[i]) : do_job(jobs[i], run, dictionary);
  };
  if (args.mode == Mode::List && args.verbosity >= 1) print_list_heading();
  ListTotals listed;
  int status = 0;
  for (const Stretch& stretch : stretches) {
    std::optional<OrderedWork<Result>> work;
    const bool atOnce = stretch.inputsAtOnce > 1 &&
                        (!stretch.sharesMemberThreads || member_threads(*run.share) >= 2);
    if (atOnce) work.emplace(stretch.begin, stretch.end, stretch.inputsAtOnce, job_result);
    for (std::size_t i = stretch.begin; i < stretch.end; ++i) {
      const std::uint64_t size = jobs[i].inputStatus ? jobs[i].inputStatus->st_size : 0;
      progress.follow(display(jobs[i].input), size, &meters[i]);
      if (jobs[i].held != nullptr) jobs[i].held->take_turn();
      Result result = work ? work->take(i) : job_result(i);
      // Standard output that failed at the turn fails the input, as it would have had the
      // input written it then.
      if (jobs[i].held != nullptr) {
        std::string atTurn = jobs[i].held->failure();
        if (!atTurn.empty()) result.failure = std::move(atTurn);
      }
      progress.follow(display(jobs[i].input), size, nullptr);
      if (!finish(jobs[i], result, args, progress, listed)) status = 1;
    }
  }
  if (args.mode == Mode::List && args.verbosity >= 1 && jobs.size() > 1)
    print_list_totals(listed, jobs.size());
  std::fflush(stdout);
  return status;
}

}  // namespace zokz
