/*
 * Gets type names and small system-icon indexes from SHGetFileInfoA, using a name and attributes
 * only.
 */
#include "isoeditor/gui/ShellTypes.h"

#include <shellapi.h>

namespace {

// SHGFI_USEFILEATTRIBUTES makes the shell answer from the name and attributes without opening
// anything. iIcon is an index into the system small-icon list.
FileTypeSource::FileType Ask(const std::string& name, DWORD attributes) {
  SHFILEINFOA info{};
  SHGetFileInfoA(name.c_str(), attributes, &info, sizeof info,
                 SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return {info.szTypeName, info.iIcon};
}

} // namespace

FileTypeSource::FileType CShellTypes::ForExtension(const std::string& lowerCaseExtension) {
  return Ask(lowerCaseExtension.empty() ? "velmisoedit" : "velmisoedit." + lowerCaseExtension,
             FILE_ATTRIBUTE_NORMAL);
}

FileTypeSource::FileType CShellTypes::ForFolder() {
  return Ask("C:\\WINDOWS", FILE_ATTRIBUTE_DIRECTORY);
}
