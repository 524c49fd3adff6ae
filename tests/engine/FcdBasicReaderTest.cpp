/*
 * Mounts in-memory basic containers through the fixture and reads one sector per case, checking
 * the returned byte count and, on success, that the bytes equal the fixture's cooked sector of
 * that number. Mode 0 images store sectors from 16 on, and mode 1 images hold an index at 512
 * followed by blocks. Mode 2 images, raw requests and crafted headers must return 0.
 */
#include "engine/FcdBasicReader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/FcdImages.h"

namespace {

using fixtures::Bytes;
using fixtures::FcdPacking;

using Basic = fixtures::FcdMounted<engine::FcdBasicState>;

// Builds a mode-1 image whose body is an index at offset 512, followed by the blocks of a cooked
// stream of `sectors` sectors numbered from 16, packed as `packing` asks.
Bytes Blocked(std::uint32_t blockBytes, std::uint32_t sectors, FcdPacking packing) {
  return fixtures::FcdBasicContainer(
      1, blockBytes,
      fixtures::FcdIndexedBlocks(
          512, fixtures::FcdBlocks(fixtures::CookedStream(16, sectors), blockBytes, packing)));
}

TEST(FcdBasicReader, ReadsSectorsFrom16On) {
  // Twenty stored sectors from 16 make sectors 16 to 35 readable, so 35 is the last hit and 36 the
  // first miss.
  Bytes stored = fixtures::FcdBasicContainer(0, 0, fixtures::CookedStream(16, 20));
  struct Case {
    const char* name;
    Bytes image;
    std::uint32_t sector;
    bool raw;
    int result;
  } const kCases[] = {
      {"mode 0: sector 16 at 512", stored, 16, false, 2048},
      {"mode 0: the last sector", stored, 35, false, 2048},
      {"mode 0: past the end of the file", stored, 36, false, 0},
      {"mode 0: below 16 there is nothing", stored, 15, false, 0},
      {"mode 0: sector 0", stored, 0, false, 0},
      {"mode 0: raw requests fail", stored, 16, true, 0},
      {"mode 1, 32 KiB blocks", Blocked(32768, 40, FcdPacking::Codec), 40, false, 2048},
      {"mode 1, 32 KiB blocks, first sector", Blocked(32768, 40, FcdPacking::Codec), 16, false,
       2048},
      {"mode 1, 2 KiB blocks", Blocked(2048, 40, FcdPacking::Codec), 55, false, 2048},
      {"mode 1, stored blocks", Blocked(32768, 40, FcdPacking::Stored), 47, false, 2048},
      {"mode 1: below 16 there is nothing", Blocked(32768, 40, FcdPacking::Codec), 3, false, 0},
      {"mode 1: raw requests fail", Blocked(32768, 40, FcdPacking::Codec), 16, true, 0},
      {"mode 1: past the last block", Blocked(32768, 40, FcdPacking::Codec), 56, false, 0},
      {"mode 2 reads nothing", fixtures::FcdBasicContainer(2, 32768, fixtures::CookedStream(16, 4)),
       16, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Basic basic(c.image);
    Bytes out;
    EXPECT_EQ(basic.Read(c.sector, out, c.raw), c.result);
    if (c.result > 0) {
      EXPECT_TRUE(out == fixtures::CookedSector(c.sector));
    }
  }
}

// Header fields used as a divisor or a size leave an unreadable state when they are bad.
TEST(FcdBasicReader, CraftedHeadersFailWithoutACrash) {
  // Twenty sectors of 2,048 bytes fill 40,960 bytes: one full 32 KiB block and part of a second.
  Bytes good = Blocked(32768, 20, FcdPacking::Codec);
  auto withBlockBytes = [&](std::uint32_t blockBytes) {
    Bytes b = good;
    // Bytes 4 to 7 of the image hold the block size, and the patch copies the value in host byte
    // order.
    std::memcpy(&b[4], &blockBytes, 4);
    return b;
  };
  // The little-endian bytes 4, 2, 0, 0 give entry 0 = 4 + 2 x 256 = 516.
  Bytes oneEntry = fixtures::FcdBasicContainer(1, 32768, {4, 2, 0, 0, 0x00, 0x00, 'x'});
  struct Case {
    const char* name;
    Bytes image;
  } const kCases[] = {
      {"blockBytes 0", withBlockBytes(0)},
      {"blockBytes 30,000", withBlockBytes(30000)},
      {"blockBytes 65,536", withBlockBytes(65536)},
      {"an index whose entry 0 is 516", oneEntry},
      {"a header cut short", Bytes(good.begin(), good.begin() + 8)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Basic basic(c.image);
    Bytes out;
    // With 32 KiB blocks of 16 sectors, 16 and 31 are the first and last sectors of block 0 and 32
    // opens block 1, so the reads cover both blocks and the boundary between them.
    for (std::uint32_t n : {16u, 17u, 31u, 32u}) {
      EXPECT_EQ(basic.Read(n, out), 0);
    }
  }
}

} // namespace
