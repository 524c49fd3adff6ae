#include "gui/logic/LibrarySave.h"

#include <vector>

#include "gui/logic/LibraryFiles.h"
#include "gui/logic/ScopedFlag.h"
#include "text/Gbk.h"

namespace qnvmain {

namespace {

constexpr std::size_t kStemLimit = 200;
constexpr const char* kReservedStems[] = {"imagelist", "qnvdrnet_server"};

bool Reserved(const std::string& folded) {
  for (const char* stem : kReservedStems) {
    if (folded == stem) {
      return true;
    }
  }
  return false;
}

struct PlannedFile {
  const ImageRecord* record;
  std::uint64_t serial;
  std::string path;
  std::string bytes;
};

// A list file that already holds these bytes is left as it is; one that holds other bytes is
// replaced whole. A new record file is written in place, as no index lists it before this save
// ends; the index never is: a load would take a short one for the whole library.
bool WriteListFile(LibraryDisk& disk, const std::string& path, const std::string& bytes,
                   bool inPlaceWhenNew) {
  std::optional<std::string> old = disk.ReadFile(path, kListFileReadLimit);
  if (old == bytes) {
    return true;
  }
  if (!old && inPlaceWhenNew && disk.CreateNewFile(path, bytes)) {
    return true;
  }
  return disk.ReplaceFile(path, bytes);
}

} // namespace

std::string RecordFileStem(const std::string& name, std::set<std::string>& taken) {
  std::string stem;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    bool unsafe = byte < 0x20 || byte == 0x7F ||
                  std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    stem += unsafe ? '_' : c;
  }
  stem = std::string(text::FitUtf8Bytes(stem, kStemLimit));
  if (stem.empty()) {
    stem = "_";
  }
  std::string candidate = stem;
  for (int n = 1; Reserved(FoldAsciiCase(candidate)) || taken.count(FoldAsciiCase(candidate)) != 0;
       ++n) {
    candidate = stem + "~" + std::to_string(n);
  }
  taken.insert(FoldAsciiCase(candidate));
  return candidate;
}

SaveResult LibrarySaver::SaveImageLibrary(ImageLibrary& library, const std::string& listFolder,
                                          LibraryDisk& disk, const SaveProgress& progress) {
  if (saving_) {
    return SaveResult::Busy;
  }
  if (library.Count() == 0) {
    return SaveResult::Empty;
  }
  ScopedFlag flag(saving_);
  savedChanges_ = library.Changes();

  // Everything is taken from the records before the first message runs: a handler may change
  // or delete a record while the files are written.
  std::set<std::string> taken;
  std::vector<PlannedFile> planned;
  planned.reserve(library.Count());
  for (const auto& record : library.Records()) {
    std::string path = listFolder + RecordFileStem(record->name, taken) + kRecordFileExt;
    planned.push_back({record.get(), library.Serial(record.get()), path,
                       RecordFileBytes({record->name, record->sort, record->detail, record->path,
                                        record->date, record->size})});
  }

  if (progress.begin) {
    progress.begin(planned.size());
  }
  bool written = true;
  for (std::size_t i = 0; i < planned.size() && written; ++i) {
    if (progress.step) {
      progress.step(i);
    }
    written = WriteListFile(disk, planned[i].path, planned[i].bytes, true);
  }
  if (written) {
    std::vector<std::string> files;
    files.reserve(planned.size());
    for (const PlannedFile& file : planned) {
      files.push_back(file.path);
    }
    written = WriteListFile(disk, listFolder + kIndexFileName, IndexBytes(files), false);
  }
  if (progress.end) {
    progress.end();
  }
  if (!written) {
    return SaveResult::Failed;
  }
  for (const PlannedFile& file : planned) {
    if (ImageRecord* record = library.Holding(file.record, file.serial)) {
      record->recordFile = file.path;
    }
  }
  return SaveResult::Saved;
}

void DeleteRecordFile(const ImageRecord& record, const std::string& listFolder, LibraryDisk& disk) {
  const std::string& file = record.recordFile;
  std::size_t slash = file.find_last_of("\\/");
  if (slash == std::string::npos ||
      FoldAsciiCase(file.substr(0, slash + 1)) != FoldAsciiCase(listFolder)) {
    return;
  }
  disk.DeleteFile(file);
}

} // namespace qnvmain
