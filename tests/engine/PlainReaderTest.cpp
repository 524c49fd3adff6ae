/*
 * Checks the plain-image reader. FindPrimaryVolume looks for the CD001 volume descriptor in a file
 * and reports a layout of sector size, byte offset of the anchor sector and the anchor sector
 * itself. ReadPlainSector uses such a layout to read sector n cooked or raw. The images are
 * fixtures held as in-memory files, some shifted behind a filler header and some damaged or cut
 * short, and every refusal must give no layout or 0.
 */
#include "engine/PlainReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;

// Puts headerBytes of 0x5A filler before the image, so every expected offset grows by exactly that
// much, as 32768 + 1000 = 33768.
Bytes WithHeader(std::size_t headerBytes, const Bytes& image) {
  Bytes out(headerBytes + image.size(), 0x5A);
  std::copy(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(headerBytes));
  return out;
}

TEST(PlainReader, FindsThePrimaryVolume) {
  Bytes idAtStart = fixtures::PlainIso(40);
  // The descriptor at sector 16 loses its first six bytes, leaving CD001 only at offset 0, which
  // must not count as a volume.
  std::memcpy(idAtStart.data(), "CD001", 5);
  std::memset(idAtStart.data() + 16 * 2048, 0, 6); // no descriptor at the fixed place
  Bytes splitId = fixtures::PlainIso(40);
  std::memset(splitId.data() + 16 * 2048, 0, 6);
  // Writing at 16384 - 2 puts the five id bytes across offset 16384.
  std::memcpy(splitId.data() + 16384 - 2, "CD001", 5); // across two chunks
  Bytes rawTooEarly(40000, 0);
  // A raw-looking descriptor whose anchor would lie before the start of the file.
  rawTooEarly[5] = 1;
  std::memcpy(&rawTooEarly[6], "CD001", 5);
  std::memcpy(&rawTooEarly[5 + 2353], "CD001", 5);

  // Expected anchors are sector 16 at 16 * 2048 = 32768 for ISO and 16 * 2352 = 37632 for BIN.
  // Size and offset are checked only when a volume is found.
  struct Case {
    const char* name;
    Bytes image;
    bool found;
    std::uint32_t sectorSize;
    std::int64_t anchorOffset;
  } const kCases[] = {
      {"standard ISO", fixtures::PlainIso(40), true, 2048, 32768},
      {"ISO with CD001 in its system area", fixtures::PlainIso(40, true), true, 2048, 32768},
      {"mode 1 BIN", fixtures::RawBin(40, 1), true, 2352, 37632},
      {"mode 2 BIN", fixtures::RawBin(40, 2), true, 2352, 37632},
      {"ISO behind a 1000-byte header", WithHeader(1000, fixtures::PlainIso(40)), true, 2048,
       33768},
      {"mode 1 BIN behind a 1000-byte header", WithHeader(1000, fixtures::RawBin(40, 1)), true,
       2352, 38632},
      {"CD001 at offset 0", idAtStart, false, 0, 0},
      {"CD001 split across two chunks", splitId, false, 0, 0},
      {"raw anchor before the file", rawTooEarly, false, 0, 0},
      {"no volume", Bytes(200000, 0), false, 0, 0},
      {"empty file", Bytes(), false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fixtures::MemoryFile file(c.image);
    std::optional<engine::PlainLayout> layout = engine::FindPrimaryVolume(file);
    ASSERT_EQ(layout.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(layout->sectorSize, c.sectorSize);
      EXPECT_EQ(layout->anchorOffset, c.anchorOffset);
      EXPECT_EQ(layout->anchorSector, 16u);
    }
  }
}

// A layout anchored at 16 with offset 32768 must give the same sectors as one anchored at 0 with
// offset 0, since 16 * 2048 = 32768.
TEST(PlainReader, ReadsSectorsAtTheAnchor) {
  struct Case {
    const char* name;
    Bytes image;
    engine::PlainLayout layout;
    std::uint8_t mode; // 0: cooked image
  } const kCases[] = {
      {"ISO from sector 0", fixtures::PlainIso(40), {2048, 0, 0}, 0},
      {"ISO anchored at 16", fixtures::PlainIso(40), {2048, 32768, 16}, 0},
      {"ISO behind a header", WithHeader(1000, fixtures::PlainIso(40)), {2048, 33768, 16}, 0},
      {"mode 1 BIN", fixtures::RawBin(40, 1), {2352, 0, 0}, 1},
      {"mode 2 BIN anchored at 16", fixtures::RawBin(40, 2), {2352, 37632, 16}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fixtures::MemoryFile file(c.image);
    Bytes out(2352);
    // Sector 39 is the last of the 40 written.
    for (std::uint32_t n : {18u, 39u}) {
      SCOPED_TRACE(n);
      ASSERT_EQ(engine::ReadPlainSector(file, c.layout, n, out.data(), false), 1);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 2048), fixtures::CookedSector(n));
      // Raw reads succeed only on BIN images, because a cooked ISO has no 2352-byte form to give.
      int raw = engine::ReadPlainSector(file, c.layout, n, out.data(), true);
      EXPECT_EQ(raw, c.mode != 0 ? 1 : 0);
      if (raw == 1) {
        Bytes expected = fixtures::RawSector(n, c.mode);
        EXPECT_EQ(out, expected);
      }
    }
    // Sector 40 equals the count and lies past the end.
    EXPECT_EQ(engine::ReadPlainSector(file, c.layout, 40, out.data(), false), 0);
  }
}

// None of these has bytes to read. The sizes are neither 2048 nor 2352. Sector 0 with anchor 16 at
// 1000 starts at 1000 - 16 * 2048 = -31768, and sector 1 at -4096 + 2048 = -2048. Sector
// 0xFFFFFFFF lies about 8 TiB into an 80 KiB file.
TEST(PlainReader, RefusesWhatNoPlainImageIs) {
  fixtures::MemoryFile file(fixtures::PlainIso(40));
  Bytes out(2352);
  struct Case {
    const char* name;
    engine::PlainLayout layout;
    std::uint32_t sector;
  } const kCases[] = {
      {"sector size 0", {0, 0, 0}, 18},
      {"sector size 512", {512, 0, 0}, 18},
      {"before the start of the file", {2048, 1000, 16}, 0},
      {"negative anchor", {2048, -4096, 0}, 1},
      {"far past the end", {2048, 0, 0}, 0xFFFFFFFFu},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine::ReadPlainSector(file, c.layout, c.sector, out.data(), false), 0);
  }
}

// One byte short leaves sector 39, bytes 79872 to 81919, incomplete while 38 stays whole. The
// short read fails instead of returning a partial sector.
TEST(PlainReader, TruncatedLastSectorFails) {
  Bytes image = fixtures::PlainIso(40);
  image.pop_back();
  fixtures::MemoryFile file(image);
  Bytes out(2048);
  EXPECT_EQ(engine::ReadPlainSector(file, {2048, 0, 0}, 38, out.data(), false), 1);
  EXPECT_EQ(engine::ReadPlainSector(file, {2048, 0, 0}, 39, out.data(), false), 0);
  Bytes raw = fixtures::RawBin(40, 1);
  // The raw image loses the last 100 of its 40 * 2352 = 94080 bytes.
  raw.erase(raw.end() - 100, raw.end());
  fixtures::MemoryFile rawFile(raw);
  EXPECT_EQ(engine::ReadPlainSector(rawFile, {2352, 0, 0}, 39, out.data(), false), 0);
}

} // namespace
