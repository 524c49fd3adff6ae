// A program of the test's root that calls the control library's DLL_Init, which starts threads
// that live to the end of the process. Words of the command line, in order:
//   fake COUNT LETTERS   answer "\\.\QNVDRIVE" in this process: the drive count COUNT (4 bytes)
//                        and the letter list LETTERS and a NUL, cut to the output's size ("-":
//                        no bytes at all)
//   init                 prints "init=<result>"
//   virtual              prints "virtual=<count>:<letters>"
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "records/DriveProtocol.h"
#include "control/Qnvdctrl.h"
#include "tests/control/FakeDriver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::istringstream words(commandLine != nullptr ? commandLine : "");
  // The drive-event threads DLL_Init starts may open the device until the process has ended,
  // after WinMain returns: the fake driver is never freed.
  static controltest::FakeDriver* fake = nullptr;
  for (std::string word; words >> word;) {
    if (word == "fake") {
      std::uint32_t count = 0;
      std::string letters;
      words >> count >> letters;
      fake = new controltest::FakeDriver(std::set<std::string>{"QNVDRIVE"});
      fake->Answer(IOCTL_VCD_GET_DRIVE_COUNT,
                   {0, std::string(reinterpret_cast<const char*>(&count), sizeof count)});
      fake->Answer(IOCTL_VCD_GET_DRIVE_LETTERS,
                   {0, letters == "-" ? std::string() : letters + std::string(1, '\0')});
    } else if (word == "init") {
      std::printf("init=%d\n", DLL_Init());
    } else if (word == "virtual") {
      char letters[64] = {};
      int count = GetVirtualCDROMs(letters);
      std::printf("virtual=%d:%s\n", count, letters);
    }
  }
  std::fflush(stdout);
  return 0;
}
