// Writes ParamCount and each ParamStr from 0 on, one per line, into the file named by
// QNV_TEST_OUT; the exit code is 5.
#include <cstdio>
#include <cstdlib>

#include "SysUtils.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::FILE* f = std::fopen(std::getenv("QNV_TEST_OUT"), "wb");
  if (f == nullptr) {
    return 1;
  }
  std::fprintf(f, "%d\n", vcl::ParamCount());
  for (int i = 0; i <= vcl::ParamCount(); ++i) {
    std::fprintf(f, "%s\n", vcl::ParamStr(i).c_str());
  }
  std::fclose(f);
  return 5;
}
