// A stand-in for the control library beside a copy of Bootmount: each call is one line in the
// root's file "control-calls"; GetVirtualCDROMs answers the letters of the root's file
// "virtual-letters".
#include <cstring>
#include <fstream>
#include <string>

#include "control/Qnvdctrl.h"
#include "qnvwin32/Root.h"

namespace {

void Record(const std::string& line) {
  std::ofstream(qnvwin32::RootPath() + "/control-calls", std::ios::app) << line << "\n";
}

} // namespace

QNV_BEGIN_C

int DLL_Init(void) {
  Record("DLL_Init");
  return 1;
}

int GetVirtualCDROMs(char* letters) {
  std::string known;
  std::getline(std::ifstream(qnvwin32::RootPath() + "/virtual-letters"), known);
  Record("GetVirtualCDROMs");
  std::memcpy(letters, known.data(), known.size());
  return static_cast<int>(known.size());
}

int InsertImage(char letter, const char* path, int notify) {
  Record("InsertImage " + std::string(1, letter) + " " + path + " " + std::to_string(notify));
  return 0;
}

QNV_END_C
