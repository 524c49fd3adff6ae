// A program of the test's root that makes an image with the file size limited, so that the
// image's writes stop partway. Command line: LETTER TARGET MODE COMPRESSION LIMIT (bytes).
// Prints "start=<result>" and then, when started, "sections=<result of each block>".
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "control/Qnvdctrl.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  std::istringstream words(commandLine != nullptr ? commandLine : "");
  char letter = 0;
  std::string target;
  int mode = 0, compression = 0;
  unsigned long long limit = 0;
  if (!(words >> letter >> target >> mode >> compression >> limit)) {
    return 2;
  }
  CDROMINFO info{};
  if (GetCDROMInfo(letter, &info) != 1) {
    std::printf("info=0\n");
    return 0;
  }
  // A write past the limit then fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit fileSize{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
    return 2;
  }
  info.type = mode;
  info.compression = compression;
  ImageMakeJob* job = nullptr;
  int started = MakeImageStart(letter, target.c_str(), &info, &job);
  std::printf("start=%d\n", started);
  if (started == 0) {
    std::string results;
    for (unsigned b = 0; b < info.blockCount; ++b) {
      results += std::to_string(MakeImageSection(job, static_cast<int>(b), 0));
      results += b + 1 < info.blockCount ? "," : "";
    }
    MakeImageComplete(job);
    std::printf("sections=%s\n", results.c_str());
  }
  return 0;
}
