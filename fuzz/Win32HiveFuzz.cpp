// Registry hive files as another process, a crash or a hand may have left them in a root: the
// stand-in reads any bytes as a hive or fails with ERROR_BADDB, and walks whatever it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <windows.h>

#include "testing/TestRoot.h"

namespace {

// One root for the whole run, removed at its end.
qnvwin32::testing::TestRoot& Root() {
  static qnvwin32::testing::TestRoot root;
  return root;
}

void Walk(HKEY key, int depth) {
  if (depth > 600) {
    __builtin_trap(); // the reader bounds the depth of what it accepts
  }
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameSize = sizeof name;
    BYTE data[64];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) {
      break;
    }
  }
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Walk(sub, depth + 1);
      RegCloseKey(sub);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string hive = Root().Path() + "/registry/HKLM.hive";
  std::string temp = hive + ".fuzz";
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    return 0;
  }
  DWORD written = 0;
  WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(out);
  // A new file under the hive's name, as a committing process leaves it.
  if (std::rename(temp.c_str(), hive.c_str()) != 0) {
    return 0;
  }
  HKEY top = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &top) == ERROR_SUCCESS) {
    Walk(top, 0);
    RegCloseKey(top);
  }
  return 0;
}
