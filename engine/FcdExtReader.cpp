/*
 * Serves sectors of extended "FCD " containers, whose subtype picks plain cooked, plain raw,
 * blocked or per-track storage. Open resets all state, then loads the header, an optional bitmap
 * of sectors to refuse (its length shifts later data by bias_), the track area, and the block
 * index or the track records the subtype needs. ReadSector remaps a multi-session sector, maps it
 * to a stream offset, refuses bitmap-marked sectors and dispatches by subtype. Raw-to-cooked
 * conversion borrows the shared input buffer under the engine lock. For subtype 5 images, BuildToc
 * and BuildAudioTable answer from the loaded track area and records.
 */
#include "engine/FcdExtReader.h"

#include <algorithm>
#include <cstring>

#include "records/ByteOrder.h"
#include "records/Msf.h"
#include "records/QniFormat.h"
#include "engine/RawSector.h"

namespace engine {
namespace {

// Track modes whose images put a u32 length and then a bitmap at the data offset, ahead of
// everything else.
constexpr std::uint16_t kBitmapModes[] = {112, 113};
constexpr std::uint16_t kAudioTrackMode = 2;
constexpr std::uint32_t kFirstSector = 16;
// Subtypes that store their data after a lead of 16 sectors that is not kept.
constexpr std::uint64_t kCookedLead = kFirstSector * kCookedSectorSize; // 32,768
constexpr std::uint64_t kRawLead = kFirstSector * kRawSectorSize;       // 37,632
constexpr std::uint32_t kTrackBlockBytes = 32768;

bool HasBitmap(std::uint16_t trackMode) {
  return std::find(std::begin(kBitmapModes), std::end(kBitmapModes), trackMode) !=
         std::end(kBitmapModes);
}

bool HasUserData(const std::uint8_t* raw) {
  return raw[kRawModeByte] == 1 || raw[kRawModeByte] == 2;
}

// Storage codes of a track record; codes 1 and 5 are both read through the block layer.
enum Storage : std::uint8_t {
  kStoredCooked = 0,
  kBlocked = 1,
  kStoredRaw = 3,
  kBlockedToo = 5,
};

} // namespace

void FcdExtState::Open(ImageFile& file) {
  // Every field is reset first, so a reopen that fails cannot keep the previous image's index,
  // bitmap or cached track.
  readable_ = areaRead_ = multiSession_ = false;
  header_ = FcdExtHeader{};
  area_ = FcdTrackArea{};
  std::memset(tracks_, 0, sizeof tracks_);
  bitmap_.Reset();
  bitmapLength_ = 0;
  bias_ = 0;
  cachedTrack_ = kNoTrack;
  blocks_.Forget();

  if (!ReadExact(file, 0, &header_, sizeof header_) || header_.subtype > 6) {
    return;
  }
  if (HasBitmap(header_.trackMode)) {
    std::uint32_t length = 0;
    if (!ReadExact(file, kFcdDataOffset, &length, sizeof length)) {
      return;
    }
    bitmapLength_ = length;
    // The bitmap and its length word sit ahead of the data, so a 100-byte bitmap moves all later
    // offsets by 104 bytes.
    bias_ = std::uint64_t{length} + 4;
    // A bitmap that cannot be had fails every sector: serving them would pass off sectors the
    // maker could not read as good data.
    std::size_t loaded = std::min(length, kFcdMaxBitmapBytes);
    // A zero-length bitmap allocates nothing and marks no sector; only the first
    // kFcdMaxBitmapBytes are kept.
    if (loaded != 0 && (!bitmap_.Allocate(host_, loaded) ||
                        !ReadExact(file, kFcdDataOffset + 4, bitmap_.data(), loaded))) {
      bitmap_.Reset();
      return;
    }
  }
  if (!ReadExact(file, kFcdTrackAreaOffset, &area_, sizeof area_)) {
    area_ = FcdTrackArea{};
    return;
  }
  areaRead_ = true;
  // A last track below the first marks a multi-session image; Remap then subtracts sessionStart,
  // and ReadTrackSector takes firstTrack as the data track.
  multiSession_ = area_.lastTrack < area_.firstTrack;

  // Subtypes 1, 3 and 6 need a block index and 5 needs its track records, both placed after the
  // bitmap; subtypes 0, 2 and 4 need nothing more.
  switch (header_.subtype) {
  case 1:
  case 3:
  case 6:
    if (!FcdBlockBytesValid(header_.blockBytes)) {
      return;
    }
    blocks_.SetBlockBytes(header_.blockBytes);
    if (!blocks_.LoadIndex(file,
                           (header_.subtype == 3 ? kFcdLateDataOffset : kFcdDataOffset) + bias_)) {
      return;
    }
    break;
  case 5:
    if (!ReadExact(file, kFcdDataOffset + bias_, tracks_, sizeof tracks_)) {
      std::memset(tracks_, 0, sizeof tracks_);
      return;
    }
    break;
  default:
    break;
  }
  readable_ = true;
}

// With sessionStart 1000, sector 1016 becomes 16, while sector 1000 itself stays 1000 because the
// test is strict.
std::uint32_t FcdExtState::Remap(std::uint32_t sector) const {
  return multiSession_ && area_.sessionStart < sector ? sector - area_.sessionStart : sector;
}

// The listed track modes hold 2048-byte sectors, and every other mode counts as raw.
std::uint32_t FcdExtState::TrackSectorSize() const {
  switch (header_.trackMode) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 6:
  case 113:
    return kCookedSectorSize;
  default:
    return kRawSectorSize;
  }
}

