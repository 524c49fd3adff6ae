// Starts a conversion of argv[1] to argv[2] and ends the process with ExitProcess(3) at the
// first percent report, as a program closing mid-conversion does. Just before it ends, it writes
// the monotonic clock into argv[3], so the test can time the end alone.
#include <windows.h>

#include <chrono>
#include <fstream>

#include "converter/lib/AviKernel.h"

namespace {

HANDLE gFirstPercent = nullptr;

LONG WINAPI Progress(LONG value) {
  if (value <= 100) {
    SetEvent(gFirstPercent);
  }
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  gFirstPercent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  VCD2DivX(argv[1], argv[2], Progress);
  if (WaitForSingleObject(gFirstPercent, 60000) != WAIT_OBJECT_0) {
    return 4;
  }
  {
    std::ofstream stamp(argv[3]);
    stamp << std::chrono::steady_clock::now().time_since_epoch().count();
  }
  ExitProcess(3);
}
