// The root's record of ExitWindowsEx calls ("<root>/boot-requests", one "flags pid" line each,
// written under "<root>/boot-requests.lock"), which the kernel host takes as the machine's
// restart button.
#pragma once

#include <string>

namespace qnvkernel {

class BootRequests {
public:
  explicit BootRequests(std::string root);
  ~BootRequests();
  BootRequests(const BootRequests&) = delete;
  BootRequests& operator=(const BootRequests&) = delete;

  // Drops the requests that are there now: they asked an earlier boot to end.
  void Discard();
  // Blocks until a program asked for a restart; the requests read are removed. False when the
  // root can no longer be watched.
  bool WaitForReboot();

private:
  // Takes the requests under the lock; true when one of them restarts the machine.
  bool Take();
  std::string root_;
  int watch_ = -1;
};

} // namespace qnvkernel
