/*
 * Serves the cooked sectors of a basic "FCD " container: Open reads the header and, for mode 1
 * with a valid block size, loads the block index at the data offset. ReadSector turns sector n
 * into stream position (n - 16) * 2048, then reads it from the file after the data offset (mode 0)
 * or through the block layer with the whole-span rule and the FCD codec (mode 1). Open must run
 * first, and a failed open makes every read return 0.
 */
#include "engine/FcdBasicReader.h"

#include "records/QniFormat.h"

namespace engine {
namespace {

constexpr std::uint32_t kFirstSector = 16;

} // namespace

void FcdBasicState::Open(ImageFile& file) {
  readable_ = false;
  header_ = FcdBasicHeader{};
  blocks_.Forget();
  if (!ReadExact(file, 0, &header_, sizeof header_)) {
    return;
  }
  if (header_.mode == 0) {
    readable_ = true;
  } else if (header_.mode == 1 && FcdBlockBytesValid(header_.blockBytes)) {
    // blockBytes divides the stream: a block size of whole sectors keeps a sector in one block.
    blocks_.SetBlockBytes(header_.blockBytes);
    readable_ = blocks_.LoadIndex(file, kFcdDataOffset);
  }
}

int FcdBasicState::ReadSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t sector,
                              void* buffer, bool raw) {
  if (!readable_ || raw || sector < kFirstSector) {
    return 0;
  }
  // Sector 20 gives (20 - 16) * 2048 = 8,192 bytes into the stream; the sector < 16 test above
  // keeps the subtraction from wrapping.
  std::uint64_t position = std::uint64_t{sector - kFirstSector} * kCookedSectorSize;
  if (header_.mode == 0) {
    return ReadExact(file, kFcdDataOffset + position, buffer, kCookedSectorSize)
               ? static_cast<int>(kCookedSectorSize)
               : 0;
  }
  return blocks_.ReadBlockSectors(file, shared, position, static_cast<std::uint8_t*>(buffer),
                                  kCookedSectorSize, FcdSpanRule::Whole, FcdBlockCoding::FcdCodec)
             ? static_cast<int>(kCookedSectorSize)
             : 0;
}

} // namespace engine
