// Starts a conversion of argv[1] to argv[2] and ends the process with ExitProcess(3) at the
// first percent report, as a program closing mid-conversion does.
#include <windows.h>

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
  if (argc != 3) {
    return 2;
  }
  gFirstPercent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  VCD2DivX(argv[1], argv[2], Progress);
  if (WaitForSingleObject(gFirstPercent, 60000) != WAIT_OBJECT_0) {
    return 4;
  }
  ExitProcess(3);
}
