// Reader of plain sector images: ISO 9660 images of 2048-byte sectors and raw images of
// 2352-byte sectors (BIN, Video CD), with or without a header of any length in front.
//
// A plain image is described by three numbers: its sector size, the byte offset of one sector
// (the anchor) and that sector's number. Sector n lies at anchorOffset + (n - anchorSector) x
// sectorSize. The drivers get them from the insert request; the reader library finds them by
// looking for the primary volume descriptor.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/EngineHost.h"

namespace engine {

struct PlainLayout {
  std::uint32_t sectorSize = 0;  // 2048 or 2352; anything else reads nothing
  std::int64_t anchorOffset = 0; // for raw images the start of the raw sector (its sync)
  std::uint32_t anchorSector = 0;
};

// One sector, cooked (2048 bytes) or raw (2352, only from a raw image). 1 on success, 0 when the
// layout is not a plain image's, the sector lies before the start of the file, or the file does
// not hold the whole sector.
[[nodiscard]] int ReadPlainSector(ImageFile& file, const PlainLayout& layout, std::uint32_t sector,
                                  void* buffer, bool raw);

// count whole cooked sectors from first into consecutive 2048-byte slots, as count calls of
// ReadPlainSector would; an image of 2048-byte sectors is read in one call. True when all were read.
[[nodiscard]] bool ReadPlainSectors(ImageFile& file, const PlainLayout& layout, std::uint32_t first,
                                    std::uint32_t count, void* buffer);

// Finds the primary volume descriptor (sector 16): first at the places where an image that
// begins with sector 0 has it (32768 for 2048-byte sectors, 37656 and 37648 for raw mode 2 and
// mode 1), so that a "CD001" in the system area does not mislead the search; then the first
// "CD001" in the first 128 KB, searched in eight 16 KB chunks. The descriptor must be of type 1
// and the next sector must hold a descriptor too, 2048 or 2352 bytes further on, which fixes the
// sector size. The layout's anchor is sector 16.
std::optional<PlainLayout> FindPrimaryVolume(ImageFile& file);

} // namespace engine
