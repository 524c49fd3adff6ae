// "unzip.exe", the update wizard's package installer: "<program>" "<section>". It applies the
// package, leaves its log in "temp\", and posts WM_UNZIP_RESULT (1, result) to the wizard before
// it exits; the exit code is 0 when the package was applied.
#include <clocale>
#include <string>
#include <string_view>

#include "update/PackageInstaller.h"
#include "windows.h"

#define WM_UNZIP_RESULT (WM_USER + 101)

namespace {

// The section: the second token of the command line, in double quotes.
std::string SectionArgument(std::string_view line) {
  if (!line.empty() && line[0] == '"') {
    std::size_t end = line.find('"', 1);
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  } else {
    std::size_t end = line.find_first_of(" \t");
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    line.remove_prefix(1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
    line = line.substr(1, line.size() - 2);
  }
  return std::string(line);
}

} // namespace

int main() {
  // Member names reach us as UTF-8, the text of every "A" call; libarchive converts to the locale.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char self[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  std::size_t slash = path.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  update::InstallOutcome outcome =
      update::InstallPackage(folder, SectionArgument(GetCommandLineA()));
  (void)update::WritePackageLog(folder, outcome);
  if (HWND wizard = FindWindowA("TfrmUpdateOnLine", nullptr)) {
    PostMessageA(wizard, WM_UNZIP_RESULT, 1, outcome.result);
  }
  return outcome.result > 0 ? 0 : 1;
}
