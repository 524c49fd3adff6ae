/*
 * Adapts the root's hive and path mapping to the kernel's registry and path-map interfaces.
 * MachineSubkey strips "\Registry\Machine", and HiveRegistry then queries HKLM afresh on each
 * call. RootPathMap splits kernel names and rewrites the "UNC\..." and "X:..." forms into Windows
 * paths to resolve them. It caches names found as written together with the machine configuration
 * taken before the lookup, and answers from the cache only while that configuration is still
 * current.
 */
#include "HostAdapters.h"

#include "Hive.h"

namespace qnvkernel {

namespace {

constexpr std::string_view kMachine = R"(\Registry\Machine)";

// The images of a machine's drives and a few more; beyond that the names start over.
constexpr std::size_t kKnownNames = 64;

} // namespace

// "\registry\machine\Software\\" gives "Software", and "\Registry\Machine" alone gives "" (HKLM
// itself). Case is ignored and trailing backslashes are dropped.
std::optional<std::string> MachineSubkey(std::string_view key) {
  if (key.size() < kMachine.size() ||
      !hive::EqualsIgnoreCase(key.substr(0, kMachine.size()), kMachine)) {
    return std::nullopt;
  }
  std::string_view rest = key.substr(kMachine.size());
  if (rest.empty()) {
    return std::string();
  }
  if (rest.front() != '\\') {
    return std::nullopt; // "\Registry\MachineX" is another name, not a subkey
  }
  rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '\\') {
    rest.remove_suffix(1);
  }
  return std::string(rest);
}

bool HiveRegistry::KeyExists(std::string_view key) const {
  std::optional<std::string> subkey = MachineSubkey(key);
  return subkey && hive::KeyExists(*subkey);
}

std::optional<nt::RegistryValue> HiveRegistry::Value(std::string_view key,
                                                     std::string_view name) const {
  std::optional<std::string> subkey = MachineSubkey(key);
  if (!subkey) {
    return std::nullopt;
  }
  std::optional<hive::Value> value = hive::Query(*subkey, std::string(name));
  if (!value) {
    return std::nullopt;
  }
  return nt::RegistryValue{value->type, std::move(value->data)};
}

std::optional<std::string> RootPathMap::HostPath(std::string_view ntName) const {
  std::optional<nt::KernelFileName> name = nt::SplitKernelFileName(ntName);
  if (!name) {
    return std::nullopt;
  }
  // A name the split marks as a host path is returned unchanged and never cached.
  if (name->hostPath) {
    return std::string(name->rest);
  }
  // Taken before the lookup: a configuration that replaces it meanwhile makes the kept name
  // stale at once rather than look current.
  std::shared_ptr<const void> machine = hive::CurrentMachine();
  {
    std::lock_guard guard(lock_);
    auto it = known_.find(ntName);
    // This compares pointers, so once a new configuration object exists, every older entry misses.
    if (it != known_.end() && it->second.machine == machine) {
      return it->second.host;
    }
  }
  std::string_view rest = name->rest;
  std::string windows;
  // "UNC\server\share\f" becomes "\\server\share\f".
  if (rest.size() >= 4 && hive::EqualsIgnoreCase(rest.substr(0, 4), R"(UNC\)")) {
    windows = R"(\\)" + std::string(rest.substr(4));
  } else if (rest.size() >= 2 && rest[1] == ':' &&
             ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    windows = std::string(rest);
    // A bare "C:" becomes the root "C:\".
    if (windows.size() == 2) {
      windows += '\\';
    }
  } else {
    return std::nullopt;
  }
  // "X:name" goes by the current folder, which no configuration covers.
  bool keep = windows[1] != ':' || windows[2] == '\\';
  bool asWritten = false;
  std::optional<std::string> host = hive::HostPath(windows, &asWritten);
  if (host && asWritten && keep) {
    std::lock_guard guard(lock_);
    // At 64 entries the whole map is dropped rather than one entry evicted.
    if (known_.size() >= kKnownNames) {
      known_.clear();
    }
    // The entry stores the configuration taken before the lookup, so a configuration that changed
    // meanwhile makes the entry stale at once.
    known_.insert_or_assign(std::string(ntName), Known{std::move(machine), *host});
  }
  return host;
}

// Erases the cached entry and maps again. The new result may be cached again if it is found as
// written.
std::optional<std::string> RootPathMap::FreshHostPath(std::string_view ntName) const {
  {
    std::lock_guard guard(lock_);
    if (auto it = known_.find(ntName); it != known_.end()) {
      known_.erase(it);
    }
  }
  return HostPath(ntName);
}

} // namespace qnvkernel
