// Reads a key with the bare registry calls, for the tests that check what TRegistry stored from
// another process: one line per value, "name type hex-bytes", written to a host file.
//   RegistryDump HKCU|HKLM <key> <out file>
#include <cstdio>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    return 1;
  }
  HKEY root = std::string(argv[1]) == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 2;
  }
  std::FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) {
    return 3;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    unsigned char data[4096];
    DWORD dataSize = sizeof data;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) {
      break;
    }
    std::fprintf(out, "%.*s %lu ", static_cast<int>(nameSize), name,
                 static_cast<unsigned long>(type));
    for (DWORD b = 0; b < dataSize; ++b) {
      std::fprintf(out, "%02x", data[b]);
    }
    std::fprintf(out, "\n");
  }
  RegCloseKey(key);
  return std::fclose(out) == 0 ? 0 : 4;
}
