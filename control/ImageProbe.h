// Telling image kinds apart by their contents, for the insert request and the image-type query,
// and reading the image files through the Win32 file calls, so that every path a program can
// open (drive letters, shares, host paths) probes the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "records/DriveProtocol.h"
#include "records/QniFormat.h"
#include "engine/EngineHost.h"
#include "windows.h"

namespace control {

// An image file opened read-only with CreateFileA; reads go through SetFilePointer and ReadFile.
class Win32ImageFile final : public engine::ImageFile {
public:
  // nullptr when the file does not open.
  static std::unique_ptr<Win32ImageFile> Open(const char* path);
  ~Win32ImageFile() override;
  Win32ImageFile(const Win32ImageFile&) = delete;
  Win32ImageFile& operator=(const Win32ImageFile&) = delete;

  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override;
  std::uint64_t Length() override;

private:
  explicit Win32ImageFile(HANDLE handle) : handle_(handle) {}
  HANDLE handle_;
};

// The first probe that matches decides: the QNI magic in a whole header, "FCD " at offset 140,
// the FarStone magic, then a plain ISO or BIN image by its primary volume descriptor. Fills the
// record's plainImage, typeOrOffset, anchorSector and sectorSize; false when nothing matches (a
// file that does not open matches nothing).
[[nodiscard]] bool ProbeImageFile(const char* path, MountRecord& record);

// The whole 5304-byte header of a QNI image; nothing for a file that does not open, is shorter
// than a header or lacks the magic.
[[nodiscard]] std::optional<QniHeader> ReadQniHeader(const char* path);

} // namespace control
