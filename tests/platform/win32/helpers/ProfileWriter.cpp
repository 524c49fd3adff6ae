// Writes keys into a profile file of the root it inherits, for the test of two processes writing
// one file.
//   ProfileWriter <file> <section> <key prefix> <count>
#include <cstdlib>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    return 1;
  }
  int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    std::string key = std::string(argv[3]) + std::to_string(i);
    std::string value = "v" + std::to_string(i);
    if (!WritePrivateProfileStringA(argv[2], key.c_str(), value.c_str(), argv[1])) {
      return 2;
    }
  }
  return 0;
}
