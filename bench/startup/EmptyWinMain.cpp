// The bare counterpart of a second instance's run: a program on the main program's libraries
// whose WinMain returns at once, so it pays only for their loading and the start of the process.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
