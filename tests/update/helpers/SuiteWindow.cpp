// A program with one window of a family program, for the tests that ask the family to exit.
//   SuiteWindow <class> <title> <mark> <ms> <thread to report to>
// The window's GWLP_USERDATA is <mark> (hexadecimal). It reports WM_APP with the window. Each
// WM_USER + 105 appends its wParam (hexadecimal) as a line to the file QNV_TEST_OUT names, takes
// <ms> ms, and answers 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

DWORD gSleep = 0;

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_USER + 105: {
    if (std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "a")) {
      std::fprintf(f, "%llx\n", static_cast<unsigned long long>(wParam));
      std::fclose(f);
    }
    Sleep(gSleep);
    return 1;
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
  if (argc != 6) {
    return 1;
  }
  gSleep = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = argv[1];
  if (RegisterClassA(&windowClass) == 0) {
    return 3;
  }
  HWND hwnd =
      CreateWindowExA(0, argv[1], argv[2], 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) {
    return 4;
  }
  SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                    static_cast<LONG_PTR>(std::strtoull(argv[3], nullptr, 16)));
  if (!PostThreadMessageA(static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10)), WM_APP,
                          reinterpret_cast<WPARAM>(hwnd), 0)) {
    return 5;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  return 0;
}
