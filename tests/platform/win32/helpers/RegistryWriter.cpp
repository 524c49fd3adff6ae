// Changes the registry of the root it inherits, for the tests that share a hive between
// processes.
//   RegistryWriter write <key under HKLM> <value prefix> <count>
//   RegistryWriter delete <key under HKLM>
#include <cstdlib>
#include <shlwapi.h>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "write") {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return 2;
    }
    int count = std::atoi(argv[4]);
    for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
      std::string name = std::string(argv[3]) + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i),
                         sizeof i) != ERROR_SUCCESS) {
        return 3;
      }
    }
    return RegCloseKey(key) == ERROR_SUCCESS ? 0 : 4;
  }
  if (argc == 3 && std::string(argv[1]) == "delete") {
    return SHDeleteKeyA(HKEY_LOCAL_MACHINE, argv[2]) == ERROR_SUCCESS ? 0 : 5;
  }
  return 1;
}
