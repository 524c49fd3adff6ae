// Reader of FarStone container images: a 380-byte header with the magic "FarStone$CDA_001",
// then the data as plain 2048-byte sectors from file offset 0 (the header lies inside sector 0),
// or as blocks of sectorsPerBlock sectors, each stored or PKWARE-imploded, found through an index.
// Only cooked sectors are served.
//
// FarStoneHeader (380 bytes, little-endian; the fields the reader uses):
//   0    16   magic            "FarStone$CDA_001"
//   20   u32  indexOffset      the block index; also where the last block ends
//   24   u32  sectorTotal
//   28   u32  sectorsPerBlock  0 = not blocked
//   36   u32  trackCount       the track table exists only when above 1
//   44   u32  noData           non-zero: no readable data sectors (reads answer -1)
//   368  u32  noTrackTable     the track table is read only when 0
// Block index: sectorTotal / sectorsPerBlock u32 entries at indexOffset; bits 0-30 the file offset
// of the block, bit 31 set = stored. Block i runs to the start of block i + 1, the last to
// indexOffset. Track table (Windows 9x CD-audio answers): 6,426 bytes at 4,096.
#pragma once

#include <cstdint>

#include "engine/EngineHost.h"

namespace engine {

inline constexpr char kFarStoneMagic[16] = {'F', 'a', 'r', 'S', 't', 'o', 'n', 'e',
                                            '$', 'C', 'D', 'A', '_', '0', '0', '1'};
inline constexpr std::size_t kFarStoneTrackTableSize = 6426;
inline constexpr std::size_t kFarStoneInputSize = 65536;

#pragma pack(push, 1)
struct FarStoneHeader {
  char magic[16];
  std::uint32_t unknown16;
  std::uint32_t indexOffset;
  std::uint32_t sectorTotal;
  std::uint32_t sectorsPerBlock;
  std::uint32_t unknown32;
  std::uint32_t trackCount;
  std::uint32_t unknown40;
  std::uint32_t noData;
  std::uint8_t unknown48[320];
  std::uint32_t noTrackTable;
  std::uint8_t unknown372[8];
};
#pragma pack(pop)
static_assert(sizeof(FarStoneHeader) == 380);
static_assert(offsetof(FarStoneHeader, indexOffset) == 20);
static_assert(offsetof(FarStoneHeader, sectorTotal) == 24);
static_assert(offsetof(FarStoneHeader, sectorsPerBlock) == 28);
static_assert(offsetof(FarStoneHeader, trackCount) == 36);
static_assert(offsetof(FarStoneHeader, noData) == 44);
static_assert(offsetof(FarStoneHeader, noTrackTable) == 368);

// The 64 KiB input buffer of imploded blocks: one per image in the reader library, one for all
// drives of a driver. It is allocated at the first blocked read, freed by any close, and
// allocated, used and freed only under the host's engine-wide lock.
class FarStoneInput {
public:
  explicit FarStoneInput(EngineHost& host) : host_(host) {}
  EngineHost& Host() const { return host_; }
  // Under the lock.
  std::uint8_t* Get();
  void Release() { buffer_.Reset(); }

private:
  EngineHost& host_;
  HostBuffer buffer_;
};

class FarStoneReader {
public:
  explicit FarStoneReader(FarStoneInput& input) : input_(input) {}
  ~FarStoneReader() { Close(); }
  FarStoneReader(const FarStoneReader&) = delete;
  FarStoneReader& operator=(const FarStoneReader&) = delete;

  // Never fails as such: a header that fails its checks leaves a state whose reads fail.
  // withTrackTable: the Windows 9x driver's CD-audio answers.
  void Open(ImageFile& file, bool withTrackTable);
  // Frees the index and block buffer and the (shared) input buffer.
  void Close();

  // 1 on success, 0 on failure, -1 for an image without data sectors. Raw requests fail.
  [[nodiscard]] int ReadSector(ImageFile& file, std::uint32_t sector, void* buffer, bool raw);

  std::uint32_t SectorCount(std::uint64_t fileLength) const;
  // The 6,426-byte track table (all zero when the image has none), or null before an open.
  const std::uint8_t* TrackTable() const { return trackTable_.data(); }
  const FarStoneHeader& Header() const { return header_; }

private:
  [[nodiscard]] bool LoadBlock(ImageFile& file, std::uint32_t block);
  std::uint32_t Entry(std::uint32_t i) const;

  FarStoneInput& input_;
  FarStoneHeader header_{};
  bool readable_ = false;
  bool blocked_ = false;
  std::uint32_t blockCount_ = 0;
  std::uint32_t blockBytes_ = 0;
  HostBuffer index_; // blockCount + 1 entries
  HostBuffer block_; // blockBytes
  std::uint32_t blockLength_ = 0;
  std::int64_t cachedBlock_ = -1;
  HostBuffer trackTable_;
};

} // namespace engine
