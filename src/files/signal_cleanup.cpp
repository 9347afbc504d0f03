#include "files/signal_cleanup.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

namespace zok::files {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The names armed, each in a slot of its own: a handler may read them, but not allocate.
// Enough for the outputs that 256 threads hold at once, two ahead each and those waiting to
// be completed in order; a slot's page is touched only when it is used.
constexpr int kSlots = 1024;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler reads them");
enum SlotState : int { kFree, kFilling, kArmed };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot gSlots[kSlots];

std::atomic<int> gStretches{0};    // naming stretches under way
std::atomic<bool> gEnding{false};  // a signal is ending the run

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  return set;
}

// A rename or a link takes microseconds: the handler waits for those under way, a second at
// most (a rename that hangs on a network file system), then removes what is armed.
extern "C" void remove_temporaries_and_resignal(int sig) {
  gEnding.store(true);
  for (int i = 0; i < 20000 && gStretches.load() != 0; ++i) {
    const struct timespec pause = {0, 50000};
    ::nanosleep(&pause, nullptr);
  }
  for (Slot& slot : gSlots)
    if (slot.state.load() == kArmed) ::unlink(slot.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered when the handler returns
}

}  // namespace

NamingStretch::NamingStretch() {
  const sigset_t set = cleanup_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  gStretches.fetch_add(1);
  if (gEnding.load()) {
    // The run is ending: nothing more is named. The signal's thread ends the process.
    gStretches.fetch_sub(1);
    for (;;) ::pause();
  }
}

NamingStretch::~NamingStretch() {
  gStretches.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void install_signal_cleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_resignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kCleanupSignals) {
      struct sigaction previous {};
      ::sigaction(sig, nullptr, &previous);
      if (previous.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
  });
}

int ArmedPath::arm(const std::string& path) {
  disarm();
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].state.store(kArmed);
    slot_ = i;
    return 0;
  }
  return EMFILE;
}

void ArmedPath::disarm() {
  if (slot_ < 0) return;
  gSlots[slot_].state.store(kFree);
  slot_ = -1;
}

}  // namespace zok::files
