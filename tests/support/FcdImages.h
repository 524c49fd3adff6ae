// "FCD " containers made in code for the engine tests, the fuzz seeds and the benchmarks: a data
// stream cut into blocks (packed with the test encoder or zlib, or stored), a block index in
// front of them, and the two container layouts around that.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/AudioTrackTable.h"
#include "engine/FcdBlockLayer.h"
#include "engine/FcdFormat.h"
#include "tests/support/ImageFixtures.h"

namespace fixtures {

enum class FcdPacking {
  Codec, // the test encoder, stored where packing does not shorten the block
  Zlib,  // zlib, stored where it does not shorten the block
  Stored,
};

// The stream cut into blocks of blockBytes (the last may be shorter), each with its header.
std::vector<Bytes> FcdBlocks(const Bytes& stream, std::uint32_t blockBytes, FcdPacking packing);

// A block index that starts at file offset indexStart and the blocks after it: one entry per
// block and one for the end, then the blocks; gapAfter[i] bytes of filler follow block i.
Bytes FcdIndexedBlocks(std::uint64_t indexStart, const std::vector<Bytes>& blocks,
                       const std::vector<std::size_t>& gapAfter = {});

// The user data of sectors first to first + count - 1 (CookedSector), or their raw form.
Bytes CookedStream(std::uint32_t first, std::uint32_t count);
Bytes RawStream(std::uint32_t first, std::uint32_t count, std::uint8_t mode);

// A basic container: header, "FCD " at 140, body from 512.
Bytes FcdBasicContainer(std::uint32_t mode, std::uint32_t blockBytes, const Bytes& body);

// An extended container. The bitmap is written when trackMode is 112 or 113; the body is placed
// where the subtype's storage begins (BodyOffset).
struct FcdExtContainer {
  FcdExtHeader header{};
  FcdTrackArea area{};
  Bytes bitmap;
  Bytes body;

  std::uint64_t BodyOffset() const;
  Bytes Write() const;
};

// A subtype-5 body: the 70-record track table, then each track's data. Storage 1 and 5 tracks
// get a block index made for the offset where their data lands (32 KiB blocks, the test encoder);
// the others get their content as it is. The data offsets go into the records.
struct FcdTrack {
  std::uint32_t startSector;
  std::uint32_t endSector;
  std::uint8_t storage;
  Bytes content; // the stored bytes, or for blocked tracks the decoded stream
};
Bytes FcdTrackTableBody(std::uint64_t bodyOffset, const std::vector<FcdTrack>& tracks);

// One FCD reader state opened on an image, with the shared buffers a driver engine gives it.
template <typename State, typename File = MemoryFile> struct FcdMounted {
  explicit FcdMounted(Bytes bytes) : file(std::move(bytes)), state(host) {
    (void)shared.Allocate(host);
    state.Open(file);
  }
  int Read(std::uint32_t n, Bytes& out, bool raw = false) {
    out.assign(raw ? 2352 : 2048, 0xCC);
    return state.ReadSector(file, shared, n, out.data(), raw);
  }
  CountingHost host;
  File file;
  engine::FcdSharedBuffers shared;
  State state;
};

} // namespace fixtures
