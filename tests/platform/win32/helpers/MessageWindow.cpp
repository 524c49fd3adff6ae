// A window-less program that owns a window, for the cross-process message tests.
//   MessageWindow <class> <title> <thread to report to>   (reports WM_APP with the window)
//   MessageWindow register <name>                          (writes the number to QNV_TEST_OUT)
#include <cstdio>
#include <cstdlib>
#include <dbt.h>
#include <string>
#include <unistd.h>
#include <windows.h>

#include "qnvwin32/WindowLayer.h"

namespace {

DWORD gReportTo = 0;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_USER + 1: // doubles wParam, if the sender is the process that started us
    return qnvwin32::MessageSenderProcessId() == static_cast<DWORD>(::getppid())
               ? static_cast<LRESULT>(wParam * 2)
               : -1;
  case WM_USER + 2: // calls back into the sender's window while the sender waits
    return SendMessageA(reinterpret_cast<HWND>(wParam), WM_USER + 3, 0, 0) + 1;
  case WM_USER + 4: { // tells a thread it got here, then never answers
    PostThreadMessageA(static_cast<DWORD>(wParam), WM_APP + 2, 0, 0);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    return 0;
  }
  case WM_DEVICECHANGE: {
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
    PostThreadMessageA(gReportTo, WM_APP + 1, volume != nullptr ? volume->dbcv_unitmask : 0,
                       static_cast<LPARAM>(wParam));
    return TRUE;
  }
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "register") {
    std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "w");
    if (f == nullptr) {
      return 2;
    }
    std::fprintf(f, "%u", RegisterWindowMessageA(argv[2]));
    std::fclose(f);
    return 0;
  }
  if (argc != 4) {
    return 1;
  }
  gReportTo = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = argv[1];
  if (RegisterClassA(&windowClass) == 0) {
    return 3;
  }
  HWND hwnd =
      CreateWindowExA(0, argv[1], argv[2], 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr ||
      !PostThreadMessageA(gReportTo, WM_APP, reinterpret_cast<WPARAM>(hwnd), 0)) {
    return 4;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  return 0;
}
