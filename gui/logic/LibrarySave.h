// Saving the image library: every record file, then the index, written once under a temporary
// name and renamed over the old one, so that a crash or a failed write leaves the old index or
// the new, never a short one. One save runs at a time: a save asked for while one runs (its
// progress lets messages run) does nothing. The records are read before the first write, so
// changes made while the save runs wait for the next save.
//
// A record file's name comes from the record's name through RecordFileStem, so no name can
// write outside the list folder or over the index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"

namespace qnvmain {

// `\ / : * ? " < > |` and control characters become "_", the stem is cut to 200 UTF-8 bytes
// (never inside a character), and a stem equal (without regard to ASCII case) to a reserved one
// ("ImageList", "qnvdrnet_server") or to one in `taken` gets "~1", "~2", ... The stem is added
// to `taken` (folded).
[[nodiscard]] std::string RecordFileStem(const std::string& name, std::set<std::string>& taken);

enum class SaveResult {
  Saved,
  Empty, // an empty library writes nothing and leaves the old index
  Busy,  // another save runs
  Failed, // a file could not be written: the old index stays ("保存资源列表失败！", "错误")
};

struct SaveProgress {
  std::function<void(std::size_t count)> begin; // the progress bar shown, range 0 to count
  std::function<void(std::size_t i)> step;      // position i; pending messages run here
  std::function<void()> end;                    // the progress bar hidden
};

class LibrarySaver {
public:
  // listFolder ends in a backslash.
  SaveResult SaveImageLibrary(ImageLibrary& library, const std::string& listFolder,
                              LibraryDisk& disk, const SaveProgress& progress = {});
  [[nodiscard]] bool Saving() const { return saving_; }
  // Library::Changes() when the last save began: the changed flag may be cleared after a save
  // only when the count is still this.
  [[nodiscard]] std::uint64_t SavedChanges() const { return savedChanges_; }

private:
  bool saving_ = false;
  std::uint64_t savedChanges_ = 0;
};

// Deletes the record's own file, and only when it lies in the list folder.
void DeleteRecordFile(const ImageRecord& record, const std::string& listFolder, LibraryDisk& disk);

} // namespace qnvmain
