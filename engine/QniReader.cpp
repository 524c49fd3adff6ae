/*
 * Reads QNI images. The header at offset 0 chooses the sector size and whether cooked and raw
 * reads are allowed. Sectors are stored either plainly after the header or in compressed blocks of
 * kQniSectorsPerBlock sectors, which are located through an offset index and decoded with LZO1X or
 * zlib into a single cached block. Open must come first, because it loads the header, the optional
 * track records, the bad-sector bitmap and the index; Close frees them and is also run by the
 * destructor. The rest of the file derives a sector count, subchannel Q data, audio track lookups
 * and the driver's audio table from the header's table of contents and the track records.
 */
#include "engine/QniReader.h"

#include <cstring>
#include <lzo/lzo1x.h>
#include <mutex>
#include <zlib.h>

#include "engine/RawSector.h"
#include "engine/ZlibHost.h"
#include "text/Gbk.h"

namespace engine {
namespace {

// The largest disc a QNI header can describe: its TOC addresses have one byte of minutes.
constexpr std::uint64_t kMaxSectors = 256ull * cd::kFramesPerMinute;
// The block count of the largest describable disc; an index claiming more blocks is refused.
constexpr std::uint32_t kMaxBlocks = qni::BlockCount(static_cast<std::uint32_t>(kMaxSectors));
// A CD has at most 99 tracks; the maker writes at most one record per TOC entry.
constexpr std::uint32_t kMaxTrackRecords = 100;
constexpr std::size_t kBlockSlack = 1024;

// lzo_init runs at most once per process, whichever reader needs it first.
void InitLzo() {
  static std::once_flag once;
  std::call_once(once, [] { (void)lzo_init(); });
}

std::uint32_t PackedAddress(const CdTocEntry& e) {
  return cd::PackMsf({e.address[1], e.address[2], e.address[3]});
}

// Turns adrControl into controlAdr order, so 0x14 becomes 0x41.
std::uint8_t SwapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>((b << 4) | (b >> 4)); }

// A record's file name, bounded and whole-charactered, or nothing when it is no safe name.
std::string_view SafeTrackName(const AudioTrackRecord& record) {
  std::string_view name = text::FitGbkBytes(text::FieldBytes(record.fileName),
                                            kQniTrackFileNameMaxBytes);
  return TrackFileNameIsSafe(name) ? name : std::string_view{};
}

} // namespace

// The name is checked after conversion to UTF-8: "." and ".." are refused, as is any name
// containing a backslash, slash or colon. An empty name passes here, but callers treat an empty
// view as refused.
bool TrackFileNameIsSafe(std::string_view gbkName) {
  std::string name = text::Utf8FromGbk(gbkName);
  if (name == "." || name == "..") {
    return false;
  }
  return name.find_first_of("\\/:") == std::string::npos;
}

QniReader::QniReader(EngineHost& host) : host_(host) {}

QniReader::~QniReader() { Close(); }

