/*
 * Holds an in-memory registry: a map from upper-cased key paths to maps of upper-cased value
 * names, all guarded by one mutex. The setters build the registry's own data layouts,
 * little-endian DWORDs and NUL-terminated strings, before storing them. Lookups fold case and
 * strip trailing backslashes the same way the setters do.
 */
#include "qnvmachineregistry/MachineRegistry.h"

namespace machineregistry {

namespace {

constexpr std::uint32_t kString = 1;
constexpr std::uint32_t kDword = 4;

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string KeyOf(std::string_view key) {
  while (!key.empty() && key.back() == '\\') {
    key.remove_suffix(1);
  }
  return UpperAscii(key);
}

} // namespace

void MemoryRegistry::SetValue(std::string_view key, std::string_view name, RegistryValue value) {
  std::lock_guard<std::mutex> guard(lock_);
  keys_[KeyOf(key)][UpperAscii(name)] = std::move(value);
}

void MemoryRegistry::SetDword(std::string_view key, std::string_view name, std::uint32_t value) {
  std::string data(4, '\0');
  // The low byte comes first, so 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<char>(value >> (8 * i));
  }
  SetValue(key, name, {kDword, data});
}

void MemoryRegistry::SetString(std::string_view key, std::string_view name,
                               std::string_view value) {
  SetValue(key, name, {kString, std::string(value) + '\0'});
}

void MemoryRegistry::CreateKey(std::string_view key) {
  std::lock_guard<std::mutex> guard(lock_);
  keys_[KeyOf(key)];
}

bool MemoryRegistry::KeyExists(std::string_view key) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string wanted = KeyOf(key);
  if (keys_.count(wanted) != 0) {
    return true;
  }
  // A key also exists when a stored key lies beneath it. lower_bound finds the first key not
  // ordered before the path with a backslash added, and a prefix match there means that key is a
  // descendant.
  std::string prefix = wanted + "\\";
  auto it = keys_.lower_bound(prefix);
  return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::optional<RegistryValue> MemoryRegistry::Value(std::string_view key,
                                                   std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto k = keys_.find(KeyOf(key));
  if (k == keys_.end()) {
    return std::nullopt;
  }
  auto v = k->second.find(UpperAscii(name));
  if (v == k->second.end()) {
    return std::nullopt;
  }
  return v->second;
}

} // namespace machineregistry
