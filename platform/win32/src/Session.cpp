// Message boxes, the process token's shutdown privilege, and ending the Windows session.
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/WindowLayer.h"

namespace qnvwin32 {

namespace {

constexpr LUID kShutdownLuid = {19, 0};

// The process token: which privileges are enabled. Windows starts a process with the shutdown
// privilege present but disabled; a program enables it before it reboots.
std::atomic<bool> gShutdownEnabled{false};

class TokenObject : public KernelObject {};

} // namespace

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

// A reboot is a request to the root's kernel host, which unloads the drivers and loads what the
// registry now says, as a machine does at boot; the programs of the root keep running.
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