// Everything is reset first, so an image that fails any later check leaves a reader on which the
// failing reads return 0.
void QniReader::Open(ImageFile& file, bool withTrackRecords) {
  Close();
  header_ = QniHeader{};
  cookedAllowed_ = rawAllowed_ = false;
  sectorSize_ = 0;
  bitmapRequired_ = false;
  compressed_ = false;
  blockCount_ = 0;
  blockLength_ = 0;
  cachedBlock_ = -1;
  trackRecordCount_ = 0;

  if (!ReadExact(file, 0, &header_, sizeof header_) || !qni::HasMagic(header_) ||
      header_.headerSize < kQniHeaderSize) {
    header_ = QniHeader{}; // image type 0: every read fails
    return;
  }

  // Records are loaded only on request and only for a count from 1 to 100; a failed allocation or
  // read leaves no records.
  if (withTrackRecords && header_.trackRecordOffset != 0 && header_.trackRecordCount != 0 &&
      header_.trackRecordCount <= kMaxTrackRecords) {
    std::size_t bytes = std::size_t{header_.trackRecordCount} * sizeof(AudioTrackRecord);
    if (trackRecords_.Allocate(host_, bytes) &&
        ReadExact(file, header_.trackRecordOffset, trackRecords_.data(), bytes)) {
      trackRecordCount_ = header_.trackRecordCount;
    } else {
      trackRecords_.Reset();
    }
  }

  // Mixed and Video CDs store raw sectors and serve both read kinds. Data CDs store 2048-byte
  // sectors and serve only cooked reads.
  switch (header_.imageType) {
  case kQniDataCd:
    cookedAllowed_ = true;
    sectorSize_ = kCookedSectorSize;
    break;
  case kQniMixedCd:
  case kQniVideoCd:
    cookedAllowed_ = rawAllowed_ = true;
    sectorSize_ = kRawSectorSize;
    break;
  // Audio images get the raw size but allow neither read kind, so ReadSector always returns 0 for
  // them.
  case kQniAudioCd:
    sectorSize_ = kRawSectorSize;
    break;
  default:
    return;
  }

  // bitmapRequired_ is set before the load is tried. A count above kMaxSectors therefore leaves
  // the bitmap unloaded and fails every read.
  if (header_.imageType == kQniMixedCd && header_.badSectorBits != 0) {
    // A bitmap that cannot be had fails every sector: serving them would pass off sectors the
    // maker could not read as good data.
    bitmapRequired_ = true;
    if (header_.badSectorBits <= kMaxSectors) {
      std::size_t bytes = qni::BitmapBytes(header_.badSectorBits);
      if (!bitmap_.Allocate(host_, bytes) ||
          !ReadExact(file, header_.badSectorBitmapOffset, bitmap_.data(), bytes)) {
        bitmap_.Reset();
      }
    }
  }

  if (header_.compression == kQniStored) {
    return;
  }
  // An unknown compression method turns off both read kinds.
  if (header_.compression != kQniLzo1x && header_.compression != kQniZlib) {
    cookedAllowed_ = rawAllowed_ = false;
    return;
  }
  compressed_ = true;
  std::uint32_t count = 0;
  // The u32 block count sits at headerSize and the offsets follow it. A count of 0 or above
  // kMaxBlocks leaves blockCount_ at 0, which fails every compressed read.
  if (!ReadExact(file, header_.headerSize, &count, sizeof count) || count == 0 ||
      count > kMaxBlocks) {
    return;
  }
  // One block holds kQniSectorsPerBlock sectors of the image's sector size; both packed and stored
  // blocks must fit in this capacity.
  std::size_t capacity = std::size_t{sectorSize_} * kQniSectorsPerBlock;
  std::size_t indexBytes = std::size_t{count} * sizeof(std::uint32_t);
  if (!block_.Allocate(host_, capacity + kBlockSlack) || !packedBlock_.Allocate(host_, capacity) ||
      !blockOffsets_.Allocate(host_, indexBytes) ||
      !ReadExact(file, std::uint64_t{header_.headerSize} + 4, blockOffsets_.data(), indexBytes)) {
    Close();
    return;
  }
  if (header_.compression == kQniLzo1x) {
    InitLzo();
  } else {
    inflater_ = HostNew<z_stream>(host_);
    if (inflater_ == nullptr) {
      Close();
      return;
    }
    inflater_->zalloc = ZlibAlloc;
    inflater_->zfree = ZlibFree;
    inflater_->opaque = &host_;
    if (inflateInit(inflater_) != Z_OK) {
      HostDelete(host_, inflater_);
      Close();
      return;
    }
  }
  // This is set last, so a nonzero blockCount_ means that the index, the buffers and the decoder
  // are all ready.
  blockCount_ = count;
}

void QniReader::EndInflater() {
  if (inflater_ != nullptr) {
    inflateEnd(inflater_);
    HostDelete(host_, inflater_);
  }
}

void QniReader::Close() {
  EndInflater();
  packedBlock_.Reset();
  block_.Reset();
  blockOffsets_.Reset();
  bitmap_.Reset();
  trackRecords_.Reset();
  blockCount_ = 0;
  blockLength_ = 0;
  cachedBlock_ = -1;
  trackRecordCount_ = 0;
}

int QniReader::ReadSector(ImageFile& file, std::uint32_t sector, void* buffer, bool raw) {
  // A raw read needs a raw-sized image that allows raw reads; a cooked read needs only
  // cookedAllowed_.
  if (raw ? !(rawAllowed_ && sectorSize_ == kRawSectorSize) : !cookedAllowed_) {
    return 0;
  }
  if (bitmapRequired_ &&
      (!bitmap_ ||
       qni::SectorIsBad({bitmap_.data(), bitmap_.size()}, header_.badSectorBits, sector))) {
    return 0;
  }
  if (!compressed_) {
    return ReadStoredSector(file, sector, buffer, raw);
  }
  if (blockCount_ == 0) {
    return 0; // index or buffers missing
  }
  // Sector s lies in block s / kQniSectorsPerBlock, (s % kQniSectorsPerBlock) × sectorSize_ bytes
  // into it. A cache hit skips the file entirely.
  std::uint32_t b = sector / kQniSectorsPerBlock;
  if (cachedBlock_ != b && !LoadBlock(file, b)) {
    return 0;
  }
  // A block that decoded short fails the sectors it does not hold whole.
  std::uint64_t start = std::uint64_t{sector % kQniSectorsPerBlock} * sectorSize_;
  if (start + sectorSize_ > blockLength_) {
    return 0;
  }
  const std::uint8_t* s = block_.data() + start;
  if (raw) {
    std::memcpy(buffer, s, kRawSectorSize);
  } else if (sectorSize_ == kCookedSectorSize) {
    std::memcpy(buffer, s, kCookedSectorSize);
  } else {
    CopyUserData(s, buffer);
  }
  return 1;
}

