// The byte records of an ISO 9660 image with a Joliet tree as the editor writes and reads them:
// volume descriptors, path-table and directory records, and their dates. Pure: no platform
// calls, no state.
//
// Directory record (offsets in bytes):
//   0 record length   1 extended attribute length   2 extent (both halves)
//   10 data length (both halves)   18 date (7 bytes)   25 flags   26 unit size, gap
//   28 volume sequence number (both halves)   32 identifier length n   33 identifier
// Path-table record: 0 n, 1 extended attribute length, 2 extent, 6 parent number, 8 identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "windows.h"

namespace iso {

constexpr std::uint32_t kSectorSize = 2048;
constexpr std::size_t kRootRecordSize = 34;
constexpr std::uint8_t kFlagFolder = 0x02;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

using RecordDate = std::array<std::uint8_t, 7>;
using VolumeDate = std::array<std::uint8_t, 17>;
using RootRecord = std::array<std::uint8_t, kRootRecordSize>;

void PutLe16(std::uint8_t* p, std::uint16_t v);
void PutBe16(std::uint8_t* p, std::uint16_t v);
void PutLe32(std::uint8_t* p, std::uint32_t v);
void PutBe32(std::uint8_t* p, std::uint32_t v);
void PutBoth16(std::uint8_t* p, std::uint16_t v); // 4 bytes: little-endian, then big-endian
void PutBoth32(std::uint8_t* p, std::uint32_t v); // 8 bytes
std::uint32_t GetLe32(const std::uint8_t* p);

// gmtOffset counts 15-minute units east of GMT, as the record stores it.
RecordDate EncodeRecordDate(const SYSTEMTIME& date, std::int8_t gmtOffset);
// 14 digits, two zero bytes of hundredths, the offset.
VolumeDate EncodeVolumeDate(const SYSTEMTIME& date, std::int8_t gmtOffset);
// Year, month, day, hour, minute and second of a record date; the offset is not applied.
SYSTEMTIME DecodeRecordDate(const std::uint8_t* date);

// 33 + n, plus 1 when that is odd.
constexpr std::size_t DirRecordLength(std::size_t identifierLength) {
  return 33 + identifierLength + ((33 + identifierLength) & 1);
}
constexpr std::size_t PathRecordLength(std::size_t identifierLength) {
  return 8 + identifierLength + (identifierLength & 1);
}

// Writes one directory record at out (DirRecordLength bytes) and returns its length.
std::size_t EncodeDirRecord(std::uint8_t* out, std::uint32_t extent, std::uint32_t length,
                            const RecordDate& date, std::uint8_t flags,
                            std::span<const std::uint8_t> identifier);
// A record for "." (identifier 0x00) or ".." (0x01).
RootRecord EncodeDotRecord(std::uint32_t extent, std::uint32_t length, const RecordDate& date,
                           std::uint8_t identifier);
// Writes one path-table record (type L or, bigEndian, type M) and returns its length.
std::size_t EncodePathRecord(std::uint8_t* out, std::span<const std::uint8_t> identifier,
                             std::uint32_t extent, std::uint16_t parent, bool bigEndian);

struct VolumeLayout {
  std::uint32_t totalSectors = 0;
  std::uint32_t pathTableSize = 0;
  std::uint32_t pathTableL = 0;
  std::uint32_t pathTableM = 0;
};

// The primary descriptor. volumeId: GBK bytes of at most 32.
void EncodePrimaryDescriptor(std::span<std::uint8_t, kSectorSize> out, std::string_view volumeId,
                             const VolumeLayout& layout, const RootRecord& root,
                             const VolumeDate& date);
// The Joliet descriptor, made from the primary one in out. volumeId: UTF-16 of at most 16 units.
void EncodeJolietDescriptor(std::span<std::uint8_t, kSectorSize> out, std::u16string_view volumeId,
                            const VolumeLayout& layout, const RootRecord& root);
void EncodeTerminator(std::span<std::uint8_t, kSectorSize> out);

// True for a supplementary descriptor with one of the three Joliet escapes at 88-90.
bool IsJolietDescriptor(std::span<const std::uint8_t, kSectorSize> descriptor);

struct DirRecord {
  std::size_t length = 0;
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
  SYSTEMTIME date{};
  std::span<const std::uint8_t> identifier;
};

enum class RecordStatus {
  Record,    // *out holds the record
  SectorEnd, // a zero length byte: the rest of the sector is padding
  Bad,       // malformed: the rest of the sector is skipped
};

// Decodes the record at the start of rest, which ends where the record's sector or directory
// ends, whichever is first. Everything of the record is checked against rest.
RecordStatus DecodeDirRecord(std::span<const std::uint8_t> rest, DirRecord* out);

} // namespace iso
