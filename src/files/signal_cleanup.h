// Temporary names that a signal ending the run must not leave behind, on every thread of it:
// an interrupted, terminated or hung-up run, or one writing to a pipe that nobody reads any
// more, removes them, then the signal takes its usual course.
#pragma once

#include <signal.h>

#include <string>

namespace zok::files {

// A stretch in which this thread may make, rename or remove a temporary name. The cleanup
// signals are held on this thread meanwhile; a signal taken by another thread waits for the
// stretches under way before it removes the names armed, and none starts after it.
class NamingStretch {
 public:
  NamingStretch();
  ~NamingStretch();
  NamingStretch(const NamingStretch&) = delete;
  NamingStretch& operator=(const NamingStretch&) = delete;

 private:
  sigset_t previous_;
};

// The handler is installed for the cleanup signals the first time an output may need it; a
// signal that the run was started with ignored (nohup, a background job) stays ignored.
void install_signal_cleanup();

// A temporary name removed should a signal end the run, from arm() to disarm() or the end
// of the ArmedPath; armed and disarmed within a NamingStretch.
class ArmedPath {
 public:
  ArmedPath() = default;
  ~ArmedPath() { disarm(); }
  ArmedPath(const ArmedPath&) = delete;
  ArmedPath& operator=(const ArmedPath&) = delete;

  // 0, or why the path cannot be kept: ENAMETOOLONG, or EMFILE when as many are armed as
  // the table holds.
  int arm(const std::string& path);
  void disarm();

 private:
  int slot_ = -1;
};

}  // namespace zok::files