bool QniReader::ReadSectors(ImageFile& file, std::uint32_t first, std::uint32_t count,
                            void* buffer) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // A stored Data CD without a bitmap is read in one call; every other case goes sector by sector,
  // so bitmap and block checks still apply.
  if (!compressed_ && cookedAllowed_ && !bitmapRequired_ && sectorSize_ == kCookedSectorSize &&
      count > 0) {
    return ReadExact(file, header_.headerSize + std::uint64_t{first} * kCookedSectorSize, out,
                     std::size_t{count} * kCookedSectorSize);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (first + i > UINT32_MAX ||
        ReadSector(file, static_cast<std::uint32_t>(first + i), out + i * kCookedSectorSize,
                   false) <= 0) {
      return false;
    }
  }
  return true;
}

int QniReader::ReadStoredSector(ImageFile& file, std::uint32_t sector, void* buffer, bool raw) {
  // Example: a raw image with headerSize H puts sector 3 at H + 3 × 2352 = H + 7056.
  std::uint64_t position = header_.headerSize + std::uint64_t{sector} * sectorSize_;
  if (raw || sectorSize_ == kCookedSectorSize) {
    return ReadExact(file, position, buffer, sectorSize_) ? 1 : 0;
  }
  std::uint8_t work[kRawSectorSize];
  if (!ReadExact(file, position, work, sizeof work)) {
    return 0;
  }
  CopyUserData(work, buffer);
  return 1;
}

bool QniReader::LoadBlock(ImageFile& file, std::uint32_t b) {
  // Not cached until it loaded whole: a failed load leaves partial bytes in the buffer.
  cachedBlock_ = -1;
  blockLength_ = 0;
  // This also covers a missing index, since blockCount_ is then 0.
  if (b >= blockCount_) {
    return false;
  }
  std::uint32_t offset;
  // memcpy reads the offset without needing the buffer to be aligned.
  std::memcpy(&offset, blockOffsets_.data() + std::size_t{b} * 4, 4);
  std::uint32_t word = 0;
  if (!ReadExact(file, offset, &word, sizeof word)) {
    return false;
  }
  std::uint32_t length = qni::BlockLength(word);
  // The length comes from the block's own header word and is checked against the capacity before
  // any bytes are read.
  if (length > packedBlock_.size()) {
    return false;
  }
  if (qni::BlockIsStored(word)) {
    if (!ReadExact(file, std::uint64_t{offset} + 4, block_.data(), length)) {
      return false;
    }
    blockLength_ = length;
  } else if (!ReadExact(file, std::uint64_t{offset} + 4, packedBlock_.data(), length) ||
             !DecodeBlock(length)) {
    return false;
  }
  cachedBlock_ = b;
  return true;
}

bool QniReader::DecodeBlock(std::uint32_t packedLength) {
  std::size_t capacity = packedBlock_.size();
  if (header_.compression == kQniLzo1x) {
    // decoded enters as the output limit and comes back as the real length. The safe decoder
    // refuses to write beyond that limit.
    lzo_uint decoded = capacity;
    if (lzo1x_decompress_safe(packedBlock_.data(), packedLength, block_.data(), &decoded,
                              nullptr) != LZO_E_OK) {
      return false;
    }
    blockLength_ = static_cast<std::uint32_t>(decoded);
    return true;
  }
  // Resetting reuses the stream allocated by Open, and total_out then counts only this block.
  if (inflateReset(inflater_) != Z_OK) {
    return false;
  }
  inflater_->next_in = packedBlock_.data();
  inflater_->avail_in = packedLength;
  inflater_->next_out = block_.data();
  inflater_->avail_out = static_cast<uInt>(capacity);
  // The whole input must end the stream within the capacity. Output that runs over the capacity,
  // or input that is cut short, fails the block.
  if (inflate(inflater_, Z_FINISH) != Z_STREAM_END) {
    return false;
  }
  blockLength_ = static_cast<std::uint32_t>(inflater_->total_out);
  return true;
}

