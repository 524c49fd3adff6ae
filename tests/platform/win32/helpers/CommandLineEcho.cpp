// Writes what it was started with into the file (or FIFO) named by QNV_TEST_OUT: WinMain's
// command line, GetCommandLineA and the root, one per line; the exit code is 5.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

#include "qnvwin32/Root.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  const char* out = std::getenv("QNV_TEST_OUT");
  if (out == nullptr) {
    return 1;
  }
  std::FILE* f = std::fopen(out, "w");
  if (f == nullptr) {
    return 2;
  }
  std::fprintf(f, "[%s]\n[%s]\n%s\n", lpCmdLine, GetCommandLineA(), qnvwin32::RootPath().c_str());
  std::fclose(f);
  return 5;
}
