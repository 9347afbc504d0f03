// Runs the real zok binary as a child process in a given directory and captures what it
// prints and how it ends: the command-line tests drive the program exactly as a user does.
// The including test target defines ZOK_BINARY.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_files.h"

namespace zok::test {

struct RunResult {
  bool exited = false;  // false: ended by a signal
  int status = -1;      // the exit status when it exited
  int signal = 0;
  std::string out;
  std::string err;
};

// One run of a program, zok unless said otherwise.
struct Invocation {
  Invocation(std::filesystem::path cwd, std::vector<std::string> args)
      : cwd(std::move(cwd)), args(std::move(args)) {}
  std::filesystem::path cwd;
  std::vector<std::string> args;
  std::string program = ZOK_BINARY;
  std::filesystem::path stdinFile = "/dev/null";  // a FIFO here is opened when its writer comes
  // Set in the child. ZOK_DICT_DIR is cleared first, so that the tester's own setting
  // never decides where a test finds its dictionary.
  std::vector<std::pair<std::string, std::string>> env;
  int timeoutSeconds = 60;        // a run still going then is ended by SIGALRM
  bool stdoutReaderGone = false;  // standard output: a pipe whose reading end is closed
  int stdoutFd = -1;              // standard output: this descriptor (a terminal, a pipe)
  int stderrFd = -1;              // standard error: this descriptor (a terminal) instead
  bool asNobody = false;          // run as the user nobody; needs root (see CliTest)
};

// The user and group nobody of Debian, which owns nothing of its own.
inline constexpr uid_t kNobody = 65534;

// A started child whose standard output and error go to files of a scratch directory.
class Process {
 public:
  explicit Process(const Invocation& run) {
    std::vector<std::string> storage{run.program};
    storage.insert(storage.end(), run.args.begin(), run.args.end());
    const std::string out = (scratch_.path() / "stdout").string();
    const std::string err = (scratch_.path() / "stderr").string();
    // The records of dictionary checks go to the run's scratch directory, not the user's.
    const std::string cache = (scratch_.path() / "cache").string();
    pid_ = ::fork();
    if (pid_ != 0) return;
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::unsetenv("ZOK_DICT_DIR");
    ::unsetenv("ZSTD_CLEVEL");  // zokz reads zstd's variables as zstd does
    ::unsetenv("ZSTD_NBTHREADS");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    for (const auto& [name, value] : run.env) ::setenv(name.c_str(), value.c_str(), 1);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::chdir(run.cwd.c_str()) != 0) ::_exit(127);
    const int inFd = ::open(run.stdinFile.c_str(), O_RDONLY);
    if (inFd < 0) ::_exit(127);
    int pipeFds[2];
    if (run.stdoutReaderGone) {
      if (::pipe(pipeFds) != 0) ::_exit(127);
      ::close(pipeFds[0]);
    }
    ::dup2(inFd, 0);
    ::dup2(run.stdoutFd >= 0 ? run.stdoutFd : run.stdoutReaderGone ? pipeFds[1] : outFd, 1);
    ::dup2(run.stderrFd >= 0 ? run.stderrFd : errFd, 2);
    // As in a foreground run from a terminal, whatever the test runner ignores.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::alarm(static_cast<unsigned>(run.timeoutSeconds));  // survives exec
    // Last, so that the files above are opened with the tester's rights.
    if (run.asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Not ended yet; the process stays to be waited for.
  bool running() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // The process holds a file in dir open that has no name or a hidden one: an output that
  // it is writing and has not yet named.
  bool writes_unnamed_file_in(const std::filesystem::path& dir) const {
    const std::string prefix = std::filesystem::canonical(dir).string() + "/";
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (ec || target.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string name = target.substr(prefix.size());
      const std::string deleted = " (deleted)";
      if (name[0] == '.' ||
          (name.size() > deleted.size() &&
           name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0))
        return true;
    }
    return false;
  }
  // Waits until the process writes such a file in dir, or has ended.
  void wait_until_writing_in(const std::filesystem::path& dir) const {
    while (!writes_unnamed_file_in(dir) && running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  RunResult wait() {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.exited = WIFEXITED(raw);
    result.status = result.exited ? WEXITSTATUS(raw) : -1;
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.out = read_file(scratch_.path() / "stdout");
    result.err = read_file(scratch_.path() / "stderr");
    return result;
  }

 private:
  TempDir scratch_;  // outside the working directory, which the tests list
  pid_t pid_ = -1;
};

inline RunResult run_zok(const Invocation& run) {
  return Process(run).wait();
}

inline RunResult run_zok(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  return run_zok(Invocation{cwd, args});
}

}  // namespace zok::test
