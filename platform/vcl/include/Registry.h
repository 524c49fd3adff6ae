// The registry of the VCL programs, on the stand-in's registry calls: one open key at a time
// under RootKey, typed reads and writes of its values.
//
// A key path with a leading "\" starts at the root; any other is below the open key. ReadString
// of a missing value is ""; ReadInteger and ReadBool of a missing value, a read of a value of
// another type, and every failed write raise ERegistryException. Booleans are REG_DWORD 0 or 1,
// and any value other than 0 reads as true.
#pragma once

#include "Classes.h"

namespace vcl {

class TRegistry : public TObject {
public:
  TRegistry() = default;
  ~TRegistry() override { CloseKey(); }

  [[nodiscard]] HKEY GetRootKey() const { return rootKey_; }
  // Closes the open key.
  void SetRootKey(HKEY root);
  [[nodiscard]] HKEY GetCurrentKey() const { return currentKey_; }
  // Without the leading "\".
  [[nodiscard]] String GetCurrentPath() const { return currentPath_; }

  // Opens a key, creating it (and the keys above it) when CanCreate; false when it cannot.
  bool OpenKey(const String& Key, bool CanCreate);
  // Opened for reading: its values cannot be written through this object.
  bool OpenKeyReadOnly(const String& Key);
  void CloseKey();
  [[nodiscard]] bool KeyExists(const String& Key) const;
  [[nodiscard]] bool ValueExists(const String& Name) const;
  // A key is removed with all below it, the deepest first, so that it goes on NT too.
  bool DeleteKey(const String& Key);
  bool DeleteValue(const String& Name);

  // REG_SZ (REG_EXPAND_SZ read as it is stored).
  [[nodiscard]] String ReadString(const String& Name) const;
  void WriteString(const String& Name, const String& Value);
  // REG_DWORD.
  [[nodiscard]] int ReadInteger(const String& Name) const;
  void WriteInteger(const String& Name, int Value);
  [[nodiscard]] bool ReadBool(const String& Name) const;
  void WriteBool(const String& Name, bool Value);
  // REG_BINARY. The value's size; 0 when it is missing; ERegistryException when it is larger
  // than the buffer.
  int ReadBinaryData(const String& Name, void* Buffer, int BufSize) const;
  void WriteBinaryData(const String& Name, const void* Buffer, int BufSize);

  // The list is cleared first.
  void GetKeyNames(TStrings& Strings) const;
  void GetValueNames(TStrings& Strings) const;

  VCL_PROPERTY(TRegistry, HKEY, RootKey, GetRootKey, SetRootKey);

private:
  // The key a path names and whether it is relative to the open key.
  [[nodiscard]] std::pair<HKEY, String> BaseAndPath(const String& Key) const;
  bool Open(const String& Key, bool CanCreate, bool readOnly);
  // The value's type and bytes; false when it is missing.
  bool Query(const String& Name, DWORD& type, std::string& data) const;
  void Set(const String& Name, DWORD type, const void* data, DWORD size);

  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = nullptr;
  String currentPath_;
  bool readOnly_ = false;
};

} // namespace vcl
