// Whether an image file lies on one of the virtual drives. Inserting such an image would make
// the drives read from themselves, so every way into a drive refuses it. The path is made
// absolute first (GetFullPathNameA), so "e:\a.iso" and "E:a.iso" count; its long form
// (GetLongPathNameA) has the same drive.
#pragma once

#include <string>

#include "gui/ControlLibrary.h"

namespace qnvmain {

// The absolute long form of a path; the absolute form when the file is not there to be asked,
// "" when even that cannot be made.
[[nodiscard]] std::string LongFullPath(const std::string& path);

[[nodiscard]] bool OnVirtualDrive(const std::string& path, const ControlLibrary& control);

} // namespace qnvmain
