#include "dictionary/validation_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "common/descriptor.h"
#include "common/pending_file.h"
#include "dictionary/dictionary_fingerprint.h"

namespace zok::core {

namespace {

// Raised whenever validation checks more than before, or records change their form: records
// of older rules then go unused.
constexpr int kRulesRevision = 2;
// A file changed this long ago cannot be changed again within the same clock tick.
constexpr std::time_t kSettledSeconds = 2;

std::string cache_root() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache";
  return {};
}

// The user's own, and no one else may change it: not by writing into it, nor, for a
// directory, by renaming, adding or removing what is in it.
bool private_to_user(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// zok's cache directory, opened through the cache root, when both are private to the user;
// -1 otherwise. With create, either is made (private) when missing. A symbolic link as the
// root is followed: what counts is the directory opened.
int open_private_directory(const std::string& root, bool create) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (create) ::mkdir(root.c_str(), 0700);
  const Descriptor rootFd(::open(root.c_str(), kFlags));
  if (!private_to_user(rootFd.get())) return -1;
  if (create) ::mkdirat(rootFd.get(), "zok", 0700);
  const int zokFd = ::openat(rootFd.get(), "zok", kFlags | O_NOFOLLOW);
  if (private_to_user(zokFd)) return zokFd;
  if (zokFd >= 0) ::close(zokFd);
  return -1;
}

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Ties what a record says to the bytes it speaks for: a record edited by hand, damaged, or
// moved to the name of another file does not match.
std::uint64_t record_check(std::uint64_t fingerprint, const AutomatonSummary& summary) {
  std::uint64_t h = mix(fingerprint ^ kRulesRevision);
  h = mix(h ^ summary.words);
  h = mix(h ^ summary.word_chars);
  return mix(h ^ static_cast<std::uint64_t>(summary.depth));
}

std::string record_text(const AutomatonSummary& summary, std::uint64_t check) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu64 " %d %016" PRIx64 "\n",
                              summary.words, summary.word_chars, summary.depth, check);
  return std::string(text, static_cast<std::size_t>(n));
}

// A decimal number as record_text writes it: digits only, no sign, no leading zero, then
// the separator.
template <class T>
bool take_number(std::string_view& text, char separator, T& value) {
  const char* end = text.data() + text.size();
  const auto [next, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || next == end || *next != separator ||
      !(text[0] >= '0' && text[0] <= '9') || (text[0] == '0' && next - text.data() > 1))
    return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()) + 1);
  return true;
}

// "<words> <word_chars> <depth> <check, 16 hex digits>\n" and nothing else.
std::optional<AutomatonSummary> parse_record(std::string_view text, std::uint64_t& check) {
  AutomatonSummary summary;
  if (!take_number(text, ' ', summary.words) || !take_number(text, ' ', summary.word_chars) ||
      !take_number(text, ' ', summary.depth) || text.size() != 17 || text[16] != '\n')
    return std::nullopt;
  for (char c : text.substr(0, 16))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  const auto [next, ec] = std::from_chars(text.data(), text.data() + 16, check, 16);
  if (ec != std::errc() || next != text.data() + 16) return std::nullopt;
  return summary;
}

}  // namespace

std::optional<ValidationStamp> ValidationStamp::of(int fd, std::time_t now) {
  std::string root = cache_root();
  struct stat st;
  if (root.empty() || ::fstat(fd, &st) != 0) return std::nullopt;
  char name[192];
  std::snprintf(name, sizeof name,
                "mph-%d-%" PRIx64 "-%" PRIx64 "-%" PRIx64 "-%" PRIx64 ".%09ld-%" PRIx64 ".%09ld",
                kRulesRevision, static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                static_cast<std::uint64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<std::uint64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  const bool settled = st.st_ctim.tv_sec + kSettledSeconds < now;
  return ValidationStamp(std::move(root), name, settled);
}

std::optional<ValidationStamp::Claim> ValidationStamp::claim() const {
  const Descriptor directory(open_private_directory(root_, false));
  if (directory.get() < 0) return std::nullopt;
  const Descriptor record(
      ::openat(directory.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  char text[96];
  ssize_t n = -1;
  // Anything but a small regular file private to the user says nothing.
  if (private_to_user(record.get()) && ::fstat(record.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size < static_cast<off_t>(sizeof text)) {
    n = ::read(record.get(), text, sizeof text);
  }
  if (n <= 0) return std::nullopt;
  std::uint64_t check = 0;
  const std::optional<AutomatonSummary> summary =
      parse_record(std::string_view(text, static_cast<std::size_t>(n)), check);
  if (!summary) return std::nullopt;
  return Claim{*summary, check};
}

bool ValidationStamp::speaks_for(const Claim& claim, std::uint64_t fingerprint) {
  return claim.check == record_check(fingerprint, claim.summary);
}

std::optional<AutomatonSummary> ValidationStamp::read(const Dictionary& loaded) const {
  const std::optional<Claim> said = claim();
  if (!said || !speaks_for(*said, known_fingerprint(loaded))) return std::nullopt;
  return said->summary;
}

// Complete or not at all: the record takes its name only once it is written.
void ValidationStamp::write(const Dictionary& loaded, const AutomatonSummary& summary) const {
  if (!settled_) return;
  const Descriptor directory(open_private_directory(root_, true));
  if (directory.get() < 0) return;
  PendingFile file(directory.get(), name_, 0600);
  const std::string text = record_text(summary, record_check(known_fingerprint(loaded), summary));
  if (file.fd() < 0 ||
      ::write(file.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return;
  (void)file.publish(Replace::Existing);
}

}  // namespace zok::core
