// Runs a thread that only a stop hook ends and holds a library, then calls ExitProcess(3): the
// thread must have ended before the library is told DLL_PROCESS_DETACH.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

#include "qnvwin32/Process.h"

namespace {

HANDLE gStop = nullptr;

DWORD WINAPI Service(LPVOID) {
  WaitForSingleObject(gStop, INFINITE);
  if (std::FILE* f = std::fopen(std::getenv("QNV_TEST_MODULE_LOG"), "a")) {
    std::fputs("thread stopped\n", f);
    std::fclose(f);
  }
  return 0;
}

} // namespace

int main() {
  if (LoadLibraryA("TestModule.dll") == nullptr) {
    return 1;
  }
  gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  qnvwin32::RegisterStopHook([] { SetEvent(gStop); });
  if (CreateThread(nullptr, 0, Service, nullptr, 0, nullptr) == nullptr) {
    return 2;
  }
  ExitProcess(3);
}
