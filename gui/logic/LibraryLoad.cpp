/*
 * LoadImageLibrary builds an ImageLibrary by one of two paths. When the index reads,
 * LoadThroughIndex opens each listed record file. When the index does not exist, LoadThroughScan
 * reads every ".lst" file in the list folder. Both read through LibraryDisk under
 * kListFileReadLimit, make records through IndexedRecord or ScannedRecord, call betweenRecords
 * before each record, and add through AddUnique so names are made unique first.
 */
#include "gui/logic/LibraryLoad.h"

#include <algorithm>
#include <set>

#include "gui/logic/LibraryFiles.h"
#include "gui/logic/RecordRules.h"

namespace qnvmain {

namespace {

std::string FileNameOf(const std::string& path) {
  // Either separator counts: "C:\a\b.lst" gives "b.lst"; a path without one is returned whole.
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives a record whose name another bears without regard to case a name of its own.
void AddUnique(ImageLibrary& library, std::unique_ptr<ImageRecord> record,
               NumberPlacement placement) {
  // UniqueName runs before Add, while the record is not yet in the library.
  record->name = library.UniqueName(record->name, placement);
  library.Add(std::move(record));
}

void LoadThroughIndex(ImageLibrary& library, const std::string& index,
                      const std::string& listFolder, LibraryDisk& disk,
                      const ControlLibrary& control, const std::function<void()>& betweenRecords) {
  std::set<std::string> loaded;
  for (const std::string& listed : ParseIndex(index)) {
    if (betweenRecords) {
      betweenRecords();
    }
    std::string recordFile = listed;
    std::optional<std::string> bytes = disk.ReadFile(recordFile, kListFileReadLimit);
    if (!bytes) {
      // The program's folder moved since the index was written.
      recordFile = listFolder + FileNameOf(listed);
      bytes = disk.ReadFile(recordFile, kListFileReadLimit);
    }
    // Duplicates are found by the folded path actually read, after the fallback, so "C:\X\a.lst"
    // and "c:\x\A.lst" load once. An unreadable entry is never put into the set.
    if (!bytes || !loaded.insert(FoldAsciiCase(recordFile)).second) {
      continue;
    }
    AddUnique(library, IndexedRecord(ParseRecordFile(*bytes), recordFile, control),
              NumberPlacement::BeforeFirstDot);
  }
}

void LoadThroughScan(ImageLibrary& library, const std::string& listFolder, LibraryDisk& disk,
                     const ControlLibrary& control, const std::function<void()>& betweenRecords) {
  for (const std::string& name : disk.FindFiles(listFolder + "*" + kRecordFileExt)) {
    if (betweenRecords) {
      betweenRecords();
    }
    std::string recordFile = listFolder + name;
    std::optional<std::string> bytes = disk.ReadFile(recordFile, kListFileReadLimit);
    if (!bytes) {
      continue;
    }
    RecordFileFields fields = ParseRecordFile(*bytes);
    // The image path decides duplicates here, not the record file's path.
    if (library.FindImageRecord(ImageLibrary::Key::ByPath, fields.path) != nullptr) {
      continue;
    }
    std::unique_ptr<ImageRecord> record = ScannedRecord(fields, recordFile, control);
    // ScannedRecord gives null for any type other than plain or QNI; such a file is skipped.
    if (record) {
      NumberPlacement placement = record->kind == RecordKind::Plain
                                      ? NumberPlacement::FoundPlain
                                      : NumberPlacement::BeforeFirstDot;
      AddUnique(library, std::move(record), placement);
    }
  }
}

} // namespace

std::string ListFolder(const std::string& programFolder) {
  return programFolder + kListFolder;
}

ImageLibrary LoadImageLibrary(const std::string& listFolder, LibraryDisk& disk,
                              const ControlLibrary& control,
                              const std::function<void()>& betweenRecords) {
  ImageLibrary library;
  std::string indexPath = listFolder + kIndexFileName;
  if (std::optional<std::string> index = disk.ReadFile(indexPath, kListFileReadLimit)) {
    LoadThroughIndex(library, *index, listFolder, disk, control, betweenRecords);
  } else if (!disk.FileExists(indexPath)) {
    LoadThroughScan(library, listFolder, disk, control, betweenRecords);
  }
  return library;
}

std::vector<std::string> FolderCategories(const ImageLibrary& library) {
  // The two fixed categories come first and the set drops repeats: records sorted "A", "B", "A"
  // add A then B. A record in a fixed category adds nothing.
  std::vector<std::string> categories = {"常用软件", "其它"};
  std::set<std::string> known(categories.begin(), categories.end());
  for (const auto& record : library.Records()) {
    if (known.insert(record->sort).second) {
      categories.push_back(record->sort);
    }
  }
  return categories;
}

} // namespace qnvmain
