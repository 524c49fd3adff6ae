// The machine registry (HKEY_LOCAL_MACHINE) as the kernels' registry services read it. The NT
// and the Windows 9x stand-in take these types into their own namespaces; both kernels number
// the value types alike (1 string, 3 binary, 4 double word).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace machineregistry {

// A value. String data is UTF-8 (the ANSI code page of the suite), with or without its NUL.
struct RegistryValue {
  std::uint32_t type = 0;
  std::string data;
};

// Key paths come without a trailing backslash, in the caller's case.
class RegistryStore {
public:
  virtual ~RegistryStore() = default;
  [[nodiscard]] virtual bool KeyExists(std::string_view key) const = 0;
  [[nodiscard]] virtual std::optional<RegistryValue> Value(std::string_view key,
                                                           std::string_view name) const = 0;
};

// The registry of in-process tests. Keys and names compare without regard to ASCII case, as the
// registry's do; a key exists when a key below it does, as a hive holds the path to every key.
class MemoryRegistry final : public RegistryStore {
public:
  void SetValue(std::string_view key, std::string_view name, RegistryValue value);
  void SetDword(std::string_view key, std::string_view name, std::uint32_t value);
  void SetString(std::string_view key, std::string_view name, std::string_view value);
  void CreateKey(std::string_view key);
  bool KeyExists(std::string_view key) const override;
  std::optional<RegistryValue> Value(std::string_view key, std::string_view name) const override;

private:
  mutable std::mutex lock_;                                          // guards keys_
  std::map<std::string, std::map<std::string, RegistryValue>> keys_; // by upper-case names
};

} // namespace machineregistry
