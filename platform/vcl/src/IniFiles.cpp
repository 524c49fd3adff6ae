/*
 * Reads and writes an INI file through the private-profile API. Value reads and key or section
 * lists go through Profile, which grows its buffer until the answer fits. Lists come back as
 * NUL-separated names, which FillList splits into a TStrings. Each write, delete or flush throws
 * EIniFileException when the API call fails.
 */
#include "IniFiles.h"

#include <vector>

namespace vcl {

namespace {

// The value, or with a null key the list of keys (a null section: of sections), grown until it
// fits: the profile call answers size - 1 (size - 2 for a list) when it cut.
std::string Profile(const char* section, const char* key, const char* fallback,
                    const std::string& file) {
  // Example: with size 2048, a cut value comes back as n = 2047, and 2047 + 1 is not below 2048,
  // so the buffer doubles to 4096 and the read repeats. A value of exactly 2047 characters also
  // triggers one extra round.
  const DWORD cut = section == nullptr || key == nullptr ? 2 : 1;
  std::vector<char> buffer(2048);
  for (;;) {
    auto size = static_cast<DWORD>(buffer.size());
    DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, file.c_str());
    if (n + cut < size) {
      return std::string(buffer.data(), n);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Splits at each NUL and skips empty pieces, so the list's final double NUL adds no blank entries.
void FillList(const std::string& list, TStrings& strings) {
  strings.Clear();
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\0', pos);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (end > pos) {
      strings.Add(list.substr(pos, end - pos));
    }
    pos = end + 1;
  }
}

} // namespace

String TIniFile::ReadString(const String& Section, const String& Ident,
                            const String& Default) const {
  return Profile(Section.c_str(), Ident.c_str(), Default.c_str(), fileName_);
}

int TIniFile::ReadInteger(const String& Section, const String& Ident, int Default) const {
  // A missing or empty value gives Default, and so does text that StrToIntDef cannot parse.
  String text = ReadString(Section, Ident, "");
  return text.empty() ? Default : StrToIntDef(text, Default);
}

bool TIniFile::ReadBool(const String& Section, const String& Ident, bool Default) const {
  // Stored as an integer: any nonzero number is true, and unparsable text falls back to Default.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value) {
  if (!WritePrivateProfileStringA(Section.c_str(), Ident.c_str(), Value.c_str(),
                                  fileName_.c_str())) {
    WriteError();
  }
}

void TIniFile::WriteInteger(const String& Section, const String& Ident, int Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

void TIniFile::WriteBool(const String& Section, const String& Ident, bool Value) {
  // Writes "1" or "0", which ReadBool reads back through ReadInteger.
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::ReadSections(TStrings& Strings) const {
  FillList(Profile(nullptr, nullptr, "", fileName_), Strings);
}

void TIniFile::ReadSection(const String& Section, TStrings& Strings) const {
  FillList(Profile(Section.c_str(), nullptr, "", fileName_), Strings);
}

// Reads the whole section list on each call. IndexOf on a TStringList decides the match.
bool TIniFile::SectionExists(const String& Section) const {
  TStringList sections;
  ReadSections(sections);
  return sections.IndexOf(Section) >= 0;
}

bool TIniFile::ValueExists(const String& Section, const String& Ident) const {
  TStringList keys;
  ReadSection(Section, keys);
  return keys.IndexOf(Ident) >= 0;
}

void TIniFile::EraseSection(const String& Section) {
  // A null key removes the whole section.
  if (!WritePrivateProfileStringA(Section.c_str(), nullptr, nullptr, fileName_.c_str())) {
    WriteError();
  }
}

void TIniFile::DeleteKey(const String& Section, const String& Ident) {
  if (!WritePrivateProfileStringA(Section.c_str(), Ident.c_str(), nullptr, fileName_.c_str())) {
    WriteError();
  }
}

void TIniFile::UpdateFile() {
  // Null section, key and value ask the system to flush its cached copy of the file to disk.
  if (!WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName_.c_str())) {
    WriteError();
  }
}

void TIniFile::WriteError() const {
  throw EIniFileException("Unable to write to " + fileName_);
}

} // namespace vcl
