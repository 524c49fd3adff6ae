// The library's root state as the disc prober and the image maker reach it: the raw CD reader of
// the root and its drive-test flag, held under the library's lock for one call.
#pragma once

#include <mutex>

#include "rawreader/RawCdReader.h"

namespace control {

struct PhysicalAccess {
  std::unique_lock<std::mutex> lock;
  RawCdReader* reader = nullptr; // null when the root has no raw CD reader
  bool letterKnown = false;      // the letter is one of the physical CD-ROM letters found at load
  bool* driveTestPending = nullptr;
};

// The platform as the library's other exports see it; takes the lock itself.
bool LibraryOnNt();

// Locks the library's state of the current root for the caller's whole use of the reader.
PhysicalAccess AccessPhysical(char letter);

} // namespace control
