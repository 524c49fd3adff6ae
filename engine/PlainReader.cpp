/*
 * Reads sectors of plain images and finds their layout. A layout anchors one sector number at one
 * byte offset, and every other sector's position is derived from that anchor. Raw images serve
 * cooked reads by reading the whole 2352-byte sector and extracting its user data.
 * FindPrimaryVolume builds the layout by locating the type-1 volume descriptor "CD001" and using
 * the distance to the next descriptor to decide the sector size.
 */
#include "engine/PlainReader.h"

#include <cstring>
#include <string_view>

#include "records/QniFormat.h"
#include "engine/RawSector.h"

namespace engine {
namespace {

constexpr std::string_view kStandardId = "CD001";
constexpr std::uint32_t kDescriptorSector = 16;
constexpr std::size_t kSearchChunk = 16384;
constexpr int kSearchChunks = 8;

// A negative offset fails without reading, as does a short read.
bool StandardIdAt(ImageFile& file, std::int64_t offset) {
  char id[5];
  return offset >= 0 && ReadExact(file, static_cast<std::uint64_t>(offset), id, sizeof id) &&
         std::string_view(id, sizeof id) == kStandardId;
}

// A primary volume descriptor at d: type byte 1, then "CD001".
bool PrimaryDescriptorAt(ImageFile& file, std::int64_t d) {
  std::uint8_t type = 0;
  return d >= 0 && ReadExact(file, static_cast<std::uint64_t>(d), &type, 1) && type == 1 &&
         StandardIdAt(file, d + 1);
}

} // namespace

int ReadPlainSector(ImageFile& file, const PlainLayout& layout, std::uint32_t sector, void* buffer,
                    bool raw) {
  if (layout.sectorSize != kCookedSectorSize && layout.sectorSize != kRawSectorSize) {
    return 0;
  }
  if (raw && layout.sectorSize != kRawSectorSize) {
    return 0;
  }
  // Signed arithmetic lets sectors before the anchor yield a negative position, which is refused.
  // Example: a raw layout anchored at sector 16, offset 37632, puts sector 17 at 37632 + 2352 =
  // 39984.
  std::int64_t position =
      layout.anchorOffset +
      (std::int64_t{sector} - std::int64_t{layout.anchorSector}) * std::int64_t{layout.sectorSize};
  if (position < 0) {
    return 0;
  }
  auto at = static_cast<std::uint64_t>(position);
  // A raw request, or a cooked request on a 2048-byte image, is a straight copy; only cooked reads
  // from raw images need the work buffer.
  if (raw || layout.sectorSize == kCookedSectorSize) {
    return ReadExact(file, at, buffer, layout.sectorSize) ? 1 : 0;
  }
  std::uint8_t work[kRawSectorSize];
  if (!ReadExact(file, at, work, sizeof work)) {
    return 0;
  }
  CopyUserData(work, buffer);
  return 1;
}

bool ReadPlainSectors(ImageFile& file, const PlainLayout& layout, std::uint32_t first,
                      std::uint32_t count, void* buffer) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // A 2048-byte image needs only one read. If that read fails, the per-sector loop runs and fails
  // at the first sector it cannot read.
  if (layout.sectorSize == kCookedSectorSize && count > 0) {
    std::int64_t position =
        layout.anchorOffset +
        (std::int64_t{first} - std::int64_t{layout.anchorSector}) * std::int64_t{kCookedSectorSize};
    if (position >= 0 && ReadExact(file, static_cast<std::uint64_t>(position), out,
                                   std::size_t{count} * kCookedSectorSize)) {
      return true;
    }
  }
  // The 64-bit i keeps first + i from wrapping, so a run past sector UINT32_MAX fails.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (first + i > UINT32_MAX ||
        ReadPlainSector(file, layout, static_cast<std::uint32_t>(first + i),
                        out + i * kCookedSectorSize, false) <= 0) {
      return false;
    }
  }
  return true;
}

std::optional<PlainLayout> FindPrimaryVolume(ImageFile& file) {
  struct FixedPlace {
    std::int64_t descriptor;
    std::uint32_t sectorSize;
  } const kFixedPlaces[] = {
      {kDescriptorSector * kCookedSectorSize, kCookedSectorSize},
      {kDescriptorSector * kRawSectorSize + 24, kRawSectorSize}, // mode 2 form 1
      {kDescriptorSector * kRawSectorSize + 16, kRawSectorSize}, // mode 1
  };
  for (const FixedPlace& place : kFixedPlaces) {
    // Both descriptors must be present; a lone "CD001" at a fixed place is not enough.
    if (PrimaryDescriptorAt(file, place.descriptor) &&
        StandardIdAt(file, place.descriptor + place.sectorSize + 1)) {
      // The anchor is the start of raw sector 16, not the descriptor's 16 or 24 bytes further in.
      return PlainLayout{place.sectorSize, std::int64_t{kDescriptorSector} * place.sectorSize,
                         kDescriptorSector};
    }
  }

  // The search looks only at the bytes each read delivered, and only at an id that lies wholly
  // inside its chunk.
  std::uint8_t chunk[kSearchChunk];
  std::int64_t match = -1;
  for (int i = 0; i < kSearchChunks && match < 0; ++i) {
    std::uint64_t base = std::uint64_t{kSearchChunk} * i;
    std::size_t got = file.Read(base, chunk, sizeof chunk);
    // A reported count larger than the chunk counts as nothing read.
    std::string_view bytes(reinterpret_cast<const char*>(chunk), got > sizeof chunk ? 0 : got);
    std::size_t at = bytes.find(kStandardId);
    if (at != std::string_view::npos) {
      match = static_cast<std::int64_t>(base + at);
    }
  }
  // The type byte lies before the id: an id at the very start of the file is no descriptor.
  std::int64_t d = match - 1;
  // Only the first match is tried; when it is no type-1 descriptor, the search gives nothing.
  if (match < 1 || !PrimaryDescriptorAt(file, d)) {
    return std::nullopt;
  }
  if (StandardIdAt(file, d + kCookedSectorSize + 1)) {
    return PlainLayout{kCookedSectorSize, d, kDescriptorSector};
  }
  if (StandardIdAt(file, d + kRawSectorSize + 1)) {
    std::uint8_t mode = 0;
    if (d < 1 || !ReadExact(file, static_cast<std::uint64_t>(d - 1), &mode, 1)) {
      return std::nullopt;
    }
    // The byte before the descriptor decides the prefix: 1 means 16 bytes, anything else 24.
    // Example: a descriptor at 39999 with byte 39998 equal to 1 gives anchor 39983.
    std::int64_t anchor = d - (mode == 1 ? 16 : 24);
    if (anchor < 0) {
      return std::nullopt;
    }
    return PlainLayout{kRawSectorSize, anchor, kDescriptorSector};
  }
  return std::nullopt;
}

} // namespace engine
