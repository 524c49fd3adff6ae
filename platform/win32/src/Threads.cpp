// Threads, events, waits and the orderly end of a process.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Sync.h"
#include "qnvwin32/Process.h"

namespace qnvwin32 {

namespace {

// How long the end of a process waits for the threads the stand-in started, once their stop
// hooks have asked them to end: a thread that does not end in time is left to the exit.
constexpr auto kStopWait = std::chrono::seconds(2);

struct ThreadList {
  std::mutex mutex; // guards running, hooks and exitHooks
  std::condition_variable changed;
  int running = 0;
  std::vector<std::function<void()>> hooks;
  std::vector<std::function<void()>> exitHooks;
};

ThreadList& Threads() {
  static auto* list = new ThreadList;
  return *list;
}

// Set on the threads that CreateThread started, so that one of them ending the process does not
// wait for itself.
thread_local bool tStartedHere = false;

// The ids the kernel gave, once asked (0: not yet).
thread_local DWORD tThreadId = 0;
std::atomic<DWORD> gProcessId{0};
[[maybe_unused]] const bool gForgetsAtFork = [] {
  return ::pthread_atfork(nullptr, nullptr, [] {
           tThreadId = 0;
           gProcessId.store(0, std::memory_order_relaxed);
         }) == 0;
}();

} // namespace

void RegisterStopHook(std::function<void()> hook) {
  std::lock_guard lock(Threads().mutex);
  Threads().hooks.push_back(std::move(hook));
}

void RegisterExitHook(std::function<void()> hook) {
  std::lock_guard lock(Threads().mutex);
  Threads().exitHooks.push_back(std::move(hook));
}

void EndProcess(UINT exitCode) {
  ThreadList& list = Threads();
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(list.mutex);
    hooks = list.hooks;
  }
  for (auto& hook : hooks) {
    hook();
  }
  bool allEnded = false;
  {
    std::unique_lock lock(list.mutex);
    int self = tStartedHere ? 1 : 0;
    allEnded =
        list.changed.wait_for(lock, kStopWait, [&list, self] { return list.running == self; });
  }
  std::vector<std::function<void()>> exitHooks;
  {
    std::lock_guard lock(list.mutex);
    exitHooks.swap(list.exitHooks);
  }
  for (auto it = exitHooks.rbegin(); it != exitHooks.rend(); ++it) {
    (*it)();
  }
  if (allEnded && ::gettid() == ::getpid()) {
    std::exit(static_cast<int>(exitCode)); // the atexit work detaches the libraries
  }
  // Threads still run (the main thread among them when another thread ends the process): static
  // destructors must not run under them.
  DetachLibraries();
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode));
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T /*dwStackSize*/,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD /*dwCreationFlags*/, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  auto thread = std::make_shared<EndingObject>();
  auto started = std::make_shared<EventObject>(true, false);
  {
    std::lock_guard lock(Threads().mutex);
    ++Threads().running;
  }
  try {
    std::thread([thread, started, lpStartAddress, lpParameter] {
      thread->id = GetCurrentThreadId();
      tStartedHere = true;
      started->Signal();
      DWORD code = lpStartAddress(lpParameter);
      DropThreadHooks(GetCurrentThreadId());
      thread->End(code);
      ThreadList& list = Threads();
      std::lock_guard lock(list.mutex);
      --list.running;
      list.changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(Threads().mutex);
    --Threads().running;
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HANDLE>(nullptr));
  }
  started->Wait(INFINITE); // the id is known before CreateThread returns, as on Windows
  if (lpThreadId != nullptr) {
    *lpThreadId = thread->id;
  }
  return InsertHandle(thread);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = LookupHandleAs<EndingObject>(hThread);
  if (!thread || lpExitCode == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

// Linux thread ids are unique across the machine's live threads, so they are unique across the
// root's processes too, which cross-process thread messages need.
//
// Both ids are asked on every message a window gets, and a system call costs more than the
// delivery itself, so each is asked of the kernel once and kept: the thread's for the thread's
// life, the process's for the process's. The child of a fork is a new process whose forking
// thread has a new id: it forgets both.
DWORD WINAPI GetCurrentThreadId(void) {
  if (tThreadId == 0) {
    tThreadId = static_cast<DWORD>(::gettid());
  }
  return tThreadId;
}
DWORD WINAPI GetCurrentProcessId(void) {
  DWORD id = gProcessId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<DWORD>(::getpid());
    gProcessId.store(id, std::memory_order_relaxed);
  }
  return id;
}
HANDLE WINAPI GetCurrentProcess(void) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}
HANDLE WINAPI GetCurrentThread(void) {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName) {
  if (lpName != nullptr && *lpName != '\0') {
    return CreateNamedEvent(lpName, bManualReset != FALSE, bInitialState != FALSE);
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = LookupHandleAs<EventObject>(hEvent);
  if (!event) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  event->Signal();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = LookupHandleAs<EventObject>(hEvent);
  if (!event) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  event->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  if (std::optional<DWORD> taken = WaitForMutex(hHandle, dwMilliseconds)) {
    return *taken;
  }
  auto object = LookupHandleAs<Waitable>(hHandle);
  if (!object) {
    return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  }
  return object->Wait(dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    for (;;) {
      ::pause();
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

// Milliseconds since the host booted, wrapping after 49.7 days as Windows' count does.
DWORD WINAPI GetTickCount(void) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

void WINAPI ExitProcess(UINT uExitCode) {
  EndProcess(uExitCode);
}

} // extern "C"
