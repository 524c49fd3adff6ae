// The QNI image file: the system's own disc-image format, the one definition that its writer (the
// control library) and its readers (the image engine in the reader library and in both drivers)
// share.
//
// File layout: QniHeader at 0; the block index at headerSize (compressed images only); the
// sector data (blocks, or plain sectors from headerSize when stored); then, appended by the
// writer in this order, the bad-sector bitmap (type 2) and the AudioTrackRecord list (types 2, 3).
// Readers go only by the offsets in the header.
//
// QniHeader (5304 bytes, little-endian; every byte no field sets is 0):
//   0     4     magic                  "IQND", the one test of whether a file is a QNI image
//   4     u32   version                1
//   8     u32   headerSize             5304: where the index (or the first plain sector) starts
//   12    64    idText                 the maker's identification text, never checked
//   76    256   title                  GBK, NUL-padded, at most 255 bytes
//   332   4096  description            GBK, at most 4095 bytes
//   4428  32    password               GBK, plain text, at most 31 bytes; empty = none
//   4460  804   toc                    CdToc with M/S/F addresses
//   5264  12    sessionInfo            CdSessionInfo as the drive gave it (LBA address)
//   5276  u32   reserved               0
//   5280  u32   imageType              QniImageType
//   5284  u32   trackRecordCount       0 = no records
//   5288  u32   trackRecordOffset      0 = none
//   5292  u32   badSectorBits          sectors covered by the bitmap; 0 = no bitmap
//   5296  u32   badSectorBitmapOffset  0 = none
//   5300  u32   compression            QniCompression; non-zero only for types 1 and 2
//
// Block index (compression 1 or 2): u32 blockCount = sectorCount / 24 + 1, then blockCount u32
// absolute file offsets, each of a block's length word W. Block k holds sectors 24k up to
// min(24k + 23, sectorCount - 1); a count that is a multiple of 24 ends with an empty block.
// W with bit 31 set: W & 0x7FFFFFFF stored bytes follow (the bare 0x80000000 for the empty
// block); bit 31 clear: W compressed bytes follow, which decode to the block's sectors. The writer
// keeps the compressed form only when it is shorter than the sectors.
//
// Plain sectors (compression 0): sector n lies at headerSize + n x sectorSize.
//
// Bad-sector bitmap (type 2): badSectorBits / 8 + 1 bytes; sector n is bit (n mod 8) of byte
// n / 8, least significant bit first; 1 = unreadable when the image was made.
//
// AudioTrackRecord (140 bytes, trackRecordCount of them back to back):
//   0     u32   trackNumber            1-based
//   4     u32   startAddress           the track's LBA + 150
//   8     u32   endAddress             the next TOC entry's LBA - 150; covers start <= f < end
//   12    128   fileName               GBK, NUL-terminated, at most 127 bytes: the track file
//                                      ("<image name><n>.WAV" or ".MP3") in the image's folder
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/CdToc.h"

inline constexpr char kQniMagic[4] = {'I', 'Q', 'N', 'D'};
inline constexpr std::uint32_t kQniVersion = 1;
inline constexpr std::uint32_t kQniHeaderSize = 5304;
inline constexpr char kQniMakerIdText[] = "QNVDRIVE Disc Image Maker 1.0";

inline constexpr std::uint32_t kQniSectorsPerBlock = 24;
inline constexpr std::uint32_t kQniBlockStoredFlag = 0x80000000u;
inline constexpr std::uint32_t kQniBlockLengthMask = 0x7FFFFFFFu;

inline constexpr std::uint32_t kCookedSectorSize = 2048;
inline constexpr std::uint32_t kRawSectorSize = 2352;

// Limits of the header's text fields and of a track record's file name, in GBK bytes.
inline constexpr std::size_t kQniTitleMaxBytes = 255;
inline constexpr std::size_t kQniDescriptionMaxBytes = 4095;
inline constexpr std::size_t kQniPasswordMaxBytes = 31;
inline constexpr std::size_t kQniTrackFileNameMaxBytes = 127;

enum QniImageType : std::uint32_t {
  kQniDataCd = 1,  // 2048-byte user data of every sector
  kQniMixedCd = 2, // every sector raw, bad-sector bitmap, audio-track records
  kQniAudioCd = 3, // no sectors, audio-track records only
  kQniVideoCd = 4, // every sector raw, never compressed
};

enum QniCompression : std::uint32_t {
  kQniStored = 0,
  kQniLzo1x = 1,
  kQniZlib = 2,
};

#pragma pack(push, 1)

struct QniHeader {
  char magic[4];
  std::uint32_t version;
  std::uint32_t headerSize;
  char idText[64];
  char title[256];
  char description[4096];
  char password[32];
  CdToc toc;
  CdSessionInfo sessionInfo;
  std::uint32_t reserved;
  std::uint32_t imageType;
  std::uint32_t trackRecordCount;
  std::uint32_t trackRecordOffset;
  std::uint32_t badSectorBits;
  std::uint32_t badSectorBitmapOffset;
  std::uint32_t compression;
};

