// A program of the root that uses a kernel host's device, for the tests that need client
// processes of their own:
//   DeviceClient hold NAME close|exit|kill   opens "\\.\NAME" and closes it, or ends without a
//                                        close (_exit, as a process that crashes) or is killed
// Exits 0 when all went as asked.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <windows.h>

namespace {

HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

int Hold(const std::string& name, const std::string& end) {
  HANDLE device = OpenDevice(name);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s: cannot open (%u)\n", name.c_str(), GetLastError());
    return 2;
  }
  if (end == "close") {
    return CloseHandle(device) ? 0 : 3;
  }
  if (end == "exit") {
    ::_exit(0);
  }
  if (end == "kill") {
    ::raise(SIGKILL);
  }
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
    return Hold(argv[2], argv[3]);
  }
  return 1;
}
