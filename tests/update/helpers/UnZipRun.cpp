// A stand-in for the package installer "UnZipRun.exe" that answers as its section's name says:
// "ok" 1, "fail" 0, "failneg" -1, "restart" 2 (and ends a moment later), "slow" 1 after a moment,
// "silent" nothing, "odd" 7, "twice" 1 twice, "foreign" 3 and 4 before its 1; a trailing digit
// tells packages apart. It notes every start and end in "ran.txt" and leaves the log
// "temp\<section>.log".
#include <string>
#include <string_view>

#include "windows.h"

#define WM_UNZIP_RESULT (WM_USER + 101)

namespace {

std::string Section(std::string_view line) {
  std::size_t close = line.find('"', 1);
  std::size_t open = line.find('"', close + 1);
  std::size_t end = line.find('"', open + 1);
  if (close == std::string_view::npos || open == std::string_view::npos ||
      end == std::string_view::npos) {
    return {};
  }
  return std::string(line.substr(open + 1, end - open - 1));
}

void Append(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD put = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(file);
}

} // namespace

int main() {
  char self[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
  std::string section = Section(GetCommandLineA());
  std::string kind = section;
  while (!kind.empty() && kind.back() >= '0' && kind.back() <= '9') {
    kind.pop_back();
  }
  Append(folder + "ran.txt", section + "\n");
  CreateDirectoryA((folder + "temp").c_str(), nullptr);
  Append(folder + "temp\\" + section + ".log", "log of " + section + "\r\n");
  HWND wizard = FindWindowA("TfrmUpdateOnLine", nullptr);
  auto post = [&](WPARAM w, LPARAM l) { PostMessageA(wizard, WM_UNZIP_RESULT, w, l); };
  if (kind == "ok") {
    post(1, 1);
  } else if (kind == "fail") {
    post(1, 0);
  } else if (kind == "failneg") {
    post(1, -1);
  } else if (kind == "restart") {
    post(1, 2);
    Sleep(300);
  } else if (kind == "slow") {
    Sleep(300);
    post(1, 1);
  } else if (kind == "odd") {
    post(1, 7);
  } else if (kind == "twice") {
    post(1, 1);
    post(1, 1);
  } else if (kind == "foreign") {
    post(3, 0);
    post(4, 0);
    post(1, 1);
  }
  Append(folder + "ran.txt", section + " end\n");
  return 0;
}
