// Message boxes, the process token's shutdown privilege, and ending the Windows session.
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Internal.h"
#include "qnvwin32/Process.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/Session.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvwin32 {

namespace {

constexpr LUID kShutdownLuid = {19, 0};

// The process token: which privileges are enabled. Windows starts a process with the shutdown
// privilege present but disabled; a program enables it before it reboots.
std::atomic<bool> gShutdownEnabled{false};

class TokenObject : public KernelObject {};

std::atomic<bool> gEndsWithTheSession{false};

// The grace after a program's last WM_ENDSESSION(TRUE): one thread waits for its end and ends
// the process; a later WM_ENDSESSION(TRUE) moves the end on.
struct Grace {
  std::mutex mutex; // guards deadline and running
  std::condition_variable changed;
  std::chrono::steady_clock::time_point deadline;
  bool running = false;
};

Grace& TheGrace() {
  static auto* grace = new Grace;
  return *grace;
}

} // namespace

unsigned SessionEndBound(unsigned ms) {
  const char* text = std::getenv("QNV_TEST_SESSION_END_MS");
  if (text == nullptr || *text == '\0') {
    return ms;
  }
  char* end = nullptr;
  unsigned long shorter = std::strtoul(text, &end, 10);
  return end != nullptr && *end == '\0' && shorter < ms ? static_cast<unsigned>(shorter) : ms;
}

void EndWithTheSession() {
  gEndsWithTheSession = true;
}

bool EndsWithTheSession() {
  return gEndsWithTheSession.load();
}

void SessionEndDelivered() {
  if (!gEndsWithTheSession.load()) {
    return; // test processes are asked and told, never ended
  }
  Grace& grace = TheGrace();
  std::lock_guard lock(grace.mutex);
  grace.deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(SessionEndBound(10000));
  grace.changed.notify_all();
  if (grace.running) {
    return;
  }
  grace.running = true;
  std::thread([&grace] {
    std::unique_lock wait(grace.mutex);
    while (grace.changed.wait_until(wait, grace.deadline) != std::cv_status::timeout ||
           std::chrono::steady_clock::now() < grace.deadline) {
    }
    wait.unlock();
    EndProcess(0);
  }).detach();
}

std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
  case MB_OKCANCEL:
    return {IDOK, IDCANCEL};
  case MB_ABORTRETRYIGNORE:
    return {IDABORT, IDRETRY, IDIGNORE};
  case MB_YESNOCANCEL:
    return {IDYES, IDNO, IDCANCEL};
  case MB_YESNO:
    return {IDYES, IDNO};
  case MB_RETRYCANCEL:
    return {IDRETRY, IDCANCEL};
  default:
    return {IDOK};
  }
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  std::string_view text = lpText != nullptr ? lpText : "";
  std::string_view caption = lpCaption != nullptr ? lpCaption : "Error";
  if (auto presenter = CurrentPresenter()) {
    return presenter(hWnd, text, caption, uType);
  }
  // No window layer: the box goes to stderr and is answered with its default button, so a
  // window-less program never waits for an answer nobody can give.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  std::vector<int> buttons = MessageBoxButtons(uType);
  std::size_t index = (uType & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD /*DesiredAccess*/, PHANDLE TokenHandle) {
  if (Machine().platform == Platform::Win9x) {
    return Fail(ERROR_CALL_NOT_IMPLEMENTED, FALSE); // Windows 9x has no security
  }
  if (ProcessHandle != GetCurrentProcess() || TokenHandle == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  *TokenHandle = InsertHandle(std::make_shared<TokenObject>());
  return TRUE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) {
  if (lpSystemName != nullptr && *lpSystemName != '\0') {
    return Fail(ERROR_BAD_NETPATH, FALSE);
  }
  if (lpName == nullptr || lpLuid == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (ToLowerAscii(lpName) != ToLowerAscii(SE_SHUTDOWN_NAME)) {
    return Fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
  }
  *lpLuid = kShutdownLuid;
  return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                                  PTOKEN_PRIVILEGES NewState, DWORD BufferLength,
                                  PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
  if (!LookupHandleAs<TokenObject>(TokenHandle)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  bool before = gShutdownEnabled.load();
  if (PreviousState != nullptr) {
    if (BufferLength < sizeof(TOKEN_PRIVILEGES)) {
      if (ReturnLength != nullptr) {
        *ReturnLength = sizeof(TOKEN_PRIVILEGES);
      }
      return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    PreviousState->PrivilegeCount = 1;
    PreviousState->Privileges[0].Luid = kShutdownLuid;
    PreviousState->Privileges[0].Attributes = before ? SE_PRIVILEGE_ENABLED : 0;
  }
  if (ReturnLength != nullptr) {
    *ReturnLength = PreviousState != nullptr ? sizeof(TOKEN_PRIVILEGES) : 0;
  }
  if (DisableAllPrivileges) {
    gShutdownEnabled = false;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (NewState == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // Success with ERROR_NOT_ALL_ASSIGNED when a privilege is not the token's, as Windows does.
  DWORD result = ERROR_SUCCESS;
  for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = NewState->Privileges[i];
    if (p.Luid.LowPart == kShutdownLuid.LowPart && p.Luid.HighPart == kShutdownLuid.HighPart) {
      gShutdownEnabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    } else {
      result = ERROR_NOT_ALL_ASSIGNED;
    }
  }
  SetLastError(result);
  return TRUE;
}

// A request to the root's kernel host, which ends the session (qnvwin32/Session.h) and, for a
// reboot, then unloads the drivers and loads what the registry now says, as a machine does at
// boot. Without a kernel host nothing happens.
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD /*dwReason*/) {
  bool ending = (uFlags & (EWX_REBOOT | EWX_SHUTDOWN | EWX_POWEROFF)) != 0;
  if (ending && Machine().platform == Platform::Nt && !gShutdownEnabled.load()) {
    return Fail(ERROR_PRIVILEGE_NOT_HELD, FALSE);
  }
  std::string path = RootPath() + "/boot-requests";
  UniqueFd lockFd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lockFd.Valid() || ::flock(lockFd.Get(), LOCK_EX) != 0) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  char line[64];
  std::snprintf(line, sizeof line, "%u %u\n", uFlags, GetCurrentProcessId());
  if (!WriteFileAtomically(path, ReadWholeFile(path).value_or("") + line)) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  return TRUE;
}

} // extern "C"
