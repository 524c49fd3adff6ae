// What the kernel host hands the NT kernel stand-in from the root: the machine registry read
// from the root's hives, and kernel file names mapped to host files as the Win32 stand-in maps
// the same paths.
#pragma once

#include <map>
#include <memory>
#include <mutex>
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

// "\??\X:\..." through the root's drive letters (a host folder's letter is the machine
// configuration's), "\??\UNC\server\share\..." through its shares, a host absolute path as it
// is. Names on drives that are not host folders (the CD letters) have no host file.
//
// The driver opens its image for every request, so the same name comes again and again: a name
// found as written is kept with the configuration it was mapped through, and answered from there
// while that configuration is current. It maps the same for as long as the file exists, and the
// kernel asks FreshHostPath when the file it was given is gone.
class RootPathMap final : public nt::PathMap {
public:
  std::optional<std::string> HostPath(std::string_view ntName) const override;
  std::optional<std::string> FreshHostPath(std::string_view ntName) const override;

private:
  struct Known {
    std::shared_ptr<const void> machine; // held, so that no later configuration takes its place
    std::string host;
  };
  mutable std::mutex lock_; // guards known_
  mutable std::map<std::string, Known, std::less<>> known_;
};

// The HKLM subkey of a "\Registry\Machine\..." path, or nothing for another hive.
std::optional<std::string> MachineSubkey(std::string_view key);

} // namespace qnvkernel
