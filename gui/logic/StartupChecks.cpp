#include "gui/logic/StartupChecks.h"

#include <cctype>

#include "gui/MainMessages.h"

namespace qnvmain {

namespace {

constexpr char kNoDriver[] = "无法载入驱动程序！请您安装后重新启动电脑！";
constexpr char kNoDriverCaption[] = "无法载入";
constexpr char kLocked[] = "该光盘含有密码，请在澜星碟影通2003中解除密码！";

bool IsImagePathArgument(const std::vector<std::string>& args) {
  return args.size() == 1 && !args[0].starts_with('/');
}

void InsertAndOpen(const std::string& path, StartupServices& services) {
  const ControlLibrary& control = services.Control();
  char letters[26] = {};
  int count = control.GetVirtualCDROMs(letters);
  if (count <= 0) {
    return;
  }
  // A relative path would mean one folder here and another in the kernel host.
  std::string full = services.FullPath(path);
  // The image would vanish from under its own drive.
  if (full.empty() || IsOnVirtualDrive(full, letters, count)) {
    return;
  }
  char letter = letters[0];
  char title[256] = {};
  char password[32] = {};
  char description[4096] = {};
  if (control.GetQNIFileInfo(full.c_str(), title, password, description) == 1 &&
      password[0] != '\0') {
    services.Box(kLocked, "错误", MB_OK | MB_ICONWARNING);
    return;
  }
  if (control.InsertImage(letter, full.c_str(), 1) == 0) {
    services.ShellOpen(std::string(1, letter) + ":\\");
  }
}

// No instance runs and the command line is one image path: insert it into the first virtual
// drive and end.
void QuickInsertion(const std::string& path, StartupServices& services) {
  const ControlLibrary& control = services.Control();
  if (control.DLL_Init() == 0) {
    services.Box(kNoDriver, kNoDriverCaption, MB_OK | MB_ICONERROR);
    return;
  }
  InsertAndOpen(path, services);
  // Every end after a started library stops its drive-event thread again.
  control.DLL_Exit();
}

HWND WaitForMainWindow(StartupServices& services) {
  std::uint64_t start = services.NowMs();
  for (;;) {
    if (HWND window = services.FindMainWindow()) {
      return window;
    }
    if (services.NowMs() - start >= kMainWindowWaitMs) {
      return nullptr;
    }
    services.Pause(kMainWindowPollMs);
  }
}

// Another instance runs: give it the path, or ask it to show itself.
void HandOver(const std::vector<std::string>& args, StartupServices& services) {
  services.SetApplicationTitle("");
  HWND window = WaitForMainWindow(services);
  if (window == nullptr) {
    return;
  }
  if (!IsImagePathArgument(args)) {
    services.Send(window, WM_ACTIVATE_INSTANCE, 0, 0);
    return;
  }
  // The receiver resolves nothing: it gets the path as this process names it.
  std::string full = services.FullPath(args[0]);
  if (full.empty()) {
    return;
  }
  std::string buffer(1, '\0');
  buffer += full;
  buffer += '\0';
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(full.size() + 2);
  data.lpData = buffer.data();
  services.Send(window, WM_COPYDATA, reinterpret_cast<WPARAM>(services.ApplicationWindow()),
                reinterpret_cast<LPARAM>(&data));
}

} // namespace

bool IsOnVirtualDrive(const std::string& path, const char* letters, int count) {
  if (path.empty()) {
    return false;
  }
  auto first = std::toupper(static_cast<unsigned char>(path[0]));
  for (int i = 0; i < count && i < 26; ++i) {
    if (std::toupper(static_cast<unsigned char>(letters[i])) == first) {
      return true;
    }
  }
  return false;
}

StartupResult StartupChecks(const std::vector<std::string>& args, StartupServices& services) {
  if (!args.empty() && args[0] == "/setup") {
    if (!services.InstallDriver()) {
      services.Box("程序安装失败！", "安装失败", MB_OK | MB_ICONERROR);
      return {kEndAtOnce, nullptr, 1};
    }
    return {};
  }
  if (!args.empty() && args[0] == "/unsetup") {
    if (!services.UninstallDriver()) {
      services.Box("程序卸载失败！", "卸载失败", MB_OK | MB_ICONERROR);
      return {kEndAtOnce, nullptr, 1};
    }
    return {};
  }
  int mode = !args.empty() && args[0] == "/mini" ? kHiddenStart : kNormalStart;

  // Creating the mutex is the test: opening it first and creating it after would let two
  // instances started together both run.
  HANDLE mutex = services.TakeInstanceMutex();
  if (mutex == nullptr) {
    if (mode == kNormalStart) {
      HandOver(args, services);
    }
    return {};
  }
  if (mode == kNormalStart && IsImagePathArgument(args)) {
    QuickInsertion(args[0], services);
    services.ReleaseInstanceMutex(mutex);
    return {};
  }
  if (services.Control().DLL_Init() == 0) {
    services.Box(kNoDriver, kNoDriverCaption, MB_OK | MB_ICONERROR);
    services.ReleaseInstanceMutex(mutex);
    return {};
  }
  return {mode, mutex};
}

} // namespace qnvmain