// Track numbers index the 70 records and the 70 entries of the area. A multi-session image
// names its data track by firstTrack.
bool FcdExtState::TrackAreaUsable() const {
  // lastTrack has only an upper bound; with lastTrack 0, the track search in ReadTrackSector finds
  // nothing.
  return areaRead_ && area_.firstTrack >= 1 && area_.firstTrack <= kFcdTrackRecords &&
         area_.lastTrack <= kFcdTrackRecords;
}

// The dataSize test always uses the cooked size. For subtype 0, sector 20 gives 40,960 - 32,768 =
// 8,192; for subtype 4 it gives 20 * 2352 - 37,632 = 9,408. Sectors inside the unkept lead map to
// nothing.
std::optional<std::uint64_t> FcdExtState::MapSector(std::uint32_t sector) const {
  std::uint64_t n = Remap(sector);
  std::uint64_t p = n * kCookedSectorSize;
  if (p >= header_.dataSize) {
    return std::nullopt;
  }
  switch (header_.subtype) {
  case 0:
  case 1:
  case 6:
    return p >= kCookedLead ? std::optional(p - kCookedLead) : std::nullopt;
  case 4:
    return n * kRawSectorSize >= kRawLead ? std::optional(n * kRawSectorSize - kRawLead)
                                          : std::nullopt;
  case 5:
    return n * TrackSectorSize();
  case 2:
  case 3:
    return p;
  default:
    return std::nullopt;
  }
}

bool FcdExtState::IsBadSector(std::uint32_t sector) const {
  // Bits run most significant first, so sector 10 is byte 1 under mask 0x80 >> 2 = 0x20. Sectors
  // past the loaded bytes count as readable.
  if (bitmapLength_ == 0 || sector / 8 >= bitmap_.size()) {
    return false;
  }
  return (bitmap_.data()[sector / 8] & (0x80 >> (sector % 8))) != 0;
}

