// The stored records of "FCD " containers, which the drivers read (the reader library does not).
// The control library tells the two variants apart by the first u32 (0 or 1: basic) once it found
// "FCD " at offset 140. Both keep their data plainly or as blocks behind a self-describing index.
//
// FcdBasicHeader (the first 12 bytes of a basic container):
//   0   u32  mode        0 sectors stored plainly from 512, 1 blocked (index at 512), else none
//   4   u32  blockBytes  decoded size of a block
//   8   u32  unused
//
// FcdExtHeader (the first 12 bytes of an extended container):
//   0   u16  subtype     0 to 6: how the sectors are stored (FcdExtReader.h)
//   2   u16  trackMode   112 or 113: a bad-sector bitmap follows at 512; subtype 5: sector size
//   4   u32  blockBytes  decoded size of a block of subtypes 1, 3 and 6
//   8   u32  dataSize    bytes of data: sector n with n x 2048 >= dataSize does not exist
// then 140 "FCD ", 152 the 360-byte FcdTrackArea (AudioTrackTable.h), and at 512 either the
// bitmap (u32 bitmapLength, then its bytes) or what the subtype stores.
//
// Block (at the offset its index entry gives): a u16 header, then the block's bytes. Bit 15 set:
// compressed, the low 15 bits its compressed length; clear: stored, header + 1 bytes follow.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct FcdBasicHeader {
  std::uint32_t mode;
  std::uint32_t blockBytes;
  std::uint32_t unused;
};

struct FcdExtHeader {
  std::uint16_t subtype;
  std::uint16_t trackMode;
  std::uint32_t blockBytes;
  std::uint32_t dataSize;
};

#pragma pack(pop)

static_assert(sizeof(FcdBasicHeader) == 12);
static_assert(offsetof(FcdBasicHeader, blockBytes) == 4);
static_assert(sizeof(FcdExtHeader) == 12);
static_assert(offsetof(FcdExtHeader, trackMode) == 2);
static_assert(offsetof(FcdExtHeader, blockBytes) == 4);
static_assert(offsetof(FcdExtHeader, dataSize) == 8);

inline constexpr std::uint64_t kFcdTrackAreaOffset = 152;
inline constexpr std::uint64_t kFcdDataOffset = 512;
// Subtypes 2 and 3 keep 804 further bytes before their data, which nothing reads.
inline constexpr std::uint64_t kFcdLateDataOffset = 1316;

inline constexpr std::uint16_t kFcdBlockCompressed = 0x8000;
inline constexpr std::uint16_t kFcdBlockLengthMask = 0x7FFF;

// A container's block size: whole sectors, at most one decoded block.
constexpr bool FcdBlockBytesValid(std::uint32_t blockBytes) {
  return blockBytes >= 2048 && blockBytes <= 32768 && blockBytes % 2048 == 0;
}
