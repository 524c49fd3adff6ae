/*
 * Serves a plain image through its PlainLayout: sectors below the anchor sector read as zeros, and
 * later ones come from the engine's plain reader.
 */
#include "reader/IsoImageSource.h"

#include <cstring>

#include "records/QniFormat.h"

namespace reader {

std::uint32_t IsoImageSource::GetSectorCount() const {
  std::uint64_t length = file_.Length();
  std::uint64_t anchor = static_cast<std::uint64_t>(layout_.anchorOffset);
  // For example, 2048-byte sectors anchored at sector 16, offset 32768, in a 65536-byte file give
  // (65536 - 32768) / 2048 + 16 = 32 sectors.
  std::uint64_t count =
      (length > anchor ? (length - anchor) / layout_.sectorSize : 0) + layout_.anchorSector;
  return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

int IsoImageSource::ReadSector(std::uint32_t sector, void* buffer, bool raw) {
  if (raw && layout_.sectorSize != kRawSectorSize) {
    return 0;
  }
  if (sector < layout_.anchorSector) {
    std::memset(buffer, 0, raw ? kRawSectorSize : kCookedSectorSize);
    return 1;
  }
  return engine::ReadPlainSector(file_, layout_, sector, buffer, raw);
}

} // namespace reader
