// The bounds of every transfer of the stand-in. A program keeps the defaults; tests shorten them
// so that a stall fails in a second instead of half a minute.
#pragma once

#include <cstdint>

namespace qnvinet {

struct FetchLimits {
  long connectTimeoutMs = 15000;
  // A transfer slower than 1 byte per second for this long fails (a stalled peer).
  long stallSeconds = 30;
  long maxRedirects = 5;
  // The most body bytes one transfer accepts; past it the transfer aborts.
  std::uint64_t maxBodyBytes = std::uint64_t{4} << 30;
};

// The limits of the transfers of the calling thread (the defaults until set).
FetchLimits ThreadFetchLimits();
// Sets them and returns the ones they replace.
FetchLimits SetThreadFetchLimits(const FetchLimits& limits);

// Aborts every running transfer of the process at its next chunk or heartbeat (the program is
// ending); transfers started afterwards run normally.
void AbortRunningTransfers();

} // namespace qnvinet
