// What the host takes from the Win32 stand-in, in plain types: the root's HKEY_LOCAL_MACHINE and
// its path mapping. The Win32 and the NT headers declare the same names differently, so no file
// of the host includes both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnvkernel::hive {

struct Value {
  std::uint32_t type = 0; // REG_*
  std::string data;
};

bool KeyExists(const std::string& subkey);
std::optional<Value> Query(const std::string& subkey, const std::string& name);
std::vector<std::string> Subkeys(const std::string& subkey);

// The host path of a Windows path ("X:\dir\file", "\\server\share\file") mapped as every file
// call maps it, when it names a host file or folder (not a name on a provider's drive).
std::optional<std::string> HostPath(const std::string& windowsPath);
// The same, saying whether the path exists as written (it then maps the same while it exists
// and the machine configuration stays).
std::optional<std::string> HostPath(const std::string& windowsPath, bool* asWritten);
// The machine configuration paths map through now; a new one replaces it when it changes or
// the root switches.
std::shared_ptr<const void> CurrentMachine();

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

} // namespace qnvkernel::hive
