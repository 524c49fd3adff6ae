/*
 * Builds ImageRecord values for four origins. IndexedRecord and ScannedRecord start from stored
 * fields (FromFields); AddedRecord and FoundRecord start from an image file's facts (FromFile).
 * Each then sets kind, icons and password through SetKind, directly or through ApplyImageType,
 * which reads a QNI header with ReadQniTexts. Each sets or keeps the category and, for added and
 * found files, lays a sidecar's fields over the record. All four end with FitRecordFields, so the
 * limits apply after every other change.
 */
#include "gui/logic/RecordRules.h"

#include <cstring>

#include "gui/logic/TextRules.h"

namespace qnvmain {

namespace {

constexpr char kOtherCategory[] = "其它";

struct QniTexts {
  bool read = false;
  std::string title;
  std::string password;
};

QniTexts ReadQniTexts(const std::string& path, const ControlLibrary& control) {
  char title[256] = {};
  char password[32] = {};
  char description[4096] = {};
  QniTexts texts;
  // On failure the title and password stay empty, so a QNI image reads as unlocked. The
  // description is read but not kept.
  texts.read = control.GetQNIFileInfo(path.c_str(), title, password, description) != 0;
  if (texts.read) {
    // strnlen stops at the buffer's end, so a text without a NUL is cut at its buffer size instead
    // of read past it.
    texts.title.assign(title, strnlen(title, sizeof title));
    texts.password.assign(password, strnlen(password, sizeof password));
  }
  return texts;
}

void SetKind(ImageRecord& record, const std::string& password, bool qni) {
  record.password = password;
  // A QNI image with an empty password gets kind Qni with the normal icons; only a non-empty one
  // locks it.
  if (qni && !password.empty()) {
    record.kind = RecordKind::QniLocked;
    record.smallicon = kSmallIconLocked;
    record.largeicon = kLargeIconLocked;
  } else {
    record.kind = qni ? RecordKind::Qni : RecordKind::Plain;
    record.smallicon = kSmallIconNormal;
    record.largeicon = kLargeIconNormal;
  }
}

// Only the fields the sidecar gives replace the record's; ParseSidecar has already made empty
// values none.
void TakeSidecar(ImageRecord& record, const std::optional<SidecarFields>& sidecar) {
  if (!sidecar) {
    return;
  }
  if (sidecar->name) {
    record.name = *sidecar->name;
  }
  if (sidecar->sort) {
    record.sort = *sidecar->sort;
  }
  if (sidecar->detail) {
    record.detail = *sidecar->detail;
  }
}

std::unique_ptr<ImageRecord> FromFile(const std::string& path, const ImageFileFacts& facts) {
  auto record = std::make_unique<ImageRecord>();
  record->path = path;
  record->name = DefaultName(path);
  record->size = SizeText(facts.size);
  record->date = DateText(facts.modified);
  return record;
}

// A record file's six keys as they are stored.
std::unique_ptr<ImageRecord> FromFields(const RecordFileFields& fields,
                                        const std::string& recordFile) {
  auto record = std::make_unique<ImageRecord>();
  record->name = fields.name;
  record->sort = fields.sort;
  record->detail = fields.detail;
  record->path = fields.path;
  record->date = fields.date;
  record->size = fields.size;
  record->recordFile = recordFile;
  return record;
}

} // namespace

void ApplyImageType(ImageRecord& record, int imageType, const ControlLibrary& control) {
  // Every type other than QNI, kImageTypeNone included, becomes Plain without a password.
  if (imageType != kImageTypeQni) {
    SetKind(record, "", false);
    return;
  }
  QniTexts texts = ReadQniTexts(record.path, control);
  SetKind(record, texts.password, true);
}

std::string QniTitle(const std::string& path, const ControlLibrary& control) {
  return ReadQniTexts(path, control).title;
}

void FitRecordFields(ImageRecord& record) {
  record.name = StoredText(record.name, kNameLimit);
  record.sort = StoredText(record.sort, kSortLimit);
  record.detail = StoredText(record.detail, kDetailLimit);
  record.date = StoredText(record.date, kDateLimit);
  record.size = StoredText(record.size, kSizeLimit);
}

std::unique_ptr<ImageRecord> IndexedRecord(const RecordFileFields& fields,
                                           const std::string& recordFile,
                                           const ControlLibrary& control) {
  auto record = FromFields(fields, recordFile);
  if (record->sort.empty()) {
    record->sort = kOtherCategory;
  }
  int type = control.GetImageType(record->path.c_str());
  ApplyImageType(*record, type, control);
  // An image that cannot be probed becomes Plain through ApplyImageType and is marked as unprobed
  // here.
  record->unprobed = type == kImageTypeNone;
  FitRecordFields(*record);
  return record;
}

std::unique_ptr<ImageRecord> ScannedRecord(const RecordFileFields& fields,
                                           const std::string& recordFile,
                                           const ControlLibrary& control) {
  int type = control.GetImageType(fields.path.c_str());
  // The scan drops kImageTypeNone and any other answer, so a missing image adds no record.
  if (type != kImageTypePlain && type != kImageTypeQni) {
    return nullptr;
  }
  auto record = FromFields(fields, recordFile);
  ApplyImageType(*record, type, control);
  FitRecordFields(*record);
  return record;
}

std::unique_ptr<ImageRecord> AddedRecord(const std::string& path, int imageType,
                                         const ImageFileFacts& facts,
                                         const std::optional<SidecarFields>& sidecar,
                                         const std::string& selectedCategory,
                                         const ControlLibrary& control) {
  auto record = FromFile(path, facts);
  ApplyImageType(*record, imageType, control);
  // Any sidecar, even one without a sort, resets the category first. With category "X" selected,
  // an ".ini" lacking sort gives kOtherCategory, no ".ini" gives "X", and an empty selection gives
  // kOtherCategory.
  record->sort = sidecar || selectedCategory.empty() ? kOtherCategory : selectedCategory;
  TakeSidecar(*record, sidecar);
  FitRecordFields(*record);
  return record;
}

std::unique_ptr<ImageRecord> FoundRecord(const std::string& path, int imageType,
                                         const ImageFileFacts& facts,
                                         const std::optional<SidecarFields>& sidecar,
                                         const ControlLibrary& control) {
  auto record = FromFile(path, facts);
  if (imageType == kImageTypeQni) {
    QniTexts texts = ReadQniTexts(path, control);
    SetKind(*record, texts.password, true);
    // An empty header title keeps the name DefaultName gave.
    if (!texts.title.empty()) {
      record->name = texts.title;
    }
  } else {
    SetKind(*record, "", false);
  }
  record->sort = kOtherCategory;
  TakeSidecar(*record, sidecar);
  FitRecordFields(*record);
  return record;
}

std::string SidecarPath(const std::string& imagePath, const std::string& ext) {
  std::size_t slash = imagePath.find_last_of("\\/:");
  std::size_t dot = imagePath.find_last_of('.');
  // A dot before the last separator belongs to a folder, and ':' counts as a separator:
  // "C:\v1.0\disk" gives "C:\v1.0\disk.lst", while "D:\a.b.iso" gives "D:\a.b.lst".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return imagePath + ext;
  }
  return imagePath.substr(0, dot) + ext;
}

} // namespace qnvmain
