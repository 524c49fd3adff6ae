// A program of the root with one top-level window of the given class, as the session end
// meets it:
//   SessionWindow <yes|refuse|silent|ignore> <class>
// yes answers WM_QUERYENDSESSION 1 and ends at WM_ENDSESSION(TRUE); refuse answers 0; silent
// never answers (its thread stays in the handler); ignore answers 1 and goes on running after
// WM_ENDSESSION(TRUE). Each message is one line "<class> query <lParam>" or "<class> end
// <wParam> <lParam>" (hexadecimal) appended to QNV_TEST_OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <windows.h>

namespace {

std::string gMode;
std::string gClass;

void Note(const char* what, WPARAM wParam, LPARAM lParam, bool withWParam) {
  char line[160];
  int n = withWParam ? std::snprintf(line, sizeof line, "%s %s %llx %llx\n", gClass.c_str(), what,
                                     static_cast<unsigned long long>(wParam),
                                     static_cast<unsigned long long>(lParam))
                     : std::snprintf(line, sizeof line, "%s %s %llx\n", gClass.c_str(), what,
                                     static_cast<unsigned long long>(lParam));
  int fd = ::open(std::getenv("QNV_TEST_OUT"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line, static_cast<std::size_t>(n));
    ::close(fd);
  }
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_QUERYENDSESSION:
    Note("query", wParam, lParam, false);
    if (gMode == "silent") {
      for (;;) {
        ::pause();
      }
    }
    return gMode == "refuse" ? 0 : 1;
  case WM_ENDSESSION:
    Note("end", wParam, lParam, true);
    if (wParam != 0 && gMode != "ignore") {
      PostQuitMessage(0);
    }
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  std::string line = lpCmdLine;
  std::size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    return 2;
  }
  gMode = line.substr(0, blank);
  gClass = line.substr(blank + 1);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = gClass.c_str();
  if (RegisterClassA(&windowClass) == 0 ||
      CreateWindowExA(0, gClass.c_str(), gMode.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                      nullptr, nullptr, nullptr, nullptr) == nullptr) {
    return 3;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  return 0;
}
