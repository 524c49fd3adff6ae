// Thread hooks of the sent messages. Only WH_CALLWNDPROC exists, and only for a thread of this
// process: the one kind of hook the suite installs (on its own GUI thread).
//
// A thread's chain is kept in the order of installation; a hook's number grows with it, so "the
// next hook" of a running one is the newest installed before it that is still installed. That is
// looked up afresh at each step, so a hook may unhook itself or any other while the chain runs.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "Internal.h"

namespace qnvwin32 {

namespace {

struct Hook {
  DWORD thread = 0;
  HOOKPROC proc = nullptr;
};

struct HookTable {
  std::mutex mutex;                     // guards hooks and nextNumber
  std::map<std::uintptr_t, Hook> hooks; // by number, the order of installation
  std::uintptr_t nextNumber = 1;
  std::atomic<int> installed{0}; // read without the lock on every sent message
};

HookTable& Hooks() {
  static auto* table = new HookTable;
  return *table;
}

// Hook handles are numbers well away from other handles' values, so a stale one of another
// kind never names a hook.
constexpr std::uintptr_t kHandleBase = 0x4B000000;

HHOOK HandleOf(std::uintptr_t number) {
  return reinterpret_cast<HHOOK>(kHandleBase + number * 4);
}

std::uintptr_t NumberOf(HHOOK hook) {
  auto value = reinterpret_cast<std::uintptr_t>(hook);
  return value > kHandleBase && (value - kHandleBase) % 4 == 0 ? (value - kHandleBase) / 4 : 0;
}

// The newest hook of the thread installed before `before` (0: the newest of all), if any.
bool NextHook(DWORD thread, std::uintptr_t before, std::uintptr_t* number, HOOKPROC* proc) {
  HookTable& table = Hooks();
  std::lock_guard lock(table.mutex);
  auto it = before == 0 ? table.hooks.end() : table.hooks.lower_bound(before);
  while (it != table.hooks.begin()) {
    --it;
    if (it->second.thread == thread) {
      *number = it->first;
      *proc = it->second.proc;
      return true;
    }
  }
  return false;
}

// The hook of this thread running now, innermost first: CallNextHookEx goes on from it.
thread_local std::uintptr_t tRunning = 0;

// Calls the next hook of this thread after `before` (0: the newest); false when none is left.
bool CallFrom(std::uintptr_t before, int code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  std::uintptr_t number = 0;
  HOOKPROC proc = nullptr;
  if (!NextHook(GetCurrentThreadId(), before, &number, &proc)) {
    return false;
  }
  std::uintptr_t outer = tRunning;
  tRunning = number;
  LRESULT r = proc(code, wParam, lParam);
  tRunning = outer;
  if (result != nullptr) {
    *result = r;
  }
  return true;
}

// Thread ids are reused once a thread ends: its hooks go with it, so a later thread that gets
// its number starts without them. Made on the thread's first hook or first hooked message.
struct ThreadHooksEnd {
  ~ThreadHooksEnd() { DropThreadHooks(thread); }
  DWORD thread = GetCurrentThreadId();
};

void WatchThreadEnd() {
  static thread_local ThreadHooksEnd end;
  (void)end;
}

bool ThreadOfThisProcess(DWORD thread) {
  if (thread == GetCurrentThreadId()) {
    return true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u", static_cast<unsigned>(thread));
  struct stat info {};
  return ::stat(path, &info) == 0;
}

} // namespace

void DropThreadHooks(DWORD thread) {
  HookTable& table = Hooks();
  std::lock_guard lock(table.mutex);
  for (auto it = table.hooks.begin(); it != table.hooks.end();) {
    if (it->second.thread == thread) {
      it = table.hooks.erase(it);
      table.installed.fetch_sub(1);
    } else {
      ++it;
    }
  }
}

bool RunCallWndProcHooks(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         bool fromThisThread) {
  if (Hooks().installed.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  WatchThreadEnd();
  CWPSTRUCT record{lParam, wParam, message, window};
  std::uintptr_t outer = tRunning;
  tRunning = 0; // a send from inside a hook runs the whole chain again
  bool ran =
      CallFrom(0, HC_ACTION, fromThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&record), nullptr);
  tRunning = outer;
  return ran;
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE /*hmod*/, DWORD dwThreadId) {
  if (idHook != WH_CALLWNDPROC) {
    return Fail(ERROR_INVALID_HOOK_FILTER, static_cast<HHOOK>(nullptr));
  }
  if (lpfn == nullptr) {
    return Fail(ERROR_INVALID_FILTER_PROC, static_cast<HHOOK>(nullptr));
  }
  // No system-wide hooks: a thread of another process runs no code of ours.
  if (dwThreadId == 0 || !ThreadOfThisProcess(dwThreadId)) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HHOOK>(nullptr));
  }
  if (dwThreadId == GetCurrentThreadId()) {
    WatchThreadEnd();
  }
  HookTable& table = Hooks();
  std::lock_guard lock(table.mutex);
  std::uintptr_t number = table.nextNumber++;
  table.hooks[number] = Hook{dwThreadId, lpfn};
  table.installed.fetch_add(1);
  return HandleOf(number);
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  HookTable& table = Hooks();
  std::lock_guard lock(table.mutex);
  if (table.hooks.erase(NumberOf(hhk)) == 0) {
    return Fail(ERROR_INVALID_HOOK_HANDLE, FALSE);
  }
  table.installed.fetch_sub(1);
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  // The chain goes on from the hook named, or from the running one when the name is unknown
  // (Windows has long ignored the handle).
  std::uintptr_t from = NumberOf(hhk);
  {
    HookTable& table = Hooks();
    std::lock_guard lock(table.mutex);
    auto it = table.hooks.find(from);
    if (it == table.hooks.end() || it->second.thread != GetCurrentThreadId()) {
      from = tRunning;
    }
  }
  if (from == 0) {
    return 0; // not inside a chain
  }
  LRESULT result = 0;
  CallFrom(from, nCode, wParam, lParam, &result);
  return result;
}

} // extern "C"
