// Answers as the drive test program does: the command line is the drive letter, a blank and the
// id of the thread to report to in hexadecimal; the report is WM_NULL with wParam 2.
#include <cstdio>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  char letter = 0;
  unsigned thread = 0;
  if (std::sscanf(lpCmdLine, "%c %x", &letter, &thread) != 2) {
    return 1;
  }
  PostThreadMessageA(thread, WM_NULL, letter == 'E' ? 2 : 1, 0);
  return 0;
}
