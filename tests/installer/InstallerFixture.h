// What the installer's tests share: registry dumps, the installer run as a child process of the
// test (it inherits the test's root), and restarts of a kernel host.
#pragma once

#include <string>

#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/RunTool.h"
#include "windows.h"

namespace installertest {

inline constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";
inline constexpr char kServiceKey[] = R"(System\CurrentControlSet\Services\QNVDRIVE)";
inline constexpr char kMountedDevices[] = R"(SYSTEM\MountedDevices)";

HKEY Create(const std::string& path);
void SetRaw(const std::string& path, const std::string& name, DWORD type, const std::string& data);
// The value's data, or "none" / "no key".
std::string Value(const std::string& path, const std::string& name, DWORD* type = nullptr);
// A key's values, one "name type data" line each (strings shown without their NUL), or "no key".
std::string Values(const std::string& path);
// The names of a key's subkeys joined with blanks, or "no key".
std::string Subkeys(const std::string& path);
bool KeyExists(const std::string& path);

// Links the raw CD reader into the system folder, where a program that is not in the build's
// bin folder finds it.
void InstallRawReader();

// Runs a program of the suite with the given arguments.
qnvtest::ToolResult RunProgram(const std::string& program, const std::string& arguments);

// ExitWindowsEx with the shutdown privilege, then the host's next boot.
bool Restart(kerneltest::KernelHost& host);

} // namespace installertest
