/*
 * Wraps the Windows registry API behind a class that keeps one open key at a time: Open resolves a
 * path against the root or the open key, opens or creates it, and only then replaces the open key.
 * All value reads go through Query, which fetches the raw bytes and type in a size-then-data loop;
 * the typed readers check the type and reshape the bytes, and the typed writers funnel into Set,
 * which throws on any failure. Key deletion walks subkeys depth-first through SubkeyNames and
 * DeleteTree. A read-only open blocks every writer and deleter until the key is closed or another
 * is opened.
 */
#include "Registry.h"

#include <cstring>
#include <vector>

namespace vcl {

namespace {

// Drops every leading and trailing backslash, so "\Software\A\" becomes "Software\A"; a path of
// backslashes alone, or an empty one, gives an empty path.
String Stripped(const String& path) {
  std::size_t start = path.find_first_not_of('\\');
  std::size_t end = path.find_last_not_of('\\');
  return start == String::npos ? String() : path.substr(start, end - start + 1);
}

// Lists the subkey names by index until the first enumeration call that fails, which ends the
// list. The buffer is reset to its full size on every pass because the call overwrites size with
// the name's length.
std::vector<String> SubkeyNames(HKEY key) {
  std::vector<String> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return names;
    }
    // size now holds the name's length without its NUL, so the name is copied exactly.
    names.emplace_back(name, size);
  }
}

// The whole tree below parent\path, the deepest keys first: NT removes no key that has
// subkeys.
bool DeleteTree(HKEY parent, const String& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return false;
  }
  // Results of the child deletes are not checked here; if one is left behind, the final delete of
  // this key fails and so reports the failure.
  for (const String& name : SubkeyNames(key)) {
    DeleteTree(key, name);
  }
  // The handle is closed before the key itself is deleted.
  RegCloseKey(key);
  return RegDeleteKeyA(parent, path.c_str()) == ERROR_SUCCESS;
}

[[noreturn]] void DataTypeError(const String& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

} // namespace

// Closes any open key first, since its path was resolved against the old root.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  rootKey_ = root;
}

// A path starting with a backslash is absolute and resolves from the root; any other path resolves
// from the open key, or from the root when none is open. The path comes back stripped either way.
std::pair<HKEY, String> TRegistry::BaseAndPath(const String& Key) const {
  bool relative = Key.empty() || Key[0] != '\\';
  HKEY base = relative && currentKey_ != nullptr ? currentKey_ : rootKey_;
  return {base, Stripped(Key)};
}

bool TRegistry::Open(const String& Key, bool CanCreate, bool readOnly) {
  auto [base, path] = BaseAndPath(Key);
  // Records whether the path was taken from the open key, so the new full path can be built on top
  // of currentPath_.
  bool relative = base == currentKey_ && currentKey_ != nullptr;
  HKEY key = nullptr;
  // Creating always asks for full access, whatever readOnly says; only a plain open honours it.
  LONG error =
      CanCreate ? RegCreateKeyExA(base, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr)
                : RegOpenKeyExA(base, path.c_str(), 0, readOnly ? KEY_READ : KEY_ALL_ACCESS, &key);
  // On failure the key that was open stays open and unchanged.
  if (error != ERROR_SUCCESS) {
    return false;
  }
  // For open key "Software\A", the key "B" gives "Software\A\B" and an empty key gives
  // "Software\A". With no open key, or with "\X", the path alone is kept, here "X".
  String newPath = relative && !currentPath_.empty() && !path.empty()
                       ? currentPath_ + "\\" + path
                       : (relative && path.empty() ? currentPath_ : path);
  // The old key is released only now, after the new one is opened, because the new one may be
  // relative to it.
  CloseKey();
  currentKey_ = key;
  currentPath_ = newPath;
  readOnly_ = readOnly;
  return true;
}

bool TRegistry::OpenKey(const String& Key, bool CanCreate) {
  return Open(Key, CanCreate, false);
}

bool TRegistry::OpenKeyReadOnly(const String& Key) {
  return Open(Key, false, true);
}

void TRegistry::CloseKey() {
  if (currentKey_ != nullptr) {
    RegCloseKey(currentKey_);
  }
  currentKey_ = nullptr;
  currentPath_.clear();
  readOnly_ = false;
}