int FcdExtState::ReadSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t sector,
                            void* buffer, bool raw) {
  if (!readable_) {
    return 0;
  }
  std::optional<std::uint64_t> q = MapSector(sector);
  // The bitmap test and the track search both use the remapped number m, not the requested sector.
  std::uint32_t m = Remap(sector);
  if (!q || IsBadSector(m)) {
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  const int cooked = static_cast<int>(kCookedSectorSize);
  switch (header_.subtype) {
  case 0:
    // Cooked storage has no raw sectors to give.
    return !raw && ReadExact(file, kFcdDataOffset + bias_ + *q, out, kCookedSectorSize) ? cooked
                                                                                        : 0;
  case 2:
    // Each sector at its mapped place: the one fixed place for every sector would serve one
    // sector's bytes for all of them.
    return !raw && ReadExact(file, kFcdLateDataOffset + bias_ + *q, out, kCookedSectorSize) ? cooked
                                                                                            : 0;
  case 1:
  case 3:
  case 6:
    return !raw && blocks_.ReadBlockSectors(
                       file, shared, *q, out, kCookedSectorSize, FcdSpanRule::FromHeader,
                       header_.subtype == 6 ? FcdBlockCoding::Zlib : FcdBlockCoding::FcdCodec)
               ? cooked
               : 0;
  case 4:
    // Stored from 512 without the bitmap's bias, as the images are made.
    return ReadStoredRaw(file, shared, kFcdDataOffset + *q, out, raw);
  case 5:
    return ReadTrackSector(file, shared, m, *q, out, raw);
  default:
    return 0;
  }
}

// A stored raw sector: whole for raw requests, its user data by the mode byte for cooked ones.
int FcdExtState::ReadStoredRaw(ImageFile& file, FcdSharedBuffers& shared, std::uint64_t at,
                               void* buffer, bool raw) {
  if (raw) {
    return ReadExact(file, at, buffer, kRawSectorSize) ? static_cast<int>(kRawSectorSize) : 0;
  }
  // The cooked path reads the whole raw sector into the shared input buffer, which it touches only
  // while holding the lock below.
  if (!shared.input) {
    return 0;
  }
  EngineLock lock(host_);
  std::uint8_t* sector = shared.input.data();
  // Only mode 1 and mode 2 sectors carry user data; a sector with any other mode byte fails the
  // read.
  if (!ReadExact(file, at, sector, kRawSectorSize) || !HasUserData(sector)) {
    return 0;
  }
  CopyUserData(sector, buffer);
  return static_cast<int>(kCookedSectorSize);
}

int FcdExtState::ReadTrackSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t m,
                                 std::uint64_t q, void* buffer, bool raw) {
  if (!TrackAreaUsable()) {
    return 0;
  }
  const std::uint64_t size = TrackSectorSize();
  std::size_t j = 0;
  std::uint64_t t = q;
  if (multiSession_) {
    j = area_.firstTrack - 1u;
  } else {
    // Linear search of records 0 to lastTrack - 1 for the inclusive range holding m; a sector
    // outside every track answers -1.
    while (j < area_.lastTrack && !(tracks_[j].startSector <= m && m <= tracks_[j].endSector)) {
      ++j;
    }
    if (j == area_.lastTrack) {
      return -1;
    }
    // A track that starts at 0 keeps no lead of 16 sectors either.
    std::uint64_t start = tracks_[j].startSector;
    if (start == 0) {
      start = kFirstSector;
    }
    if (q < start * size) {
      return 0;
    }
    // With a track starting at 100 and 2048-byte sectors, sector 105 has q = 215,040 and t =
    // 10,240, the fifth sector into the track.
    t = q - start * size;
  }
  const FcdTrackRecord& track = tracks_[j];
  const std::uint64_t at = std::uint64_t{track.dataOffset} + t;
  switch (track.storage) {
  case kStoredCooked:
    // Cooked storage in a raw track mode holds whole raw sectors.
    if (size == kRawSectorSize) {
      return ReadStoredRaw(file, shared, at, buffer, raw);
    }
    return !raw && ReadExact(file, at, buffer, kCookedSectorSize)
               ? static_cast<int>(kCookedSectorSize)
               : 0;
  case kBlocked:
  case kBlockedToo: {
    // The block layer keeps one index, so moving to another track reloads it with 32 KiB blocks.
    // cachedTrack_ is cleared first, so a failed load is retried on the next read.
    if (cachedTrack_ != static_cast<int>(j)) {
      cachedTrack_ = kNoTrack;
      blocks_.SetBlockBytes(kTrackBlockBytes);
      if (!blocks_.LoadIndex(file, track.dataOffset)) {
        return 0;
      }
      cachedTrack_ = static_cast<int>(j);
    }
    if (size == kCookedSectorSize) {
      return !raw && blocks_.ReadBlockSectors(file, shared, t, static_cast<std::uint8_t*>(buffer),
                                              kCookedSectorSize, FcdSpanRule::FromHeader,
                                              FcdBlockCoding::FcdCodec)
                 ? static_cast<int>(kCookedSectorSize)
                 : 0;
    }
    // Raw sectors: whole for raw requests; a cooked request gets the user data, not the first
    // 2048 bytes of the raw sector (its sync and header).
    std::uint8_t sector[kRawSectorSize];
    // Raw requests decode straight into the caller's buffer, while cooked ones go through a local
    // raw sector.
    std::uint8_t* into = raw ? static_cast<std::uint8_t*>(buffer) : sector;
    if (!blocks_.ReadBlockSectors(file, shared, t, into, kRawSectorSize, FcdSpanRule::FromHeader,
                                  FcdBlockCoding::FcdCodec)) {
      return 0;
    }
    if (raw) {
      return static_cast<int>(kRawSectorSize);
    }
    if (!HasUserData(sector)) {
      return 0;
    }
    CopyUserData(sector, buffer);
    return static_cast<int>(kCookedSectorSize);
  }
  case kStoredRaw:
    return ReadStoredRaw(file, shared, at, buffer, raw);
  default:
    // An unknown storage code answers -1, like a sector outside every track.
    return -1;
  }
}

