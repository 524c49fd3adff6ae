// The main program's start-up decision: the command line, the single-instance rule over the
// mutex "QNVDRIVE SOFTWARE", the quick insertion of one image without a window, the hand-over of
// a path (or of a wish to be shown) to the instance that already runs, and the start of the
// control library. Everything it needs of the machine comes through StartupServices, so the
// rules are tested without a second process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "gui/ControlLibrary.h"

namespace qnvmain {

constexpr char kInstanceMutexName[] = "QNVDRIVE SOFTWARE";
constexpr char kMainWindowClass[] = "TfmQNVDR";

// StartMode.
constexpr int kEndAtOnce = 0;
constexpr int kNormalStart = 1;
constexpr int kHiddenStart = 2;

// How long a second instance looks for the first one's main window: the first may hold the mutex
// while its forms are still being made.
constexpr std::uint64_t kMainWindowWaitMs = 5000;
constexpr unsigned kMainWindowPollMs = 50;

class StartupServices {
public:
  virtual ~StartupServices() = default;
  // The instance mutex, created and owned by this process; nullptr when another instance holds it.
  virtual HANDLE TakeInstanceMutex() = 0;
  virtual void ReleaseInstanceMutex(HANDLE mutex) = 0;
  // A window of class "TfmQNVDR", any caption; nullptr when there is none.
  virtual HWND FindMainWindow() = 0;
  virtual LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual HWND ApplicationWindow() = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  virtual const ControlLibrary& Control() = 0;
  // The driver installer's two routines; false on failure.
  virtual bool InstallDriver() = 0;
  virtual bool UninstallDriver() = 0;
  virtual int Box(const std::string& text, const std::string& caption, UINT flags) = 0;
  // "open", shown normally.
  virtual void ShellOpen(const std::string& file) = 0;
  // The absolute Windows path (GetFullPathNameA); "" when it cannot be made.
  virtual std::string FullPath(const std::string& path) = 0;
  virtual std::uint64_t NowMs() = 0;
  virtual void Pause(unsigned ms) = 0;
};

struct StartupResult {
  int mode = kEndAtOnce;
  // Owned from here to the end of the message loop; nullptr with mode 0.
  HANDLE mutex = nullptr;
  // With mode 0: the program's exit code, 1 for a failed "/setup" or "/unsetup".
  int exitCode = 0;
};

// args: the command line's arguments without the program, as ParamStr gives them.
[[nodiscard]] StartupResult StartupChecks(const std::vector<std::string>& args,
                                          StartupServices& services);

// Whether a path lies on one of the virtual drives (its first letter, without regard to case).
[[nodiscard]] bool IsOnVirtualDrive(const std::string& path, const char* letters, int count);

} // namespace qnvmain
