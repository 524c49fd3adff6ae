// INI files of the VCL programs, on the profile calls: every write reaches the file at once,
// and other programs read it meanwhile.
//
// A value comes back whole, however long (the VCL cut values at 2,047 bytes, and the image
// library's comments are longer). Integers are decimal, or hexadecimal after "$" or "0x".
#pragma once

#include "Classes.h"

namespace vcl {

class TIniFile : public TObject {
public:
  // A bare file name lies in the Windows folder, as the profile calls place it.
  explicit TIniFile(String FileName) : fileName_(std::move(FileName)) {}

  [[nodiscard]] String GetFileName() const { return fileName_; }

  [[nodiscard]] String ReadString(const String& Section, const String& Ident,
                                  const String& Default) const;
  [[nodiscard]] int ReadInteger(const String& Section, const String& Ident, int Default) const;
  // Any integer other than 0 is true.
  [[nodiscard]] bool ReadBool(const String& Section, const String& Ident, bool Default) const;
  // The writes raise EIniFileException when the file cannot be written.
  void WriteString(const String& Section, const String& Ident, const String& Value);
  void WriteInteger(const String& Section, const String& Ident, int Value);
  // "1" or "0".
  void WriteBool(const String& Section, const String& Ident, bool Value);

  // The list is cleared first; names in file order.
  void ReadSections(TStrings& Strings) const;
  void ReadSection(const String& Section, TStrings& Strings) const;
  [[nodiscard]] bool SectionExists(const String& Section) const;
  [[nodiscard]] bool ValueExists(const String& Section, const String& Ident) const;
  void EraseSection(const String& Section);
  void DeleteKey(const String& Section, const String& Ident);
  // Writes are never held back; this only checks that the file can still be reached.
  void UpdateFile();

private:
  [[noreturn]] void WriteError() const;

  String fileName_;

  void SetFileNameReadOnly(String /*name*/) {}

public:
  VCL_PROPERTY(TIniFile, String, FileName, GetFileName, SetFileNameReadOnly);
};

} // namespace vcl
