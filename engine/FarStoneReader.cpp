/*
 * Reads cooked sectors from a FarStone image, which is either a header followed by raw sectors or
 * a header plus an index of blocks, each stored as-is or imploded. Open validates the header and
 * index and can load the track table used for CD audio. ReadSector maps a sector to a block and
 * offset, and LoadBlock fills a one-block cache. Imploded input is staged in the FarStoneInput
 * buffer shared by all drives under the engine-wide lock, which Close releases.
 */
#include "engine/FarStoneReader.h"

#include <algorithm>
#include <cstring>

#include "records/Msf.h"
#include "records/QniFormat.h"
#include "engine/Explode.h"

namespace engine {
namespace {

// Generous bounds that no real image reaches: a disc of 256 minutes, and blocks of at most 2 MiB
// (an imploded block must also fit the 64 KiB input buffer).
constexpr std::uint64_t kMaxSectors = 256ull * cd::kFramesPerMinute;
constexpr std::uint32_t kMaxSectorsPerBlock = 1024;
constexpr std::uint32_t kEntryOffsetMask = 0x7FFFFFFFu;
constexpr std::uint32_t kEntryStored = 0x80000000u;
constexpr std::uint64_t kTrackTableOffset = 4096;

} // namespace

std::uint8_t* FarStoneInput::Get() {
  // The shared input buffer is allocated on first use and kept until Release. Callers hold the
  // engine lock around this call.
  if (!buffer_ && !buffer_.Allocate(host_, kFarStoneInputSize)) {
    return nullptr;
  }
  return buffer_.data();
}

void FarStoneReader::Open(ImageFile& file, bool withTrackTable) {
  Close();
  header_ = FarStoneHeader{};
  readable_ = blocked_ = false;
  blockCount_ = blockBytes_ = blockLength_ = 0;
  cachedBlock_ = -1;

  if (!ReadExact(file, 0, &header_, sizeof header_) ||
      std::memcmp(header_.magic, kFarStoneMagic, sizeof kFarStoneMagic) != 0) {
    header_ = FarStoneHeader{};
    return;
  }
  // The track table is read only when the header says one exists and lists more than one track. A
  // failed read leaves it zeroed, and a failed allocation leaves no table.
  if (withTrackTable && trackTable_.Allocate(input_.Host(), kFarStoneTrackTableSize) &&
      header_.noTrackTable == 0 && header_.trackCount > 1 &&
      !ReadExact(file, kTrackTableOffset, trackTable_.data(), kFarStoneTrackTableSize)) {
    std::fill_n(trackTable_.data(), kFarStoneTrackTableSize, 0);
  }
  // sectorsPerBlock 0 marks an image of raw sectors with no index.
  if (header_.sectorsPerBlock == 0) {
    readable_ = true;
    return;
  }
  if (header_.sectorsPerBlock > kMaxSectorsPerBlock || header_.sectorTotal > kMaxSectors) {
    return;
  }
  blocked_ = true;
  // count is rounded down; for example, 1000 sectors at 16 per block give 62 blocks.
  std::uint32_t count = header_.sectorTotal / header_.sectorsPerBlock;
  std::uint32_t bytes = header_.sectorsPerBlock * kCookedSectorSize;
  std::size_t indexBytes = (std::size_t{count} + 1) * 4;
  // A damaged index leaves the header and the track table: the CD-audio answers still use them.
  auto unreadable = [&] {
    index_.Reset();
    block_.Reset();
  };
  if (!index_.Allocate(input_.Host(), indexBytes) || !block_.Allocate(input_.Host(), bytes) ||
      !ReadExact(file, header_.indexOffset, index_.data(), indexBytes - 4)) {
    unreadable();
    return;
  }
  // The extra entry is the index's own offset, so the last block ends where the index begins.
  std::memcpy(index_.data() + indexBytes - 4, &header_.indexOffset, 4);
  // Blocks lie in order inside the file and end at the index: anything else is a damaged index.
  std::uint64_t length = file.Length();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entry masks off the stored flag, so only offsets are compared: non-decreasing and inside the
    // file.
    if (Entry(i) > Entry(i + 1) || Entry(i + 1) > length) {
      unreadable();
      return;
    }
  }
  blockCount_ = count;
  blockBytes_ = bytes;
  readable_ = true;
}

