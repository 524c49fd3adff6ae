// A program of the test's root that starts the control library's drive-event threads. Words of
// the command line, in order:
//   init    calls DLL_Init and prints "init=<result>"
//   wait    waits until its standard input ends (the test closes it)
// Then it returns from WinMain, and the process ends as Windows ends one while its threads run.
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

#include "control/Qnvdctrl.h"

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
  return 0;
}
