// A GUI program for the cross-process tests: a bound top-level window of the given class with a
// button, in the window layer's loop.
//   GuiWindow <class> <title> <thread to report to>
// Reports WM_APP (wParam the window, lParam its button). WM_COPYDATA writes "dwData cbData
// sender-pid" and the bytes to QNV_TEST_OUT and answers 1000 + cbData. A registered message
// reports WM_APP + 3 (wParam the window that got it, the button included). WM_USER + 11 shows a
// box and reports WM_APP + 4 with its answer once it ends; 2095 answers 2095 + wParam and then
// has the box's OK clicked, as the program's own script. WM_USER + 12 answers its lParam. Then
// it reports WM_APP + 5: wParam a "COMBOBOX" child, lParam an "EDIT" child holding "0123456789".
//   GuiWindow title <window>   (writes the window's title to QNV_TEST_OUT, without a window)
//   GuiWindow box <text>       (a Yes/No box whose default is No; the exit code is its answer)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"

namespace {

DWORD gReportTo = 0;
HWND gBox = nullptr;
WNDPROC gButtonProc = nullptr;

LRESULT CALLBACK ButtonSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= 0xC000 && message <= 0xFFFF) {
    PostThreadMessageA(gReportTo, WM_APP + 3, reinterpret_cast<WPARAM>(hwnd), message);
  }
  return CallWindowProcA(gButtonProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= 0xC000 && message <= 0xFFFF) {
    PostThreadMessageA(gReportTo, WM_APP + 3, reinterpret_cast<WPARAM>(hwnd), message);
    return 0;
  }
  switch (message) {
  case WM_COPYDATA: {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "wb")) {
      std::fprintf(f, "%llu %u %u %llx\n", static_cast<unsigned long long>(copy->dwData),
                   copy->cbData, qnvwin32::MessageSenderProcessId(),
                   static_cast<unsigned long long>(wParam));
      if (copy->cbData != 0) {
        std::fwrite(copy->lpData, 1, copy->cbData, f);
      }
      std::fclose(f);
    }
    return 1000 + static_cast<LRESULT>(copy->cbData);
  }
  case WM_USER + 11: {
    int answer = MessageBoxA(hwnd, "映像库正在使用", "GuiWindow", MB_OKCANCEL);
    PostThreadMessageA(gReportTo, WM_APP + 4, static_cast<WPARAM>(answer), 0);
    return 0;
  }
  case WM_USER + 12:
    return lParam;
  case 2095:
    if (gBox != nullptr && IsWindow(gBox)) {
      PostMessageA(GetDlgItem(gBox, IDOK), BM_CLICK, 0, 0);
    }
    return 2095 + static_cast<LRESULT>(wParam);
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "title") {
    char title[512] = {};
    GetWindowTextA(reinterpret_cast<HWND>(std::strtoull(argv[2], nullptr, 16)), title,
                   sizeof title);
    std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "wb");
    return f != nullptr && std::fputs(title, f) >= 0 && std::fclose(f) == 0 ? 0 : 2;
  }
  if (argc == 3 && std::string(argv[1]) == "box") {
    return MessageBoxA(nullptr, argv[2], "提示", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
  }
  if (argc != 4) {
    return 1;
  }
  gReportTo = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  qnvuser::SetModalLoopObserver([](HWND window) { gBox = window; });
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = argv[1];
  if (RegisterClassA(&windowClass) == 0) {
    return 3;
  }
  HWND hwnd = CreateWindowExA(0, argv[1], argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                              200, nullptr, nullptr, nullptr, nullptr);
  HWND button = CreateWindowExA(0, "BUTTON", "确定", WS_CHILD | WS_VISIBLE, 10, 10, 75, 23, hwnd,
                                reinterpret_cast<HMENU>(1), nullptr, nullptr);
  HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 40,
                               120, 100, hwnd, reinterpret_cast<HMENU>(2), nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "0123456789", WS_CHILD | WS_VISIBLE, 10, 70, 120, 23, hwnd,
                              reinterpret_cast<HMENU>(3), nullptr, nullptr);
  if (hwnd == nullptr || button == nullptr || combo == nullptr || edit == nullptr) {
    return 4;
  }
  gButtonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonSubclass)));
  if (!PostThreadMessageA(gReportTo, WM_APP, reinterpret_cast<WPARAM>(hwnd),
                          reinterpret_cast<LPARAM>(button)) ||
      !PostThreadMessageA(gReportTo, WM_APP + 5, reinterpret_cast<WPARAM>(combo),
                          reinterpret_cast<LPARAM>(edit))) {
    return 5;
  }
  return qnvuser::RunMessageLoop();
}
