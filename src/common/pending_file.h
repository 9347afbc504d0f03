// A file that takes its name only once it is complete. It is written unnamed (O_TMPFILE)
// and linked into its directory at the end, so that no failure or signal, not even
// SIGKILL, leaves any part of it behind; where the file system refuses unnamed files it is
// written under a temporary name beside the final one instead. Naming it either replaces
// a file of that name or leaves one that exists, however late it appeared, as it is.
#pragma once

#include <sys/types.h>

#include <string>

namespace zok::core {

enum class Replace {
  Existing,  // a file of the name is replaced, all at once
  Never,     // a name that exists when the file is named stays as it is: EEXIST
};

class PendingFile {
 public:
  enum class Making {
    Unnamed,    // unnamed where the file system allows, else under a temporary name
    Temporary,  // under a temporary name (what file systems without unnamed files get)
  };
  // A file to be named `path`, relative to the directory open at dirfd (AT_FDCWD: the
  // working directory), created with the permission bits mode less the umask. When it
  // cannot be made, fd() is -1 and failure() the reason.
  PendingFile(int dirfd, const std::string& path, mode_t mode, Making making = Making::Unnamed);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Closes the file; one never named is gone with it.
  ~PendingFile();

  int fd() const { return fd_; }
  int failure() const { return failure_; }
  // The temporary name's path, for a signal handler to remove; empty while the file has no
  // name (always, where unnamed files are supported).
  const std::string& temporaryPath() const { return temporaryPath_; }

  // Gives the file its name: 0, or the errno of the failure. The file stays open. With
  // nameTaken, a file of the name is expected (and replace is Existing): an unnamed file
  // goes over it without first trying the name as a free one.
  int publish(Replace replace, bool nameTaken = false);
  // For a file that is never to have a name (a spool): the descriptor, from now on the
  // caller's, with the temporary name, if any, removed.
  int release_unnamed();

 private:
  int link_as(const std::string& name) const;
  int name_unnamed(Replace replace, bool nameTaken);
  int name_temporary(Replace replace);

  int directory_ = -1;  // held open: the name is made in the directory the file was made in
  std::string directoryPath_;
  std::string base_;
  std::string temporary_;  // the temporary name in directory_; empty when there is none
  std::string temporaryPath_;
  int fd_ = -1;
  int failure_ = 0;
};

}  // namespace zok::core
