/*
 * Pins the on-disk layout of the QNI header and the audio track record by filling each struct
 * field by field and comparing it byte for byte with a buffer built by hand. It also checks the
 * qni helpers that later code relies on: block counting, the stored-block word, the bad-sector
 * bitmap and the sector size for each image type. Integer fields are written little-endian by
 * PutLe32. The TOC and session bytes keep the big-endian order a drive returns.
 */
#include "records/QniFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes v least significant byte first, so 5304 (0x14B8) becomes B8 14 00 00; the caller must
// have sized the buffer to hold at + 4 bytes.
void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Copies the text without its terminating zero, so it relies on the buffer already being
// zero-filled behind it.
void PutText(std::vector<std::uint8_t>& b, std::size_t at, const char* s) {
  std::memcpy(b.data() + at, s, std::strlen(s));
}

TEST(QniFormat, HeaderFilledThroughTheStructIsTheDocumentedBytes) {
  QniHeader h{};
  std::memcpy(h.magic, kQniMagic, 4);
  h.version = kQniVersion;
  h.headerSize = kQniHeaderSize;
  std::strcpy(h.idText, "maker");
  std::strcpy(h.title, "Title");
  std::strcpy(h.description, "Comment");
  std::strcpy(h.password, "pw");
  // The big-endian length 0x001A = 26 counts the two track-number bytes plus three 8-byte entries,
  // not the length field itself.
  h.toc.length[0] = 0x00;
  h.toc.length[1] = 0x1A;
  h.toc.firstTrack = 1;
  h.toc.lastTrack = 2;
  h.toc.entries[0] = {0, 0x14, 1, 0, {0, 0, 2, 0}};
  h.toc.entries[1] = {0, 0x10, 2, 0, {0, 1, 0, 5}};
  h.toc.entries[2] = {0, 0x10, 0xAA, 0, {0, 3, 4, 5}};
  // The session length 0x000A = 10 is likewise two bytes plus one 8-byte entry.
  h.sessionInfo = {{0x00, 0x0A}, 1, 1, {0, 0x14, 1, 0, {0, 0, 0, 0}}};
  h.imageType = kQniMixedCd;
  h.trackRecordCount = 2;
  h.trackRecordOffset = 0x12345678;
  h.badSectorBits = 4650;
  h.badSectorBitmapOffset = 0x01020304;
  h.compression = kQniLzo1x;

  // Every byte not written below stays zero, so padding inside the struct or a field at the wrong
  // place shows up as a size or byte mismatch.
  std::vector<std::uint8_t> expected(5304, 0);
  PutText(expected, 0, "IQND");
  PutLe32(expected, 4, 1);
  PutLe32(expected, 8, 5304);
  PutText(expected, 12, "maker");
  PutText(expected, 76, "Title");
  PutText(expected, 332, "Comment");
  PutText(expected, 4428, "pw");
  const std::uint8_t toc[] = {0x00, 0x1A, 1, 2,                  // length (big-endian), tracks
                              0, 0x14, 1, 0, 0, 0, 2, 0,         // track 1 at 00:02:00
                              0, 0x10, 2, 0, 0, 1, 0, 5,         // track 2 at 01:00:05
                              0, 0x10, 0xAA, 0, 0, 3, 4, 5};     // lead-out at 03:04:05
  std::memcpy(expected.data() + 4460, toc, sizeof toc);
  const std::uint8_t session[] = {0x00, 0x0A, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0};
  std::memcpy(expected.data() + 5264, session, sizeof session);
  PutLe32(expected, 5280, 2);
  PutLe32(expected, 5284, 2);
  PutLe32(expected, 5288, 0x12345678);
  PutLe32(expected, 5292, 4650);
  PutLe32(expected, 5296, 0x01020304);
  PutLe32(expected, 5300, 1);

  // Asserted first so the memcmp below never reads past the end of h.
  ASSERT_EQ(sizeof h, expected.size());
  EXPECT_EQ(std::memcmp(&h, expected.data(), expected.size()), 0);
  EXPECT_TRUE(qni::HasMagic(h));
}