// Resolves the key like Open but only probes it with read access; the open key is left as it was.
bool TRegistry::KeyExists(const String& Key) const {
  auto [base, path] = BaseAndPath(Key);
  HKEY key = nullptr;
  if (RegOpenKeyExA(base, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Fetches the whole value just to learn whether it can be read; false also when no key is open.
bool TRegistry::ValueExists(const String& Name) const {
  DWORD type = 0;
  std::string data;
  return Query(Name, type, data);
}

bool TRegistry::DeleteKey(const String& Key) {
  auto [base, path] = BaseAndPath(Key);
  // An empty path is refused, since it would delete the base key itself, which is the open key or
  // the root.
  return !readOnly_ && !path.empty() && DeleteTree(base, path);
}

bool TRegistry::DeleteValue(const String& Name) {
  return currentKey_ != nullptr && !readOnly_ &&
         RegDeleteValueA(currentKey_, Name.c_str()) == ERROR_SUCCESS;
}

// Needs an open key. The first call learns the size, and the second reads into a buffer of that
// size; size then holds the bytes actually written.
bool TRegistry::Query(const String& Name, DWORD& type, std::string& data) const {
  if (currentKey_ == nullptr) {
    return false;
  }
  for (;;) {
    DWORD size = 0;
    if (RegQueryValueExA(currentKey_, Name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    data.assign(size, '\0');
    LONG error = RegQueryValueExA(currentKey_, Name.c_str(), nullptr, &type,
                                  reinterpret_cast<LPBYTE>(data.data()), &size);
    if (error == ERROR_SUCCESS) {
      data.resize(size);
      return true;
    }
    if (error != ERROR_MORE_DATA) { // grown by another writer meanwhile: ask again
      return false;
    }
  }
}

// Every failure throws: no open key, a read-only key, or a set that the API rejects.
void TRegistry::Set(const String& Name, DWORD type, const void* data, DWORD size) {
  if (currentKey_ == nullptr || readOnly_ ||
      RegSetValueExA(currentKey_, Name.c_str(), 0, type, static_cast<const BYTE*>(data), size) !=
          ERROR_SUCCESS) {
    throw ERegistryException("Failed to set data for '" + Name + "'");
  }
}

// A missing value gives an empty string rather than an error; a value of another type throws.
String TRegistry::ReadString(const String& Name) const {
  DWORD type = 0;
  std::string data;
  if (!Query(Name, type, data)) {
    return {};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    DataTypeError(Name);
  }
  return data.substr(0, std::strlen(data.c_str())); // the stored NUL, if any, ends the text
}

void TRegistry::WriteString(const String& Name, const String& Value) {
  // The size includes the terminating NUL, so "ab" is stored as 3 bytes.
  Set(Name, REG_SZ, Value.c_str(), static_cast<DWORD>(Value.size() + 1));
}

// Unlike ReadString, a missing value throws. The data must be exactly 4 bytes of REG_DWORD, and it
// is reinterpreted as a signed int, so 0xFFFFFFFF reads as -1.
int TRegistry::ReadInteger(const String& Name) const {
  DWORD type = 0;
  std::string data;
  if (!Query(Name, type, data)) {
    throw ERegistryException("Failed to get data for '" + Name + "'");
  }
  if (type != REG_DWORD || data.size() != sizeof(DWORD)) {
    DataTypeError(Name);
  }
  DWORD value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return static_cast<int>(value);
}

void TRegistry::WriteInteger(const String& Name, int Value) {
  // A negative int is stored as its 32-bit pattern, which ReadInteger turns back into the same
  // value.
  auto value = static_cast<DWORD>(Value);
  Set(Name, REG_DWORD, &value, sizeof value);
}

// Any nonzero DWORD reads as true, not just the 1 that WriteBool stores.
bool TRegistry::ReadBool(const String& Name) const {
  return ReadInteger(Name) != 0;
}

void TRegistry::WriteBool(const String& Name, bool Value) {
  WriteInteger(Name, Value ? 1 : 0);
}

// Returns 0 for a missing value. A value larger than BufSize throws instead of being cut short, so
// Buffer is never overrun.
int TRegistry::ReadBinaryData(const String& Name, void* Buffer, int BufSize) const {
  DWORD type = 0;
  std::string data;
  if (!Query(Name, type, data)) {
    return 0;
  }
  if (type != REG_BINARY || BufSize < 0 || data.size() > static_cast<std::size_t>(BufSize)) {
    DataTypeError(Name);
  }
  std::memcpy(Buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void TRegistry::WriteBinaryData(const String& Name, const void* Buffer, int BufSize) {
  if (BufSize < 0) {
    throw ERegistryException("Failed to set data for '" + Name + "'");
  }
  Set(Name, REG_BINARY, Buffer, static_cast<DWORD>(BufSize));
}

// Strings is emptied even when no key is open, so the caller never sees names left from before.
void TRegistry::GetKeyNames(TStrings& Strings) const {
  Strings.Clear();
  if (currentKey_ == nullptr) {
    return;
  }
  for (const String& name : SubkeyNames(currentKey_)) {
    Strings.Add(name);
  }
}

void TRegistry::GetValueNames(TStrings& Strings) const {
  Strings.Clear();
  if (currentKey_ == nullptr) {
    return;
  }
  // One buffer serves every value; its full size is given again on each pass because the call
  // shrinks size to the name's length.
  std::vector<char> name(16384); // Windows' bound on a value name
  for (DWORD i = 0;; ++i) {
    auto size = static_cast<DWORD>(name.size());
    if (RegEnumValueA(currentKey_, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    Strings.Add(String(name.data(), size));
  }
}

} // namespace vcl
