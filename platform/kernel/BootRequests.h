// The root's record of ExitWindowsEx calls ("<root>/boot-requests", one "flags pid" line each,
// written under "<root>/boot-requests.lock"), which the kernel host takes as the machine's
// restart button and the user's log-off.
#pragma once

#include <optional>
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
  // Blocks until a program asked to end the session (restart, shut down or log off): the
  // ExitWindowsEx flags of the requests read, together, which are removed. Nothing when the root
  // can no longer be watched.
  std::optional<unsigned> WaitForRequest();

private:
  // Takes the requests under the lock: their flags together, nothing when there were none.
  std::optional<unsigned> Take();
  std::string root_;
  int watch_ = -1;
};

} // namespace qnvkernel
