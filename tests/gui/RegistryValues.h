// The values of an HKLM key as the main program's tests compare them: "type:text", a DWORD as its
// number and text without its NUL, by the name as stored; empty when the key is missing.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <windows.h>

namespace qnvmaintest {

inline std::map<std::string, std::string> Values(const char* path) {
  std::map<std::string, std::string> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[1024];
    DWORD dataSize = sizeof data;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) {
      break;
    }
    std::string text;
    if (type == REG_DWORD && dataSize == 4) {
      DWORD v = 0;
      std::memcpy(&v, data, 4);
      text = std::to_string(v);
    } else {
      text.assign(reinterpret_cast<const char*>(data), dataSize);
      while (!text.empty() && text.back() == '\0') {
        text.pop_back();
      }
    }
    values[std::string(name, nameSize)] = std::to_string(type) + ":" + text;
  }
  RegCloseKey(key);
  return values;
}

} // namespace qnvmaintest
