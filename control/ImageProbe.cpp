/*
 * Identifies an image file by its contents and fills a MountRecord for it. ProbeImageFile opens
 * the file through Win32ImageFile, then tries the QNI, FCD, FarStone and plain-volume probes in
 * that order, and the first match wins. Each probe reads through engine::ReadExact and writes
 * nothing to the record until it has matched, so a later probe sees the record as the caller
 * passed it. ReadQniHeader repeats only the QNI test and returns the header it read.
 */
#include "control/ImageProbe.h"

#include <algorithm>
#include <cstring>

#include "engine/FarStoneReader.h"
#include "engine/PlainReader.h"

namespace control {

namespace {

constexpr std::uint64_t kFcdMagicOffset = 140;
constexpr char kFcdMagic[4] = {'F', 'C', 'D', ' '};
constexpr std::uint32_t kPlainAnchorSector = 16;

bool ProbeQniImage(engine::ImageFile& file, MountRecord& record) {
  QniHeader header;
  if (!engine::ReadExact(file, 0, &header, sizeof header) || !qni::HasMagic(header)) {
    return false;
  }
  record.plainImage = 0;
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  return true;
}

bool ProbeFcdImage(engine::ImageFile& file, MountRecord& record) {
  char magic[4];
  std::uint32_t subtype = 0;
  // The subtype is the file's first 32-bit word, read in host byte order. A subtype of 0 or 1
  // gives CONTAINER_FCD_BASIC, and any larger value, such as 2, gives CONTAINER_FCD_EXT.
  if (!engine::ReadExact(file, kFcdMagicOffset, magic, sizeof magic) ||
      std::memcmp(magic, kFcdMagic, sizeof magic) != 0 ||
      !engine::ReadExact(file, 0, &subtype, sizeof subtype)) {
    return false;
  }
  record.plainImage = 0;
  record.typeOrOffset = static_cast<std::int32_t>(subtype <= 1 ? ContainerType::CONTAINER_FCD_BASIC
                                                               : ContainerType::CONTAINER_FCD_EXT);
  return true;
}

bool ProbeFarStoneImage(engine::ImageFile& file, MountRecord& record) {
  char magic[sizeof engine::kFarStoneMagic];
  if (!engine::ReadExact(file, 0, magic, sizeof magic) ||
      std::memcmp(magic, engine::kFarStoneMagic, sizeof magic) != 0) {
    return false;
  }
  record.plainImage = 0;
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_FARSTONE);
  return true;
}

bool ProbePlainImage(engine::ImageFile& file, MountRecord& record) {
  std::optional<engine::PlainLayout> layout = engine::FindPrimaryVolume(file);
  if (!layout) {
    return false;
  }
  record.plainImage = 1;
  record.sectorSize = static_cast<std::int32_t>(layout->sectorSize);
  // An image that starts with sector 0 is described by sector 0 at offset 0; the drivers read the
  // same sectors from either anchor.
  if (layout->anchorSector == kPlainAnchorSector &&
      layout->anchorOffset == std::int64_t{kPlainAnchorSector} * layout->sectorSize) {
    // For example, with 2048-byte sectors the anchor is sector 16 at offset 32768, so the record
    // stores offset 0 and anchor 0.
    record.typeOrOffset = 0;
    record.anchorSector = 0;
  } else {
    // The search covers the first 128 KB, so the offset fits the record's field.
    record.typeOrOffset = static_cast<std::int32_t>(layout->anchorOffset);
    record.anchorSector = layout->anchorSector;
  }
  return true;
}

} // namespace

std::unique_ptr<Win32ImageFile> Win32ImageFile::Open(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return std::unique_ptr<Win32ImageFile>(new Win32ImageFile(handle));
}

Win32ImageFile::~Win32ImageFile() {
  CloseHandle(handle_);
}

std::size_t Win32ImageFile::Read(std::uint64_t offset, void* buffer, std::size_t size) {
  // SetFilePointer takes the position as signed halves, so an offset above the largest signed
  // 64-bit value reads nothing.
  if (offset > 0x7FFFFFFFFFFFFFFFull) {
    return 0;
  }
  LONG high = static_cast<LONG>(offset >> 32);
  // INVALID_SET_FILE_POINTER can also be a genuine low half. The error is cleared first, so only a
  // newly set error counts as a failure.
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // Each ReadFile asks for at most 1 GiB, so the request fits a DWORD. A failed read or end of
    // file ends the loop, and the caller gets the shorter count.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_, out + done, want, &got, nullptr) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

std::uint64_t Win32ImageFile::Length() {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(handle_, &high);
  // An unreadable size is reported as length 0.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    return 0;
  }
  return (std::uint64_t{high} << 32) | low;
}

bool ProbeImageFile(const char* path, MountRecord& record) {
  std::unique_ptr<Win32ImageFile> file = Win32ImageFile::Open(path);
  if (!file) {
    return false;
  }
  // The short-circuit stops at the first probe that matches. The file closes when the unique_ptr
  // leaves scope on return.
  return ProbeQniImage(*file, record) || ProbeFcdImage(*file, record) ||
         ProbeFarStoneImage(*file, record) || ProbePlainImage(*file, record);
}

std::optional<QniHeader> ReadQniHeader(const char* path) {
  std::unique_ptr<Win32ImageFile> file = Win32ImageFile::Open(path);
  QniHeader header;
  if (!file || !engine::ReadExact(*file, 0, &header, sizeof header) || !qni::HasMagic(header)) {
    return std::nullopt;
  }
  return header;
}

} // namespace control
