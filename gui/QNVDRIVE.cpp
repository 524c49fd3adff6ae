// QNVDRIVE, the main program: the start-up checks, then the application with its main window,
// and the end in its fixed order: the drive names before the control library stops, the options
// and remembered images (when the forms are freed after WinMain) after it.
#include <cstring>
#include <shellapi.h>
#include <string>
#include <vcl.h>
#include <vector>

#include "gui/ControlLibrary.h"
#include "gui/Mainwnd.h"
#include "gui/logic/ClientColor.h"
#include "gui/logic/StartupChecks.h"
#include "installer/DriverRegistry.h"

namespace {

using namespace qnvmain;

// The machine as the start-up checks need it.
class Win32Startup : public StartupServices {
public:
  HANDLE TakeInstanceMutex() override {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceMutexName);
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return nullptr;
    }
    return mutex;
  }
  void ReleaseInstanceMutex(HANDLE mutex) override {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  HWND FindMainWindow() override { return FindWindowA(kMainWindowClass, nullptr); }
  LRESULT Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override {
    return SendMessageA(window, msg, wParam, lParam);
  }
  HWND ApplicationWindow() override { return vcl::Application->Handle; }
  void SetApplicationTitle(const std::string& title) override { vcl::Application->Title = title; }
  const ControlLibrary& Control() override { return qnvmain::Control(); }
  bool InstallDriver() override { return installer::InstallDriver() != 0; }
  bool UninstallDriver() override { return installer::UninstallDriver() != 0; }
  int Box(const std::string& text, const std::string& caption, UINT flags) override {
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
  }
  void ShellOpen(const std::string& file) override {
    ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  std::string FullPath(const std::string& path) override {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full, n) : std::string();
  }
  std::uint64_t NowMs() override { return GetTickCount(); }
  void Pause(unsigned ms) override { Sleep(ms); }
};

// The skin library's start, unless the command line asks for none. A missing library or export
// is no error: the program runs unskinned.
void LoadSkin(const std::string& folder) {
  if (std::strstr(GetCommandLineA(), "--noskin") != nullptr) {
    return;
  }
  if (HMODULE skin = LoadLibraryA((folder + "\\Facette.dll").c_str())) {
    using Start = void (*)();
    if (auto start = reinterpret_cast<Start>(GetProcAddress(skin, "1"))) {
      start();
    }
  }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<std::string> args;
  for (int i = 1; i <= vcl::ParamCount(); ++i) {
    args.push_back(vcl::ParamStr(i));
  }
  Win32Startup services;
  StartupResult start = StartupChecks(args, services);
  if (start.mode == kEndAtOnce) {
    return start.exitCode;
  }
  vcl::Application->Initialize();
  vcl::Application->Title = "澜星碟影通2003";
  if (start.mode == kHiddenStart) {
    ShowWindow(vcl::Application->Handle, SW_HIDE);
    vcl::Application->ShowMainForm = false;
  }
  // The splash form comes with the About box's unit.
  std::string folder = ExecutableFolder();
  SetCurrentDirectoryA(folder.c_str());
  LoadSkin(folder);
  std::optional<std::string> colour = ReadClientColorText(folder + "\\" + kSkinFileName);
  if (!colour) {
    vcl::Application->MessageBox("Fail INI", "", MB_OK);
  }
  ClientColor = static_cast<vcl::TColor>(ClientColorFromText(colour.value_or("")));
  TfmQNVDR* main = nullptr;
  vcl::Application->CreateForm(main);
  vcl::Application->Run();
  Control().DLL_Exit();
  services.ReleaseInstanceMutex(start.mutex);
  return 0;
}
