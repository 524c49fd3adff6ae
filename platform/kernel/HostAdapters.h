// What the kernel host hands the NT kernel stand-in from the root: the machine registry read
// from the root's hives, and kernel file names mapped to host files as the Win32 stand-in maps
// the same paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qnvnt/Kernel.h"

namespace qnvkernel {

// "\Registry\Machine\..." over HKEY_LOCAL_MACHINE of the current root; other hives do not
// exist for the kernel. Reads go to the hives each time, so a value written by a program of the
// root is seen at the next query.
class HiveRegistry final : public nt::RegistryStore {
public:
  bool KeyExists(std::string_view key) const override;
  std::optional<nt::RegistryValue> Value(std::string_view key,
                                         std::string_view name) const override;
};

// "\??\X:\..." through the machine configuration's drive letters, "\??\UNC\server\share\..."
// through its shares, a host absolute path as it is. Names on drives that are not host folders
// (the CD letters) have no host file.
class RootPathMap final : public nt::PathMap {
public:
  std::optional<std::string> HostPath(std::string_view ntName) const override;
};

// The HKLM subkey of a "\Registry\Machine\..." path, or nothing for another hive.
std::optional<std::string> MachineSubkey(std::string_view key);

} // namespace qnvkernel
