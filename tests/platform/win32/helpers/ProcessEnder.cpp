// Runs a thread that only a stop hook ends and holds a library, then calls ExitProcess(3) from
// the main thread, or ExitProcess(4) from a thread of its own ("from-thread") while the main
// thread waits: the service thread must have ended before the library is told
// DLL_PROCESS_DETACH. Its two exit hooks run after that thread ended, the later one first, and
// before the detach.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

#include "qnvwin32/Process.h"

namespace {

HANDLE gStop = nullptr;

void Log(const char* what) {
  if (std::FILE* f = std::fopen(std::getenv("QNV_TEST_MODULE_LOG"), "a")) {
    std::fputs(what, f);
    std::fclose(f);
  }
}

DWORD WINAPI Service(LPVOID) {
  WaitForSingleObject(gStop, INFINITE);
  Log("thread stopped\n");
  return 0;
}

} // namespace

DWORD WINAPI Ender(LPVOID) {
  ExitProcess(4);
}

int main(int argc, char** argv) {
  if (LoadLibraryA("TestModule.dll") == nullptr) {
    return 1;
  }
  gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  qnvwin32::RegisterStopHook([] { SetEvent(gStop); });
  qnvwin32::RegisterExitHook([] { Log("exit hook 1\n"); });
  qnvwin32::RegisterExitHook([] { Log("exit hook 2\n"); });
  if (CreateThread(nullptr, 0, Service, nullptr, 0, nullptr) == nullptr) {
    return 2;
  }
  if (argc == 2 && std::string(argv[1]) == "from-thread") {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (CreateThread(nullptr, 0, Ender, nullptr, 0, nullptr) == nullptr) {
      return 5;
    }
    WaitForSingleObject(never, INFINITE);
  }
  ExitProcess(3);
}
