// The block layer of both "FCD " containers: the self-describing block index, the block header,
// decoding into the drive's one-block cache and the copy into the caller's sector.
//
// The index is a run of u32 file offsets whose first entry, the offset of block 0, is also where
// the index ends. Block i spans the file from entry i to entry i + 1. All drives of a driver share
// one input buffer for the block as read and one position table for the codec; they are used
// under the engine-wide lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineHost.h"
#include "engine/FcdCodec.h"

namespace engine {

// The span of one block, as read from the file, at most.
inline constexpr std::size_t kFcdInputBufferBytes = 37932;

// The buffers all drives of one driver share, made when the engine's tables are initialised.
struct FcdSharedBuffers {
  HostBuffer input;      // kFcdInputBufferBytes
  HostBuffer codecTable; // kFcdCodecTableBytes: UnpackFcdBlock's position table

  // Both or neither; a failed allocation makes every read that needs them fail.
  bool Allocate(EngineHost& host) {
    if (!input.Allocate(host, kFcdInputBufferBytes) ||
        !codecTable.Allocate(host, kFcdCodecTableBytes)) {
      Reset();
      return false;
    }
    return true;
  }
  void Reset() {
    input.Reset();
    codecTable.Reset();
  }
  bool Ready() const { return input && codecTable; }
  std::uint16_t* Positions() const { return reinterpret_cast<std::uint16_t*>(codecTable.data()); }
};

// How a block's span is found.
enum class FcdSpanRule {
  // The basic container: entry i + 1 - entry i, read whole; a span the input buffer cannot hold
  // fails.
  Whole,
  // The extended container: a span above one full stored block (a gap follows the block) is
  // taken from the block's header, then bounded by the input buffer.
  FromHeader,
};

enum class FcdBlockCoding {
  FcdCodec, // UnpackFcdBlock
  Zlib,     // extended subtype 6
};

class FcdBlockLayer {
public:
  explicit FcdBlockLayer(EngineHost& host) : host_(host) {}

  // Loads the index that starts at indexStart. Its size comes from entry 0 alone: (entry 0 -
  // indexStart) / 4 entries, none when entry 0 lies before indexStart + 4 or the index would
  // reach past the end of the file. False when no index could be had; the cache is emptied.
  bool LoadIndex(ImageFile& file, std::uint64_t indexStart);
  void SetBlockBytes(std::uint32_t blockBytes) { blockBytes_ = blockBytes; }
  void Forget() {
    cachedBlock_ = -1;
    blockLength_ = 0;
  }
  std::uint32_t EntryCount() const { return entryCount_; }

  // Copies `wanted` bytes of the decoded data stream from `position` into dest, across blocks
  // where it must (a raw sector can straddle two 32 KiB blocks). True only when every byte was
  // copied from a block that was read whole and decoded or stored in full.
  [[nodiscard]] bool ReadBlockSectors(ImageFile& file, FcdSharedBuffers& shared,
                                      std::uint64_t position, std::uint8_t* dest,
                                      std::size_t wanted, FcdSpanRule rule, FcdBlockCoding coding);

private:
  [[nodiscard]] bool LoadBlock(ImageFile& file, FcdSharedBuffers& shared, std::uint64_t block,
                               FcdSpanRule rule, FcdBlockCoding coding);
  [[nodiscard]] bool Inflate(const std::uint8_t* packed, std::size_t length);
  std::uint32_t Entry(std::uint64_t i) const;

  EngineHost& host_;
  HostBuffer index_;
  std::uint32_t entryCount_ = 0;
  std::uint32_t blockBytes_ = 0;
  std::int64_t cachedBlock_ = -1;
  std::uint32_t blockLength_ = 0; // bytes the cached block decoded to or stored
  std::uint8_t block_[kFcdBlockBufferBytes]{};
};

} // namespace engine
