// Loading the image library from its folder: through the index when there is one, else by
// scanning the folder's record files. It builds a library of its own (on the loader's thread),
// which the window's thread takes over whole. Nothing is written while loading.
//
// An index entry whose record file is missing is looked for under the same file name in the
// list folder (the program's folder moved); when that is missing too, the entry is left out.
// A record file listed twice loads once. Names clashing without regard to case (an index from
// before names were unique that way) are made unique. In the scan, a record whose image path is
// already in the library is left out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/ControlLibrary.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"

namespace qnvmain {

// The list folder: ProgramFolder + "\qnvdrnet\".
[[nodiscard]] std::string ListFolder(const std::string& programFolder);

// listFolder ends in a backslash. `betweenRecords` runs before each record (the loader lets
// pending messages run there); it may be empty.
[[nodiscard]] ImageLibrary LoadImageLibrary(const std::string& listFolder, LibraryDisk& disk,
                                            const ControlLibrary& control,
                                            const std::function<void()>& betweenRecords = {});

// The children of "光盘夹": "常用软件" and "其它", then every further category of the records in
// record order.
[[nodiscard]] std::vector<std::string> FolderCategories(const ImageLibrary& library);

} // namespace qnvmain