bool FcdExtState::BuildToc(CdToc& toc) const {
  // Only a single-session subtype 5 audio image with a usable track area gets a TOC.
  if (header_.subtype != 5 || header_.trackMode != kAudioTrackMode || !TrackAreaUsable() ||
      multiSession_) {
    return false;
  }
  // The lead-out is stored two seconds above the table's; the borrow comes from the minutes.
  std::optional<std::uint32_t> leadOut =
      cd::SubtractPackedMsf(area_.leadOut, cd::PackMsf({0, 2, 0}));
  if (!leadOut) {
    return false;
  }
  // For tracks 1 to 3, count is 3, giving four entries with the lead-out and a length field of 3 *
  // 8 + 10 = 34.
  std::size_t count = std::size_t{area_.lastTrack} - area_.firstTrack + 1;
  toc = CdToc{};
  bytes::StoreBe16(toc.length, static_cast<std::uint16_t>(count * 8 + 10));
  toc.firstTrack = area_.firstTrack;
  toc.lastTrack = area_.lastTrack;
  // Entry i is numbered i + 1 and takes track i's start; the extra last entry carries the lead-out
  // address and number count + 1.
  for (std::size_t i = 0; i <= count; ++i) {
    CdTocEntry& e = toc.entries[i];
    e.adrControl = kCdTocAudioTrack;
    e.trackNumber = static_cast<std::uint8_t>(i + 1);
    std::uint32_t address = i < count ? +area_.entries[i].start : *leadOut;
    bytes::StoreBe32(e.address, address);
  }
  return true;
}

bool FcdExtState::BuildAudioTable(AudioTrackTable& table) const {
  if (!TrackAreaUsable()) {
    return false;
  }
  // Copies the area and every record as Open left them; the records are all zero unless subtype 5
  // loaded them.
  table.area = area_;
  std::memcpy(table.tracks, tracks_, sizeof tracks_);
  return true;
}

} // namespace engine
