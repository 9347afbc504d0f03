// Runs the real zok binary as a child process in a given directory and captures what it
// prints and how it ends: the command-line tests drive the program exactly as a user does.
// The including test target defines ZOK_BINARY.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// Starts zok in cwd with standard input from /dev/null and standard output and error into
// the given files. A run still going after the timeout is ended by SIGALRM, so a hang shows
// up as a signal instead of a stuck test.
inline pid_t spawn_zok(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                       const std::filesystem::path& outFile, const std::filesystem::path& errFile,
                       int timeoutSeconds = 60) {
  std::vector<std::string> storage{ZOK_BINARY};
  storage.insert(storage.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(static_cast<unsigned>(timeoutSeconds));  // survives exec
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline RunResult wait_zok(pid_t pid, const std::filesystem::path& outFile,
                          const std::filesystem::path& errFile) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.exited = WIFEXITED(raw);
  result.status = result.exited ? WEXITSTATUS(raw) : -1;
  result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  result.out = read_file(outFile);
  result.err = read_file(errFile);
  return result;
}

// Runs zok in cwd to its end; what it printed is captured in scratch files outside cwd.
inline RunResult run_zok(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
  char pattern[] = "/tmp/zok-run-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::filesystem::path scratch = pattern;
  const RunResult result = wait_zok(spawn_zok(cwd, args, scratch / "stdout", scratch / "stderr"),
                                    scratch / "stdout", scratch / "stderr");
  std::filesystem::remove_all(scratch);
  return result;
}

}  // namespace zok::test