void FarStoneReader::Close() {
  index_.Reset();
  block_.Reset();
  trackTable_.Reset();
  blockCount_ = 0;
  blockLength_ = 0;
  cachedBlock_ = -1;
  readable_ = false;
  EngineLock lock(input_.Host());
  input_.Release();
}

std::uint32_t FarStoneReader::Entry(std::uint32_t i) const {
  std::uint32_t e;
  std::memcpy(&e, index_.data() + std::size_t{i} * 4, 4);
  return e & kEntryOffsetMask;
}

int FarStoneReader::ReadSector(ImageFile& file, std::uint32_t sector, void* buffer, bool raw) {
  if (header_.noData != 0) {
    return -1;
  }
  // Raw reads are not served by this reader.
  if (raw || !readable_) {
    return 0;
  }
  if (!blocked_) {
    // In the unblocked layout, sector n is read at n times the cooked sector size from the start
    // of the file.
    return ReadExact(file, std::uint64_t{sector} * kCookedSectorSize, buffer, kCookedSectorSize)
               ? 1
               : 0;
  }
  std::uint64_t position = std::uint64_t{sector} * kCookedSectorSize;
  // With 16 sectors per block, sector 17 falls in block 1 at offset one sector.
  std::uint64_t b = position / blockBytes_;
  std::uint32_t k = static_cast<std::uint32_t>(position % blockBytes_);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t remaining = kCookedSectorSize;
  while (remaining > 0) {
    if (b >= blockCount_) {
      return 0;
    }
    if (cachedBlock_ != static_cast<std::int64_t>(b) &&
        !LoadBlock(file, static_cast<std::uint32_t>(b))) {
      return 0;
    }
    std::uint32_t take = std::min(remaining, blockBytes_ - k);
    // A block serves only the bytes it holds.
    if (std::uint64_t{k} + take > blockLength_) {
      // A decompressed block shorter than blockBytes_ cannot supply bytes past its real length.
      return 0;
    }
    std::memcpy(out, block_.data() + k, take);
    out += take;
    remaining -= take;
    ++b;
    k = 0;
  }
  return 1;
}

bool FarStoneReader::LoadBlock(ImageFile& file, std::uint32_t b) {
  // The cache is invalidated first, so a failed load never leaves a half-filled block marked as
  // cached.
  cachedBlock_ = -1;
  blockLength_ = 0;
  std::uint32_t entry;
  std::memcpy(&entry, index_.data() + std::size_t{b} * 4, 4);
  std::uint32_t start = Entry(b);
  std::uint32_t length = Entry(b + 1) - start;
  // Blocks of either kind longer than the shared input buffer are rejected.
  if (length > kFarStoneInputSize) {
    return false;
  }
  // Bit 31 of the raw entry marks a block stored without compression.
  if ((entry & kEntryStored) != 0) {
    if (length > blockBytes_ || !ReadExact(file, start, block_.data(), length)) {
      return false;
    }
    blockLength_ = length;
  } else {
    // The lock spans fetching, filling and decoding the shared input, since another drive may load
    // a block at the same time.
    EngineLock lock(input_.Host());
    std::uint8_t* input = input_.Get();
    std::size_t written = 0;
    if (input == nullptr || !ReadExact(file, start, input, length) ||
        !ExplodeBuffer(input, length, block_.data(), blockBytes_, &written)) {
      return false;
    }
    blockLength_ = static_cast<std::uint32_t>(written);
  }
  cachedBlock_ = b;
  return true;
}

std::uint32_t FarStoneReader::SectorCount(std::uint64_t fileLength) const {
  if (header_.sectorsPerBlock != 0) {
    return header_.sectorTotal;
  }
  if (fileLength < sizeof(FarStoneHeader)) {
    return 0;
  }
  // Without an index, the count is taken from the file size. A file of the header plus 10 sectors
  // reports 26, and the result is capped at UINT32_MAX.
  std::uint64_t count = (fileLength - sizeof(FarStoneHeader)) / kCookedSectorSize + 16;
  return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

} // namespace engine
