// A window-less program that owns a top-level window with a child and a message-only window of
// the same class, for the tests of what another process sees of its windows.
//   WindowOwner <thread to report to>   (reports WM_APP: wParam the top-level, lParam the child)
// WM_COPYDATA writes "dwData cbData sender-pid" and the bytes to QNV_TEST_OUT and answers
// 1000 + cbData; a registered message reports WM_APP + 3 (wParam the window, lParam the number).
// WM_APP + 5 to the top-level (wParam a length) gives the child a title of that many "L"s, or with
// lParam 1 makes a new child with such a title and answers its handle.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "qnvwin32/WindowLayer.h"

namespace {

DWORD gReportTo = 0;
HWND gChild = nullptr;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= 0xC000 && message <= 0xFFFF) {
    PostThreadMessageA(gReportTo, WM_APP + 3, reinterpret_cast<WPARAM>(hwnd), message);
    return 0;
  }
  switch (message) {
  case WM_APP + 5: {
    std::string title(wParam, 'L');
    if (lParam == 1) {
      return reinterpret_cast<LRESULT>(CreateWindowExA(0, "TfmQNVDR", title.c_str(), WS_CHILD, 0, 0,
                                                       10, 10, hwnd, nullptr, nullptr, nullptr));
    }
    return SetWindowTextA(gChild, title.c_str());
  }
  case WM_COPYDATA: {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "wb")) {
      std::fprintf(f, "%llu %u %u\n", static_cast<unsigned long long>(copy->dwData), copy->cbData,
                   qnvwin32::MessageSenderProcessId());
      if (copy->cbData != 0) {
        std::fwrite(copy->lpData, 1, copy->cbData, f);
      }
      std::fclose(f);
    }
    return 1000 + static_cast<LRESULT>(copy->cbData);
  }
  case WM_DESTROY:
    if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) == 0) {
      PostQuitMessage(0);
    }
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 1;
  }
  gReportTo = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = "TfmQNVDR";
  if (RegisterClassA(&windowClass) == 0) {
    return 3;
  }
  HWND top = CreateWindowExA(0, "TfmQNVDR", "QN Virtual Drive\n光驱", WS_OVERLAPPEDWINDOW, 0, 0,
                             300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "TfmQNVDR", "child", WS_CHILD, 0, 0, 10, 10, top,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  HWND messageOnly = CreateWindowExA(0, "TfmQNVDR", "QN Virtual Drive\n光驱", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (top == nullptr || child == nullptr || messageOnly == nullptr) {
    return 4;
  }
  gChild = child;
  SetWindowLongPtrA(top, GWLP_USERDATA, 0x5150);
  if (!PostThreadMessageA(gReportTo, WM_APP, reinterpret_cast<WPARAM>(top),
                          reinterpret_cast<LPARAM>(child))) {
    return 5;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  return 0;
}
