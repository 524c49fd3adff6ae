/*
 * Decides whether an image file joins the library, and builds its record. An imported file is
 * checked against the library by exact path, the virtual drives, path storability and image type,
 * then read with its ".ini" sidecar. A found file is first filtered by extension, then uses a
 * ".lst" sidecar. Both make the name unique before `ImageLibrary::Add` takes the record.
 */
#include "gui/logic/LibraryAdd.h"

#include <algorithm>

#include "gui/logic/LibraryFiles.h"
#include "gui/logic/OnVirtualDrive.h"
#include "gui/logic/RecordRules.h"
#include "gui/logic/TextRules.h"

namespace qnvmain {

namespace {

// None when the sidecar is missing, unreadable or above the list-file limit; the record is then
// made without it.
std::optional<SidecarFields> ReadSidecar(const std::string& imagePath, const char* ext,
                                         LibraryDisk& disk) {
  std::optional<std::string> bytes = disk.ReadFile(SidecarPath(imagePath, ext), kListFileReadLimit);
  if (!bytes) {
    return std::nullopt;
  }
  return ParseSidecar(*bytes);
}

// Only a to z change; every other byte stays as it is, those of double-byte characters included.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return text;
}

// The last dot counts: "a.b.iso" gives ".ISO"; a name without one gives "".
std::string ExtensionOf(const std::string& fileName) {
  std::size_t dot = fileName.find_last_of('.');
  return dot == std::string::npos ? "" : UpperAscii(fileName.substr(dot));
}

} // namespace

AddOutcome AddImageFileToLibrary(ImageLibrary& library, const std::string& path,
                                 const std::string& selectedCategory,
                                 const std::vector<std::string>& categories,
                                 const ControlLibrary& control, LibraryDisk& disk) {
  // The path must match exactly, letter case included.
  if (library.FindImageRecord(ImageLibrary::Key::ByPath, path) != nullptr) {
    return {AddResult::AlreadyThere};
  }
  if (OnVirtualDrive(path, control)) {
    return {AddResult::OnVirtualDrive};
  }
  if (!PathStorable(path)) {
    return {AddResult::PathRefused};
  }
  // The image type is read only after the cheaper refusals.
  int type = control.GetImageType(path.c_str());
  if (type == kImageTypeNone) {
    return {AddResult::NotAnImage};
  }
  std::optional<SidecarFields> sidecar = ReadSidecar(path, ".ini", disk);
  auto record = AddedRecord(path, type, disk.FileFacts(path), sidecar, selectedCategory, control);
  // A taken "disc" becomes "disc1", and "a.b" becomes "a1.b".
  record->name = library.UniqueName(record->name, NumberPlacement::BeforeFirstDot);
  AddOutcome outcome;
  // Only a category read from a sidecar can be new. It is compared exactly with the existing ones.
  outcome.newCategory = sidecar.has_value() && std::find(categories.begin(), categories.end(),
                                                         record->sort) == categories.end();
  // The library owns the record now; the pointer stays valid while the record is in the list.
  outcome.record = &library.Add(std::move(record));
  return outcome;
}

ImageRecord* AddFoundImageFile(ImageLibrary& library, const std::string& folder,
                               const std::string& fileName,
                               const std::vector<std::string>& extensions,
                               const ControlLibrary& control, LibraryDisk& disk) {
  std::string extension = ExtensionOf(fileName);
  if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
    return nullptr;
  }
  std::string path = folder + fileName;
  if (library.FindImageRecord(ImageLibrary::Key::ByPath, path) != nullptr || !PathStorable(path) ||
      OnVirtualDrive(path, control)) {
    return nullptr;
  }
  int type = control.GetImageType(path.c_str());
  // Any other type than these two, `kImageTypeNone` included, adds nothing here.
  if (type != kImageTypePlain && type != kImageTypeQni) {
    return nullptr;
  }
  auto record =
      FoundRecord(path, type, disk.FileFacts(path), ReadSidecar(path, ".lst", disk), control);
  // A plain image without a dot gets its number in front ("name" becomes "1name"); a QNI "disc"
  // becomes "disc1".
  record->name =
      library.UniqueName(record->name, type == kImageTypePlain ? NumberPlacement::FoundPlain
                                                               : NumberPlacement::BeforeFirstDot);
  return &library.Add(std::move(record));
}

} // namespace qnvmain
