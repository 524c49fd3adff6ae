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

constexpr unsigned kRebootFlag = 0x2; // EWX_REBOOT
constexpr char kName[] = "boot-requests";

} // namespace

BootRequests::BootRequests(std::string root) : root_(std::move(root)) {
  watch_ = ::inotify_init1(IN_CLOEXEC);
  // ExitWindowsEx writes a file beside the record and renames it over the record.
  if (watch_ >= 0 &&
      ::inotify_add_watch(watch_, root_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    ::close(watch_);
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

bool BootRequests::Take() {
  std::string path = root_ + "/" + kName;
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    return false;
  }
  bool reboot = false;
  if (::flock(lock, LOCK_EX) == 0) {
    if (std::FILE* f = std::fopen(path.c_str(), "re")) {
      unsigned flags = 0;
      unsigned long pid = 0;
      while (std::fscanf(f, "%u %lu", &flags, &pid) == 2) {
        reboot = reboot || (flags & kRebootFlag) != 0;
      }
      std::fclose(f);
      ::unlink(path.c_str());
    }
  }
  ::close(lock); // releases the lock
  return reboot;
}

bool BootRequests::WaitForReboot() {
  if (watch_ < 0) {
    return false;
  }
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  for (;;) {
    ssize_t n = ::read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bool touched = false;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      touched = touched || (event->len > 0 && std::string(event->name) == kName);
      at += sizeof(inotify_event) + event->len;
    }
    if (touched && Take()) {
      return true;
    }
  }
}

} // namespace qnvkernel
