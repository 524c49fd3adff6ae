// How a record is made from an image file: through the index (a stored record file), through
// the folder scan when there is no index, by the import (a file the user added) and by the image
// search (a file found on a disk). They differ in which image types they take, where the name and
// the category come from and how a clashing name is numbered. Every text is fitted to its stored
// limit when the record is made, so a record reads back from its file as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gui/ControlLibrary.h"
#include "gui/logic/ImageRecord.h"
#include "gui/logic/LibraryDisk.h"
#include "gui/logic/LibraryFiles.h"

namespace qnvmain {

// GetImageType's answers.
constexpr int kImageTypeNone = 0;
constexpr int kImageTypePlain = 1;
constexpr int kImageTypeQni = 2;

// Kind, icons and password from the image type and, for a QNI image, its header's password.
void ApplyImageType(ImageRecord& record, int imageType, const ControlLibrary& control);
// The QNI header's title, "" when it cannot be read.
[[nodiscard]] std::string QniTitle(const std::string& path, const ControlLibrary& control);

// Name and sort fitted to 255 GBK bytes, detail to 8191, date and size to 63.
void FitRecordFields(ImageRecord& record);

// A record of the index. The image is probed; one that cannot be probed (missing, or its
// computer unreachable) is plain and marked unprobed. An empty category becomes "其它".
[[nodiscard]] std::unique_ptr<ImageRecord> IndexedRecord(const RecordFileFields& fields,
                                                         const std::string& recordFile,
                                                         const ControlLibrary& control);
// A record of the scan: plain and QNI images only, the category as stored (empty stays empty).
[[nodiscard]] std::unique_ptr<ImageRecord> ScannedRecord(const RecordFileFields& fields,
                                                         const std::string& recordFile,
                                                         const ControlLibrary& control);
// A file the user adds: the default name, the ".ini" sidecar's name, sort and detail; without
// one the selected folder's category (or "其它").
[[nodiscard]] std::unique_ptr<ImageRecord> AddedRecord(const std::string& path, int imageType,
                                                       const ImageFileFacts& facts,
                                                       const std::optional<SidecarFields>& sidecar,
                                                       const std::string& selectedCategory,
                                                       const ControlLibrary& control);
// A file the search found: the default name (a QNI image's header title), the ".lst" sidecar's
// name, sort and detail, else "其它".
[[nodiscard]] std::unique_ptr<ImageRecord> FoundRecord(const std::string& path, int imageType,
                                                       const ImageFileFacts& facts,
                                                       const std::optional<SidecarFields>& sidecar,
                                                       const ControlLibrary& control);

// The path with its extension replaced (".lst", ".ini"): the sidecar beside an image.
[[nodiscard]] std::string SidecarPath(const std::string& imagePath, const std::string& ext);

} // namespace qnvmain
