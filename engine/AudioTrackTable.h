// Track records that the image engine shares with the Windows 9x driver's CD-audio answers.
//
// FcdTrackArea (360 bytes; stored at offset 152 of an extended "FCD " container and copied into
// every AudioTrackTable):
//   0    u32       sessionStart  sector number subtracted from requests of a multi-session image
//   4    u8        firstTrack
//   5    u8        lastTrack     below firstTrack marks a multi-session image
//   6    u32       leadOut       M << 16 | S << 8 | F, two seconds above the TOC's lead-out
//   10   70 x 5    entries       u32 packed start address, control/ADR byte (nibbles swapped)
//
// FcdTrackRecord (137 bytes; 70 of them in an extended container, 100 in an AudioTrackTable):
//   0    u32       startSector
//   4    u32       endSector     inclusive
//   8    u8        storage       0 cooked stored, 1 or 5 blocked, 3 raw stored, else unreadable
//   9    u32       dataOffset    the track's data (0, 3) or its block index (1, 5)
//   13   124       unused
// In a table built from a QNI image, the 128 bytes from offset 9 hold the track file's name.
//
// AudioTrackTable (14,103 bytes per drive, zeroed when built; Windows 9x driver only):
//   0      20          the drive's audio play state (the driver's own)
//   20     360         FcdTrackArea: firstTrack at 24, lastTrack at 25, leadOut at 26, entries at 30
//   380    7           zero
//   387    100 x 137   FcdTrackRecord, record t - 1 for track t
//   14087  16          the QNI header's 16 bytes from sessionInfo on (QNI images only)
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct FcdTrackEntry {
  std::uint32_t start;
  std::uint8_t controlAdr;
};

struct FcdTrackArea {
  std::uint32_t sessionStart;
  std::uint8_t firstTrack;
  std::uint8_t lastTrack;
  std::uint32_t leadOut;
  FcdTrackEntry entries[70];
};

struct FcdTrackRecord {
  std::uint32_t startSector;
  std::uint32_t endSector;
  std::uint8_t storage;
  std::uint32_t dataOffset;
  std::uint8_t unused[124];
};

struct AudioTrackTable {
  std::uint8_t playState[20];
  FcdTrackArea area;
  std::uint8_t zero[7];
  FcdTrackRecord tracks[100];
  std::uint8_t sessionInfo[16];
};

#pragma pack(pop)

inline constexpr std::size_t kFcdTrackNameOffset = 9;
inline constexpr std::size_t kFcdTrackNameSize = 128;

static_assert(sizeof(FcdTrackEntry) == 5);
static_assert(sizeof(FcdTrackArea) == 360);
static_assert(offsetof(FcdTrackArea, firstTrack) == 4);
static_assert(offsetof(FcdTrackArea, lastTrack) == 5);
static_assert(offsetof(FcdTrackArea, leadOut) == 6);
static_assert(offsetof(FcdTrackArea, entries) == 10);
static_assert(sizeof(FcdTrackRecord) == 137);
static_assert(offsetof(FcdTrackRecord, storage) == 8);
static_assert(offsetof(FcdTrackRecord, dataOffset) == kFcdTrackNameOffset);
static_assert(kFcdTrackNameOffset + kFcdTrackNameSize == sizeof(FcdTrackRecord));
static_assert(sizeof(AudioTrackTable) == 14103);
static_assert(offsetof(AudioTrackTable, area) + offsetof(FcdTrackArea, firstTrack) == 24);
static_assert(offsetof(AudioTrackTable, area) + offsetof(FcdTrackArea, lastTrack) == 25);
static_assert(offsetof(AudioTrackTable, area) + offsetof(FcdTrackArea, leadOut) == 26);
static_assert(offsetof(AudioTrackTable, area) + offsetof(FcdTrackArea, entries) == 30);
static_assert(offsetof(AudioTrackTable, zero) == 380);
static_assert(offsetof(AudioTrackTable, tracks) == 387);
static_assert(offsetof(AudioTrackTable, sessionInfo) == 14087);

// The name field of a track record in a table built from a QNI image.
inline char* QniTrackFileName(FcdTrackRecord& record) {
  return reinterpret_cast<char*>(&record) + kFcdTrackNameOffset;
}
inline const char* QniTrackFileName(const FcdTrackRecord& record) {
  return reinterpret_cast<const char*>(&record) + kFcdTrackNameOffset;
}
