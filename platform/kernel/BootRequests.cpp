/*
 * Reads and clears the root's record of session-end requests. The constructor watches the root
 * folder for files closed after writing or renamed into it. WaitForRequest reads those events, and
 * when one names the record, Take ORs the flags of every line under an exclusive flock on the
 * sibling lock file, then deletes the record. If the watch cannot be set up, watch_ stays -1 and
 * WaitForRequest returns nothing at once.
 */
#include "BootRequests.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qnvkernel {

namespace {

constexpr char kName[] = "boot-requests";

} // namespace

BootRequests::BootRequests(std::string root) : root_(std::move(root)) {
  watch_ = ::inotify_init1(IN_CLOEXEC);
  // ExitWindowsEx writes a file beside the record and renames it over the record.
  if (watch_ >= 0 &&
      ::inotify_add_watch(watch_, root_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    ::close(watch_);
    // -1 is what WaitForRequest checks to know there is no watch.
    watch_ = -1;
  }
}

BootRequests::~BootRequests() {
  if (watch_ >= 0) {
    ::close(watch_);
  }
}

void BootRequests::Discard() {
  (void)Take();
}

std::optional<unsigned> BootRequests::Take() {
  std::string path = root_ + "/" + kName;
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    return std::nullopt;
  }
  std::optional<unsigned> all;
  if (::flock(lock, LOCK_EX) == 0) {
    if (std::FILE* f = std::fopen(path.c_str(), "re")) {
      unsigned flags = 0;
      unsigned long pid = 0;
      // Stops at the first line that does not parse as two numbers. The lines "1 42" and "4 43"
      // give 5.
      while (std::fscanf(f, "%u %lu", &flags, &pid) == 2) {
        // If no line parses, all stays empty, yet the record is still unlinked below.
        all = all.value_or(0) | flags;
      }
      std::fclose(f);
      ::unlink(path.c_str());
    }
  }
  ::close(lock); // releases the lock
  return all;
}

std::optional<unsigned> BootRequests::WaitForRequest() {
  if (watch_ < 0) {
    return std::nullopt;
  }
  // Large enough for at least one event carrying the longest possible file name.
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  for (;;) {
    ssize_t n = ::read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    bool touched = false;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      // Events for other files in the root are ignored. Each event takes the header size plus its
      // padded name length.
      touched = touched || (event->len > 0 && std::string(event->name) == kName);
      at += sizeof(inotify_event) + event->len;
    }
    // If the record was touched but held no request, for instance because another reader had
    // already taken it, waiting goes on.
    if (std::optional<unsigned> flags = touched ? Take() : std::nullopt) {
      return flags;
    }
  }
}

} // namespace qnvkernel
