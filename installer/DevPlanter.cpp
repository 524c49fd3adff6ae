// DevPlanter: installs ("/setup") or removes ("/unsetup") the virtual CD-ROM driver of the running
// Windows; anything else shows the usage. The exit code tells a setup program what happened:
// 0 done, 1 failed, 2 usage shown.
#include <string>
#include <string_view>

#include "installer/DriverRegistry.h"
#include "windows.h"

namespace {

constexpr char kUsage[] = "Invalid parameter\r\n\r\n"
                          "Usage: DevPlanter [/setup] [/unsetup]\r\n\r\n"
                          " /setup -\tInstall QNVDRIVE Drivers\r\n"
                          " /unsetup -\tUnload QNVDRIVE Drivers";

std::string FirstArgument(std::string_view line) {
  std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) {
    return "";
  }
  std::size_t end = line.find_first_of(" \t", begin);
  return std::string(line.substr(begin, end == std::string_view::npos ? end : end - begin));
}

bool SameWord(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::string argument = FirstArgument(commandLine != nullptr ? commandLine : "");
  if (SameWord(argument, "/setup")) {
    if (installer::InstallDriver()) {
      return 0;
    }
    MessageBoxA(nullptr, "程序安装失败！", "安装失败", MB_ICONERROR);
    return 1;
  }
  if (SameWord(argument, "/unsetup")) {
    if (installer::UninstallDriver()) {
      return 0;
    }
    MessageBoxA(nullptr, "程序卸载失败！", "卸载失败", MB_ICONERROR);
    return 1;
  }
  MessageBoxA(nullptr, kUsage, "QNVDRIVE Driver Installer", MB_OK);
  return 2;
}
