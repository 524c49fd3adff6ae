/*
 * Packs and unpacks the fixed-layout byte records of ISO 9660 volumes with a Joliet tree: integers
 * in little-, big- and both-endian form, record and volume dates, directory and path-table
 * records, and the volume descriptor sectors. The writer builds the primary descriptor first, and
 * the Joliet descriptor is then patched onto that same buffer. PutLayout keeps both descriptors'
 * layout fields identical. DecodeDirRecord checks every length against the span it is given before
 * reading.
 */
#include "isoeditor/IsoRecords.h"

#include <algorithm>
#include <cstring>

namespace iso {

void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutBe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[3 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Both-endian field: 0x1234 becomes the bytes 34 12 12 34.
void PutBoth16(std::uint8_t* p, std::uint16_t v) {
  PutLe16(p, v);
  PutBe16(p + 2, v);
}

void PutBoth32(std::uint8_t* p, std::uint32_t v) {
  PutLe32(p, v);
  PutBe32(p + 4, v);
}

// Reads only the little-endian half of a both-endian field; the big-endian half is never compared.
std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

RecordDate EncodeRecordDate(const SYSTEMTIME& date, std::int8_t gmtOffset) {
  // The record holds years since 1900 in one byte: 2024 gives 124, and years before 1900 or after
  // 2155 are clamped to 0 or 255.
  int year = std::clamp(static_cast<int>(date.wYear) - 1900, 0, 255);
  return {static_cast<std::uint8_t>(year),         static_cast<std::uint8_t>(date.wMonth),
          static_cast<std::uint8_t>(date.wDay),    static_cast<std::uint8_t>(date.wHour),
          static_cast<std::uint8_t>(date.wMinute), static_cast<std::uint8_t>(date.wSecond),
          static_cast<std::uint8_t>(gmtOffset)};
}

VolumeDate EncodeVolumeDate(const SYSTEMTIME& date, std::int8_t gmtOffset) {
  VolumeDate out{};
  // Writes count decimal digits right to left, with leading zeros: value 7, count 2 gives "07";
  // higher digits that do not fit are dropped.
  auto digits = [&out](std::size_t at, unsigned value, std::size_t count) {
    for (std::size_t i = count; i-- > 0; value /= 10) {
      out[at + i] = static_cast<std::uint8_t>('0' + value % 10);
    }
  };
  digits(0, std::min<unsigned>(date.wYear, 9999), 4);
  // The two-digit fields are taken modulo 100 so they never spill into the next field. Bytes 14
  // and 15 (hundredths) stay zero.
  digits(4, date.wMonth % 100, 2);
  digits(6, date.wDay % 100, 2);
  digits(8, date.wHour % 100, 2);
  digits(10, date.wMinute % 100, 2);
  digits(12, date.wSecond % 100, 2);
  out[16] = static_cast<std::uint8_t>(gmtOffset);
  return out;
}

SYSTEMTIME DecodeRecordDate(const std::uint8_t* date) {
  SYSTEMTIME s{};
  // Byte 6, the offset, is not read, and the day of week and milliseconds stay zero.
  s.wYear = static_cast<WORD>(1900 + date[0]);
  s.wMonth = date[1];
  s.wDay = date[2];
  s.wHour = date[3];
  s.wMinute = date[4];
  s.wSecond = date[5];
  return s;
}

std::size_t EncodeDirRecord(std::uint8_t* out, std::uint32_t extent, std::uint32_t length,
                            const RecordDate& date, std::uint8_t flags,
                            std::span<const std::uint8_t> identifier) {
  // An identifier of 5 bytes gives 33 + 5 = 38. One of 4 gives 37, padded to 38, so records stay
  // on even offsets.
  std::size_t size = DirRecordLength(identifier.size());
  // Zeroing leaves the extended attribute length (byte 1) and the unit size and gap (26, 27) at 0.
  std::memset(out, 0, size);
  out[0] = static_cast<std::uint8_t>(size);
  PutBoth32(out + 2, extent);
  PutBoth32(out + 10, length);
  std::memcpy(out + 18, date.data(), date.size());
  out[25] = flags;
  PutBoth16(out + 28, 1);
  out[32] = static_cast<std::uint8_t>(identifier.size());
  if (!identifier.empty()) {
    std::memcpy(out + 33, identifier.data(), identifier.size());
  }
  return size;
}

RootRecord EncodeDotRecord(std::uint32_t extent, std::uint32_t length, const RecordDate& date,
                           std::uint8_t identifier) {
  RootRecord out{};
  const std::uint8_t id[1] = {identifier};
  // A one-byte identifier gives a 34-byte record, exactly kRootRecordSize, so it fits RootRecord.
  EncodeDirRecord(out.data(), extent, length, date, kFlagFolder, id);
  return out;
}

std::size_t EncodePathRecord(std::uint8_t* out, std::span<const std::uint8_t> identifier,
                             std::uint32_t extent, std::uint16_t parent, bool bigEndian) {
  // An identifier of 3 bytes gives 8 + 3 + 1 = 12; the pad byte stays zero.
  std::size_t size = PathRecordLength(identifier.size());
  std::memset(out, 0, size);
  out[0] = static_cast<std::uint8_t>(identifier.size());
  if (bigEndian) {
    PutBe32(out + 2, extent);
    PutBe16(out + 6, parent);
  } else {
    PutLe32(out + 2, extent);
    PutLe16(out + 6, parent);
  }
  if (!identifier.empty()) {
    std::memcpy(out + 8, identifier.data(), identifier.size());
  }
  return size;
}

namespace {

void PutText(std::uint8_t* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
}

// Shared by both descriptors so the primary and Joliet volume layouts never disagree. Only one
// table of each byte order is written; the optional table locations are zero.
void PutLayout(std::span<std::uint8_t, kSectorSize> out, const VolumeLayout& layout) {
  PutBoth32(&out[80], layout.totalSectors);
  PutBoth32(&out[132], layout.pathTableSize);
  PutLe32(&out[140], layout.pathTableL);
  PutLe32(&out[144], 0);
  PutBe32(&out[148], layout.pathTableM);
  PutBe32(&out[152], 0);
}

} // namespace

void EncodePrimaryDescriptor(std::span<std::uint8_t, kSectorSize> out, std::string_view volumeId,
                             const VolumeLayout& layout, const RootRecord& root,
                             const VolumeDate& date) {
  // Everything not set below, the expiration and effective dates included, stays zero.
  std::fill(out.begin(), out.end(), 0);
  out[0] = 1;
  PutText(&out[1], "CD001");
  out[6] = 1;
  PutText(&out[40], volumeId.substr(0, 32));
  PutBoth16(&out[120], 1);    // volume set size
  PutBoth16(&out[124], 1);    // volume sequence number
  PutBoth16(&out[128], 2048); // logical block size
  PutLayout(out, layout);
  std::memcpy(&out[156], root.data(), root.size());
  PutText(&out[318], "Velm QNVDR");
  PutText(&out[446], "Velm QNVDR");
  std::fill(&out[702], &out[702 + 3 * 37], ' ');
  // The same date goes into creation (813) and modification (830).
  std::memcpy(&out[813], date.data(), date.size());
  std::memcpy(&out[830], date.data(), date.size());
  // File structure version.
  out[881] = 1;
}

void EncodeJolietDescriptor(std::span<std::uint8_t, kSectorSize> out, std::u16string_view volumeId,
                            const VolumeLayout& layout, const RootRecord& root) {
  // Only the type changes at byte 0; the standard identifier, version, dates and other text fields
  // are inherited from the primary descriptor already in out.
  out[0] = 2;
  // Clears the whole 32-byte field, since the primary's GBK id there may be longer than the UTF-16
  // id written over it.
  std::fill(&out[40], &out[72], 0);
  volumeId = volumeId.substr(0, 16);
  for (std::size_t i = 0; i < volumeId.size(); ++i) {
    PutBe16(&out[40 + 2 * i], volumeId[i]);
  }
  // Writes one of the escapes that IsJolietDescriptor accepts, so the editor can reload its own
  // images.
  out[88] = 0x25;
  out[89] = 0x2F;
  out[90] = 0x45;
  PutLayout(out, layout);
  std::memcpy(&out[156], root.data(), root.size());
}

void EncodeTerminator(std::span<std::uint8_t, kSectorSize> out) {
  std::fill(out.begin(), out.end(), 0);
  out[0] = 255;
  PutText(&out[1], "CD001");
  out[6] = 1;
}

bool IsJolietDescriptor(std::span<const std::uint8_t, kSectorSize> d) {
  // Checks only the type byte and the escape; the "CD001" identifier is not checked.
  return d[0] == 2 && d[88] == 0x25 && d[89] == 0x2F &&
         (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
}

RecordStatus DecodeDirRecord(std::span<const std::uint8_t> rest, DirRecord* out) {
  if (rest.empty()) {
    return RecordStatus::SectorEnd;
  }
  std::size_t n = rest[0];
  if (n == 0) {
    return RecordStatus::SectorEnd;
  }
  // 34 is the smallest record (33 bytes plus a one-byte identifier). A length past rest means the
  // record would run over its sector or directory.
  if (n < 34 || n > rest.size()) {
    return RecordStatus::Bad;
  }
  std::size_t idLength = rest[32];
  if (idLength == 0 || 33 + idLength > n) {
    return RecordStatus::Bad;
  }
  out->length = n;
  out->extent = GetLe32(&rest[2]);
  out->size = GetLe32(&rest[10]);
  out->date = DecodeRecordDate(&rest[18]);
  out->flags = rest[25];
  // The identifier views rest, so it is only valid while the caller's buffer lives.
  out->identifier = rest.subspan(33, idLength);
  return RecordStatus::Record;
}

} // namespace iso