std::uint32_t QniReader::SectorCount(std::uint64_t fileLength) const {
  const CdToc& toc = header_.toc;
  // A nonzero firstTrack means the header holds a TOC, and the count comes only from it.
  if (toc.firstTrack != 0) {
    // Entry k is track firstTrack + k; the first data track followed by a later entry counts.
    for (std::size_t k = 0; k + 1 < kCdTocMaxEntries && k + toc.firstTrack <= toc.lastTrack; ++k) {
      const CdTocEntry& track = toc.entries[k];
      const CdTocEntry& next = toc.entries[k + 1];
      // Example: a data track starting at frame 150 followed by an entry at frame 300150 gives
      // 300000 sectors.
      if (track.adrControl == kCdTocDataTrack && cd::EntryFrames(next) > cd::EntryFrames(track)) {
        return cd::EntryFrames(next) - cd::EntryFrames(track);
      }
    }
    return 0;
  }
  // Without a TOC, only a stored Data CD can be measured: it holds whole 2048-byte sectors after
  // the header, and the result is clamped to 32 bits.
  if (header_.imageType == kQniDataCd && header_.compression == kQniStored &&
      fileLength > header_.headerSize) {
    std::uint64_t count = (fileLength - header_.headerSize) / kCookedSectorSize;
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
  }
  return 0;
}

std::span<const AudioTrackRecord> QniReader::TrackRecords() const {
  return {reinterpret_cast<const AudioTrackRecord*>(trackRecords_.data()), trackRecordCount_};
}

bool QniReader::FindAudioTrack(std::uint32_t frame, char* fileNameOut, std::uint32_t* offsetOut,
                               std::uint32_t* trackNumberOut) const {
  for (const AudioTrackRecord& record : TrackRecords()) {
    // The first record whose [start, end) range holds the frame decides the result. If its name is
    // refused, the lookup fails without trying later records.
    if (record.startAddress <= frame && frame < record.endAddress) {
      std::string_view name = SafeTrackName(record);
      if (name.empty()) {
        return false;
      }
      // fileNameOut needs room for up to kQniTrackFileNameMaxBytes bytes plus the terminator.
      // Example: a record starting at 1000 and frame 1150 give an offset of 150.
      std::memcpy(fileNameOut, name.data(), name.size());
      fileNameOut[name.size()] = '\0';
      *offsetOut = frame - record.startAddress;
      *trackNumberOut = record.trackNumber;
      return true;
    }
  }
  return false;
}

bool QniReader::FillSubQ(std::uint8_t track, std::uint8_t* out) const {
  // The output is zeroed even when the track is refused. A track must lie in the TOC's range and
  // index a stored entry.
  std::memset(out, 0, 16);
  const CdToc& toc = header_.toc;
  if (track == 0 || track < toc.firstTrack || track > toc.lastTrack ||
      std::size_t{track} - toc.firstTrack >= kCdTocMaxEntries) {
    return false;
  }
  out[3] = 12; // data length, big-endian in bytes 2-3
  out[4] = 1;  // current-position format
  out[5] = toc.entries[track - toc.firstTrack].adrControl;
  out[6] = track;
  out[7] = static_cast<std::uint8_t>(track - 1);
  out[9] = 3;
  out[13] = 1;
  return true;
}

void QniReader::BuildAudioTable(AudioTrackTable& table) const {
  const CdToc& toc = header_.toc;
  table.area.firstTrack = toc.firstTrack;
  table.area.lastTrack = toc.lastTrack;
  for (const CdTocEntry& e : toc.entries) {
    if (e.trackNumber == kCdTocLeadOutTrack) {
      // The lead-out is moved 0:02:00 (M:S:F) later. Without a lead-out entry, the field keeps the
      // value it had.
      table.area.leadOut = cd::AddPackedMsf(PackedAddress(e), cd::PackMsf({0, 2, 0}));
      break;
    }
  }
  // Entries are copied in order until the lead-out entry or the end of the table.
  for (std::size_t i = 0; i < std::size(table.area.entries); ++i) {
    const CdTocEntry& e = toc.entries[i];
    if (e.trackNumber == kCdTocLeadOutTrack) {
      break;
    }
    table.area.entries[i].start = PackedAddress(e);
    table.area.entries[i].controlAdr = SwapNibbles(e.adrControl);
  }
  // The session information and the reserved word after it.
  std::memcpy(table.sessionInfo, reinterpret_cast<const std::uint8_t*>(&header_) +
                                     offsetof(QniHeader, sessionInfo),
              sizeof table.sessionInfo);
  std::span<const AudioTrackRecord> records = TrackRecords();
  // For each track number, the first record that matches supplies the name. The name is copied
  // without a terminator, so the table must already be zeroed.
  for (std::uint32_t t = 1; t <= std::size(table.tracks); ++t) {
    for (const AudioTrackRecord& record : records) {
      if (record.trackNumber == t) {
        // A refused name is left out (its view has no bytes to copy).
        std::string_view name = SafeTrackName(record);
        if (!name.empty()) {
          std::memcpy(QniTrackFileName(table.tracks[t - 1]), name.data(), name.size());
        }
        break;
      }
    }
  }
}

} // namespace engine