TEST(QniFormat, TrackRecordIsTheDocumentedBytes) {
  AudioTrackRecord r{};
  r.trackNumber = 2;
  r.startAddress = 20150;
  r.endAddress = 39850;
  std::strcpy(r.fileName, "disc2.WAV");
  std::vector<std::uint8_t> expected(140, 0);
  PutLe32(expected, 0, 2);
  PutLe32(expected, 4, 20150);
  PutLe32(expected, 8, 39850);
  PutText(expected, 12, "disc2.WAV");
  EXPECT_EQ(std::memcmp(&r, expected.data(), expected.size()), 0);
}

// Blocks hold 24 sectors, and a count that is an exact multiple still gets one more, empty, block:
// 100 = 4 × 24 + 4 gives 5 blocks with 4 sectors in the last, while 24 gives 2 with 0. The largest
// count checks that the + 1 does not wrap.
TEST(QniFormat, BlockIndexConventions) {
  struct Case {
    const char* name;
    std::uint32_t sectorCount;
    std::uint32_t blockCount;
    std::uint32_t lastBlockSectors;
  } const kCases[] = {
      {"empty disc", 0, 1, 0},
      {"under one block", 23, 1, 23},
      {"exactly one block ends with an empty block", 24, 2, 0},
      {"48 sectors give three blocks", 48, 3, 0},
      {"240 sectors give eleven blocks", 240, 11, 0},
      {"partial last block", 100, 5, 4},
      {"largest count", 0xFFFFFFFF, 0xFFFFFFFF / 24 + 1, 0xFFFFFFFF % 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qni::BlockCount(c.sectorCount), c.blockCount);
    // The last block has index blockCount - 1, and SectorsInBlock gives the number of sectors that
    // block holds.
    EXPECT_EQ(qni::SectorsInBlock(c.sectorCount, c.blockCount - 1), c.lastBlockSectors);
  }
  // The top bit marks a block kept uncompressed and the low bits hold its length; a word without
  // that bit, like 1234, is a compressed block.
  EXPECT_TRUE(qni::BlockIsStored(0x80000000u));
  EXPECT_EQ(qni::BlockLength(0x80000000u), 0u);
  EXPECT_TRUE(qni::BlockIsStored(0x80000000u | 49152));
  EXPECT_EQ(qni::BlockLength(0x80000000u | 49152), 49152u);
  EXPECT_FALSE(qni::BlockIsStored(1234));
}

// Sector n is bit n % 8 of byte n / 8, so sector 2 sets 0x04 in byte 0 and sector 9 sets 0x02 in
// byte 1; 20 sectors need 3 bytes.
TEST(QniFormat, BadSectorBitmapIsLeastSignificantBitFirst) {
  std::uint8_t bitmap[3] = {};
  const std::uint32_t bits = 20;
  ASSERT_EQ(qni::BitmapBytes(bits), 3u);
  qni::MarkBadSector(bitmap, 2);
  qni::MarkBadSector(bitmap, 9);
  EXPECT_EQ(bitmap[0], 0x04);
  EXPECT_EQ(bitmap[1], 0x02);
  for (std::uint32_t n = 0; n < bits; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(qni::SectorIsBad(bitmap, bits, n), n == 2 || n == 9);
  }
  // Sectors the bitmap does not cover are refused, and so is a byte beyond a short bitmap.
  EXPECT_TRUE(qni::SectorIsBad(bitmap, bits, bits));
  // The span is one byte long, so sector 8 lies in a byte that is not there and must be reported
  // as bad rather than read.
  EXPECT_TRUE(qni::SectorIsBad(std::span<const std::uint8_t>(bitmap, 1), bits, 8));
  // The largest count must not wrap: 0xFFFFFFFF sectors give 0x20000000 bytes.
  EXPECT_EQ(qni::BitmapBytes(0xFFFFFFFF), 0x20000000ull);
}

// Data CDs store 2048-byte cooked sectors and the other three types store 2352-byte raw sectors;
// unknown types such as 0 and 5 give 0.
TEST(QniFormat, SectorSizeByImageType) {
  EXPECT_EQ(qni::SectorSizeOf(kQniDataCd), 2048u);
  EXPECT_EQ(qni::SectorSizeOf(kQniMixedCd), 2352u);
  EXPECT_EQ(qni::SectorSizeOf(kQniAudioCd), 2352u);
  EXPECT_EQ(qni::SectorSizeOf(kQniVideoCd), 2352u);
  EXPECT_EQ(qni::SectorSizeOf(0), 0u);
  EXPECT_EQ(qni::SectorSizeOf(5), 0u);
}

} // namespace
