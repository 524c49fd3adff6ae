/*
 * Registry helpers open keys under HKEY_LOCAL_MACHINE and flatten what they find into strings the
 * tests compare. They return the markers "no key" or "none" instead of failing when a key or value
 * is absent. Create and SetRaw check their calls with gtest expectations, so a failed registry
 * call marks the test failed but the helper still returns. InstallRawReader, RunProgram and
 * Restart prepare and drive the installer: they link libraries into the resolved system folder,
 * split an argument string into argv for RunTool, and reboot the kernel host after enabling the
 * shutdown privilege.
 */
#include "tests/installer/InstallerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <unistd.h>

#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "tests/support/BuildTree.h"

namespace installertest {

// Creates the key, or opens it if it exists, with full access. On failure the expectation fails
// with the path in its message, and the handle returned is null. The caller owns the handle and
// must close it.
HKEY Create(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  return key;
}

// The bytes of data are stored exactly as given, with no terminating NUL added. A REG_SZ value
// therefore carries a NUL only if data ends with one, which lets tests store strings with or
// without a NUL.
void SetRaw(const std::string& path, const std::string& name, DWORD type, const std::string& data) {
  HKEY key = Create(path);
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Reads into a fixed 512-byte buffer, so a larger value makes the query fail and shows as "none".
// The result is size bytes long, so REG_SZ data keeps its terminating NUL here, unlike in Values.
std::string Value(const std::string& path, const std::string& name, DWORD* type) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  char data[512];
  DWORD size = sizeof data;
  // The query always needs somewhere to write the type, so it goes here when the caller passed no
  // pointer.
  DWORD ignored = 0;
  LONG result = RegQueryValueExA(key, name.c_str(), nullptr, type != nullptr ? type : &ignored,
                                 reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(data, size) : "none";
}

std::string Values(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  std::string lines;
  char name[256];
  BYTE data[512];
  DWORD nameLength = sizeof name;
  DWORD size = sizeof data;
  DWORD type = 0;
  // Enumeration stops at the first index that does not return ERROR_SUCCESS, whether that is the
  // end of the values or a name or data too large for the buffers. nameLength and size are reset
  // on each step because every call overwrites them with the lengths it returned.
  for (DWORD i = 0;
       RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) == ERROR_SUCCESS;
       ++i, nameLength = sizeof name, size = sizeof data) {
    std::string shown;
    // Only a four-byte REG_DWORD shows as a decimal number. It is copied out with memcpy because
    // the BYTE buffer need not be aligned for a DWORD. Other types, and a REG_DWORD of another
    // size, show as raw bytes.
    if (type == REG_DWORD && size == 4) {
      DWORD number = 0;
      std::memcpy(&number, data, 4);
      shown = std::to_string(number);
    } else {
      shown.assign(reinterpret_cast<const char*>(data), size);
      // A REG_SZ that ends in NUL loses that one NUL. A REG_SZ without a final NUL, including an
      // empty one, gets "(no NUL)" appended, so a missing terminator shows up in the comparison.
      if (type == REG_SZ && !shown.empty() && shown.back() == '\0') {
        shown.pop_back();
      } else if (type == REG_SZ) {
        shown += "(no NUL)";
      }
    }
    // For example, a REG_DWORD (type 4) named Start holding 3 gives the line "Start 4 3".
    lines += std::string(name) + " " + std::to_string(type) + " " + shown + "\n";
  }
  RegCloseKey(key);
  return lines;
}

std::string Subkeys(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  std::string names;
  char name[256];
  DWORD length = sizeof name;
  // Names are joined in enumeration order, with no blank before the first. A key without subkeys
  // gives an empty string, which tests can tell apart from "no key".
  for (DWORD i = 0;
       RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = sizeof name) {
    names += (names.empty() ? "" : " ") + std::string(name);
  }
  RegCloseKey(key);
  return names;
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  // Any failure to open for reading, not only a missing key, gives false.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

void InstallRawReader() {
  // ResolvePath maps the system folder to a host path, and the links are made in that host
  // directory.
  std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
  // ASSERT_EQ in a void helper returns from this helper only, so callers must check for a fatal
  // failure themselves. symlink fails if the link already exists, so this runs once per fresh
  // root.
  for (const char* name : {"librawsectr.so", "libWNASPI32.so"}) {
    ASSERT_EQ(
        ::symlink((qnvtest::BinDir() + "/" + name).c_str(), (system + "/" + name).c_str()),
        0);
  }
}

qnvtest::ToolResult RunProgram(const std::string& program, const std::string& arguments) {
  // Started as from a Linux shell, one word an argument: its command line is the words again.
  std::vector<std::string> argv{program};
  // Words are split on whitespace with no quote handling, so an argument can never contain a
  // blank; for example "/s /d:C" becomes {program, "/s", "/d:C"}.
  std::istringstream words(arguments);
  for (std::string word; words >> word;) {
    argv.push_back(word);
  }
  return qnvtest::RunTool(argv);
}

bool Restart(kerneltest::KernelHost& host) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  // A single privilege, SE_SHUTDOWN_NAME, is enabled on this process's token before ExitWindowsEx
  // is asked to reboot.
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The && short-circuits, so a failed lookup skips AdjustTokenPrivileges. The token is closed on
  // either path before the result is used.
  bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
  // WaitForBoot runs only after ExitWindowsEx reports success, so a refused reboot returns false
  // at once instead of waiting.
  return ok && ExitWindowsEx(EWX_REBOOT, 0) && host.WaitForBoot();
}

} // namespace installertest
