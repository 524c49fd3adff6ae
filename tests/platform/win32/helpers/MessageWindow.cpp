// A window-less program that owns a window, for the cross-process message tests.
//   MessageWindow <class> <title> <thread to report to>   (reports WM_APP with the window)
//   MessageWindow register <name>                          (writes the number to QNV_TEST_OUT)
//   MessageWindow hostile <window> <thread to report to>
// A WM_DEVICECHANGE reports WM_APP + 1: wParam the record's unit mask, lParam its size field, or
// -1 for no record. WM_USER + 5 sleeps wParam ms, then reports WM_APP + 3 and answers 5. The
// hostile program sends and posts every message number up to WM_USER + 16 to the window with random
// parameters, then reports WM_APP + 9 with the window's answer to WM_GETTEXTLENGTH.
#include <cstdio>
#include <cstdlib>
#include <dbt.h>
#include <random>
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
  case WM_USER + 5: // takes wParam ms, then tells the reporting thread it ran to its end
    Sleep(static_cast<DWORD>(wParam));
    PostThreadMessageA(gReportTo, WM_APP + 3, wParam, 0);
    return 5;
  case WM_DEVICECHANGE: {
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
    PostThreadMessageA(gReportTo, WM_APP + 1, volume != nullptr ? volume->dbcv_unitmask : 0,
                       volume != nullptr ? static_cast<LPARAM>(volume->dbcv_size) : -1);
    return TRUE;
  }
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Random numbers as parameters, as a stray program could send: the stand-in must not follow
// them in the receiver, and fails the send rather than the sender where it would read them.
int Hostile(HWND target, DWORD reportTo) {
  std::mt19937_64 random(std::random_device{}());
  for (UINT message = 0; message <= WM_USER + 16; ++message) {
    SendMessageA(target, message, random(), static_cast<LPARAM>(random()));
    PostMessageA(target, message, random(), static_cast<LPARAM>(random()));
  }
  LRESULT length = SendMessageA(target, WM_GETTEXTLENGTH, 0, 0);
  return PostThreadMessageA(reportTo, WM_APP + 9, static_cast<WPARAM>(length), 0) ? 0 : 5;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "hostile") {
    return Hostile(reinterpret_cast<HWND>(std::strtoull(argv[2], nullptr, 16)),
                   static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
  }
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
