// Adding image files to the library: a file the user imports, drops or hands over from a second
// instance, and a file the image search found. The decisions are here; the caller shows the
// boxes that go with each refusal and refills the disc list.
#pragma once

#include <string>
#include <vector>

#include "gui/ControlLibrary.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"

namespace qnvmain {

enum class AddResult {
  Added,
  AlreadyThere,   // "此虚拟光盘已经存在！" (caption "光盘存在")
  NotAnImage,     // ReportImageType's "非法虚拟光盘文件，无法导入！"
  PathRefused,    // the same box: a path without a GBK form, over 255 bytes or with a line break
  OnVirtualDrive, // "不能插入虚拟光驱中的光盘映像文件！" (caption "插入光盘")
};

struct AddOutcome {
  AddResult result = AddResult::Added;
  ImageRecord* record = nullptr; // the new record when Added
  // The new record's category is not yet a folder under "光盘夹" (from an ".ini" sidecar).
  bool newCategory = false;
};

// selectedCategory: the selected folder's text when one other than "光盘夹" and "本地光盘" is
// selected, else "". `isCategory` answers whether "光盘夹" has a child of that text.
[[nodiscard]] AddOutcome AddImageFileToLibrary(ImageLibrary& library, const std::string& path,
                                               const std::string& selectedCategory,
                                               const std::vector<std::string>& categories,
                                               const ControlLibrary& control, LibraryDisk& disk);

// extensions: the search's chosen extensions, upper case with the dot. A file of no chosen
// extension, of no image type, already in the library, on a virtual drive or with a path the
// library cannot store adds nothing. The new record, or null.
ImageRecord* AddFoundImageFile(ImageLibrary& library, const std::string& folder,
                               const std::string& fileName,
                               const std::vector<std::string>& extensions,
                               const ControlLibrary& control, LibraryDisk& disk);

} // namespace qnvmain
