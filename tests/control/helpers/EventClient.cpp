// A program of the test's root that starts the control library's drive-event threads. Words of
// the command line, in order:
//   init    calls DLL_Init and prints "init=<result>"
//   wait    waits until its standard input ends (the test closes it)
// Then it returns from WinMain, and the process ends as Windows ends one while its threads run;
// it prints "ended=<ms>", the time from the return to the moment its threads were waited for.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

#include "control/Qnvdctrl.h"
#include "qnvwin32/Process.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::istringstream words(commandLine != nullptr ? commandLine : "");
  for (std::string word; words >> word;) {
    if (word == "init") {
      std::printf("init=%d\n", DLL_Init());
      std::fflush(stdout);
    } else if (word == "wait") {
      char buffer[64];
      while (::read(0, buffer, sizeof buffer) > 0) {
      }
    }
  }
  auto returned = std::chrono::steady_clock::now();
  qnvwin32::RegisterExitHook([returned] {
    auto waited = std::chrono::steady_clock::now() - returned;
    std::printf("ended=%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    std::fflush(stdout);
  });
  return 0;
}