struct AudioTrackRecord {
  std::uint32_t trackNumber;
  std::uint32_t startAddress;
  std::uint32_t endAddress;
  char fileName[128];
};

#pragma pack(pop)

static_assert(sizeof(QniHeader) == kQniHeaderSize);
static_assert(offsetof(QniHeader, magic) == 0);
static_assert(offsetof(QniHeader, version) == 4);
static_assert(offsetof(QniHeader, headerSize) == 8);
static_assert(offsetof(QniHeader, idText) == 12);
static_assert(offsetof(QniHeader, title) == 76);
static_assert(offsetof(QniHeader, description) == 332);
static_assert(offsetof(QniHeader, password) == 4428);
static_assert(offsetof(QniHeader, toc) == 4460);
static_assert(offsetof(QniHeader, sessionInfo) == 5264);
static_assert(offsetof(QniHeader, reserved) == 5276);
static_assert(offsetof(QniHeader, imageType) == 5280);
static_assert(offsetof(QniHeader, trackRecordCount) == 5284);
static_assert(offsetof(QniHeader, trackRecordOffset) == 5288);
static_assert(offsetof(QniHeader, badSectorBits) == 5292);
static_assert(offsetof(QniHeader, badSectorBitmapOffset) == 5296);
static_assert(offsetof(QniHeader, compression) == 5300);
static_assert(sizeof(kQniMakerIdText) <= sizeof(QniHeader::idText));

static_assert(sizeof(AudioTrackRecord) == 140);
static_assert(offsetof(AudioTrackRecord, startAddress) == 4);
static_assert(offsetof(AudioTrackRecord, endAddress) == 8);
static_assert(offsetof(AudioTrackRecord, fileName) == 12);
static_assert(sizeof(AudioTrackRecord::fileName) == kQniTrackFileNameMaxBytes + 1);

namespace qni {

constexpr bool HasMagic(const QniHeader& h) {
  return h.magic[0] == kQniMagic[0] && h.magic[1] == kQniMagic[1] && h.magic[2] == kQniMagic[2] &&
         h.magic[3] == kQniMagic[3];
}

// Sector size of an image type; 0 for a type the format does not define.
constexpr std::uint32_t SectorSizeOf(std::uint32_t imageType) {
  switch (imageType) {
  case kQniDataCd:
    return kCookedSectorSize;
  case kQniMixedCd:
  case kQniAudioCd:
  case kQniVideoCd:
    return kRawSectorSize;
  default:
    return 0;
  }
}

// blockCount of the index: one more than the full blocks, so that a count that is a multiple of
// 24 ends with an empty block.
constexpr std::uint32_t BlockCount(std::uint32_t sectorCount) {
  return sectorCount / kQniSectorsPerBlock + 1;
}

constexpr bool BlockIsStored(std::uint32_t lengthWord) {
  return (lengthWord & kQniBlockStoredFlag) != 0;
}
constexpr std::uint32_t BlockLength(std::uint32_t lengthWord) {
  return lengthWord & kQniBlockLengthMask;
}

// Sectors held by block b of an image of sectorCount sectors.
constexpr std::uint32_t SectorsInBlock(std::uint32_t sectorCount, std::uint32_t block) {
  std::uint64_t first = std::uint64_t{block} * kQniSectorsPerBlock;
  if (first >= sectorCount) {
    return 0;
  }
  std::uint64_t left = sectorCount - first;
  return static_cast<std::uint32_t>(left < kQniSectorsPerBlock ? left : kQniSectorsPerBlock);
}

// Bytes of the bad-sector bitmap for badSectorBits sectors (64-bit: bits is outside input).
constexpr std::uint64_t BitmapBytes(std::uint32_t badSectorBits) {
  return std::uint64_t{badSectorBits} / 8 + 1;
}

// Whether an image with this bitmap must refuse sector n: a marked sector, one the bitmap does not
// cover, or one whose byte lies past the bitmap's bytes.
constexpr bool SectorIsBad(std::span<const std::uint8_t> bitmap, std::uint32_t badSectorBits,
                           std::uint32_t n) {
  if (n >= badSectorBits || n / 8 >= bitmap.size()) {
    return true;
  }
  return ((bitmap[n / 8] >> (n % 8)) & 1) != 0;
}

constexpr void MarkBadSector(std::span<std::uint8_t> bitmap, std::uint32_t n) {
  if (n / 8 < bitmap.size()) {
    bitmap[n / 8] = static_cast<std::uint8_t>(bitmap[n / 8] | (1u << (n % 8)));
  }
}

} // namespace qni
