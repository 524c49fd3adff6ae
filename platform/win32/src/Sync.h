// Kernel objects that a wait can take: events, threads and processes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "Internal.h"

namespace qnvwin32 {

class Waitable : public KernelObject {
public:
  // WAIT_OBJECT_0 or WAIT_TIMEOUT; an auto-reset event is reset by the wait it ends.
  DWORD Wait(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signaled_; };
    if (milliseconds == INFINITE) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
      return WAIT_TIMEOUT;
    }
    if (autoReset_) {
      signaled_ = false;
    }
    return WAIT_OBJECT_0;
  }

  void Signal() {
    std::lock_guard lock(mutex_);
    signaled_ = true;
    if (autoReset_) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
  }

protected:
  explicit Waitable(bool autoReset, bool signaled) : signaled_(signaled), autoReset_(autoReset) {}
  std::mutex mutex_; // guards signaled_ and what subclasses keep beside it
  std::condition_variable cv_;
  bool signaled_;
  const bool autoReset_;
};

class EventObject : public Waitable {
public:
  EventObject(bool manualReset, bool initialState) : Waitable(!manualReset, initialState) {}
};

// A thread or a process: signaled once it has ended, with its exit code.
class EndingObject : public Waitable {
public:
  EndingObject() : Waitable(false, false) {}
  void End(DWORD exitCode) {
    {
      std::lock_guard lock(mutex_);
      exitCode_ = exitCode;
    }
    Signal();
  }
  DWORD ExitCode() {
    std::lock_guard lock(mutex_);
    return exitCode_;
  }
  DWORD id = 0;

private:
  DWORD exitCode_ = STILL_ACTIVE;
};

// A named event (Events.cpp), with the thread's error set as CreateEventA leaves it.
HANDLE CreateNamedEvent(std::string_view name, bool manualReset, bool initialState);

// A wait on a mutex (Mutexes.cpp); nullopt when the handle is no mutex.
std::optional<DWORD> WaitForMutex(HANDLE handle, DWORD milliseconds);

// Libraries still loaded are told DLL_PROCESS_DETACH (the module loader).
void DetachLibraries();

} // namespace qnvwin32
