/*
 * Reads the root's HKEY_LOCAL_MACHINE through the Win32 registry calls and passes path mapping and
 * case-insensitive comparison through, returning plain types. OpenKey opens a subkey for reading
 * per call and closes it on scope exit, so no handle outlives a single query or enumeration.
 */
#include "Hive.h"

#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "windows.h"

namespace qnvkernel::hive {

namespace {

// An open HKLM key, closed at the end of the scope.
struct OpenKey {
  explicit OpenKey(const std::string& subkey) {
    // On failure key is left null, and every caller checks for that.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      key = nullptr;
    }
  }
  ~OpenKey() {
    if (key != nullptr) {
      RegCloseKey(key);
    }
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY key = nullptr;
};

} // namespace

bool KeyExists(const std::string& subkey) {
  return OpenKey(subkey).key != nullptr;
}

std::optional<Value> Query(const std::string& subkey, const std::string& name) {
  OpenKey open(subkey);
  if (open.key == nullptr) {
    return std::nullopt;
  }
  // A value can grow between the two queries when another program writes it; ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size.
    if (RegQueryValueExA(open.key, name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    Value value;
    value.data.resize(size);
    LONG result = RegQueryValueExA(open.key, name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(value.data.data()), &size);
    if (result == ERROR_MORE_DATA) {
      continue;
    }
    if (result != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The second query may report fewer bytes than the first, so the data is trimmed to what was
    // written.
    value.data.resize(size);
    value.type = type;
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> Subkeys(const std::string& subkey) {
  std::vector<std::string> names;
  OpenKey open(subkey);
  if (open.key == nullptr) {
    return names;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Any result other than success, including the end of the list, stops the enumeration.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(open.key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    // The size returned excludes the terminating NUL.
    names.emplace_back(name, size);
  }
  return names;
}

std::optional<std::string> HostPath(const std::string& windowsPath) {
  bool asWritten = false;
  return HostPath(windowsPath, &asWritten);
}

std::optional<std::string> HostPath(const std::string& windowsPath, bool* asWritten) {
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(windowsPath);
  *asWritten = false;
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
    return std::nullopt;
  }
  *asWritten = resolved.asWritten;
  return resolved.host;
}

std::shared_ptr<const void> CurrentMachine() {
  return qnvwin32::CurrentMachine();
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return qnvwin32::EqualsIgnoreAsciiCase(a, b);
}

} // namespace qnvkernel::hive
