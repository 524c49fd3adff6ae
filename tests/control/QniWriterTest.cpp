/*
 * Drives QniWriter through whole images into an in-memory or file sink and checks every byte it
 * produces: the header, the block index that Start reserves and Finish fills in, compressed or
 * stored blocks, the bad-sector bitmap and the audio track records. It also covers ReadQniTexts
 * and WriteQniTexts, which edit the header texts of a finished file in place. An image is made by
 * Start, then one WriteBlock per block in order, then optional MarkBadSector and AddTrackRecord
 * calls, then Finish. The helpers build specs, sector data and expected bytes, and CheckBlocks
 * decodes each block again with LZO or zlib. The failure tests check that a refused or failed call
 * leaves the writer refusing everything after it.
 */
#include "control/QniWriter.h"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using qni::QniImageSpec;

// Records a failure and returns 0 when the four bytes are not all inside b, so a short image fails
// the test instead of reading past the vector.
std::uint32_t Le32(const Bytes& b, std::uint64_t at) {
  EXPECT_LE(at + 4, b.size());
  if (at + 4 > b.size()) {
    return 0;
  }
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Copies without bounds checks; callers pass offsets inside the buffer.
void PutBytes(Bytes& b, std::size_t at, std::initializer_list<std::uint8_t> v) {
  std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutText(Bytes& b, std::size_t at, const char* s) {
  std::memcpy(b.data() + at, s, std::strlen(s));
}

// On an overrun it records a failure and returns an empty vector, so the comparison that follows
// fails instead of crashing.
Bytes Slice(const Bytes& b, std::uint64_t at, std::uint64_t size) {
  if (at + size > b.size()) {
    ADD_FAILURE() << "slice " << at << "+" << size << " past " << b.size();
    return {};
  }
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Builds a TOC entry whose address is a big-endian 32-bit LBA, as a drive answers when asked for
// LBAs; a negative lba such as -151 is stored in two's complement as FF FF FF 69.
CdTocEntry DriveEntry(std::uint8_t adrControl, std::uint8_t track, std::int32_t lba) {
  auto a = static_cast<std::uint32_t>(lba);
  return {0,
          adrControl,
          track,
          0,
          {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
           static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)}};
}

// A one-track data disc whose lead-out lies at sectorCount, as a drive answers READ TOC.
CdToc DataDiscToc(std::int32_t sectorCount) {
  // 0x12 = 18 bytes: two track-number bytes plus two 8-byte entries.
  CdToc toc{};
  toc.length[1] = 0x12;
  toc.firstTrack = 1;
  toc.lastTrack = 1;
  toc.entries[0] = DriveEntry(0x14, 1, 0);
  // Track 0xAA is the lead-out, so the TOC agrees with the sector count that Spec gives the
  // writer.
  toc.entries[1] = DriveEntry(0x14, 0xAA, sectorCount);
  return toc;
}

QniImageSpec Spec(std::uint32_t type, std::uint32_t compression, std::uint32_t sectorCount) {
  QniImageSpec s;
  s.imageType = type;
  s.compression = compression;
  s.sectorCount = sectorCount;
  s.driveToc = DataDiscToc(static_cast<std::int32_t>(sectorCount));
  return s;
}

enum class Fill { kPattern, kNoise };

// The sectors of a disc: a repeating pattern that compresses well, or noise that does not.
Bytes DiscSectors(std::uint32_t count, std::uint32_t sectorSize, Fill fill) {
  // The size is computed in size_t so that count × sectorSize cannot overflow 32 bits.
  Bytes b(std::size_t{count} * sectorSize);
  // The fixed seed makes the noise, and so every expected byte, the same on every run.
  std::mt19937 noise(12345);
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i] = fill == Fill::kPattern ? static_cast<std::uint8_t>((i / sectorSize) * 7 + i % 13)
                                  : static_cast<std::uint8_t>(noise());
  }
  return b;
}

std::span<const std::uint8_t> BlockOf(const Bytes& disc, std::uint32_t sectorCount,
                                      std::uint32_t sectorSize, std::uint32_t block) {
  // Block b starts 24 × b sectors in, and its size comes from SectorsInBlock. With 30 sectors,
  // block 0 spans 24 sectors and block 1 spans 6; the trailing empty block of an exact multiple
  // gives an empty span.
  std::size_t first = std::size_t{block} * kQniSectorsPerBlock * sectorSize;
  std::size_t size = std::size_t{qni::SectorsInBlock(sectorCount, block)} * sectorSize;
  return std::span<const std::uint8_t>(disc).subspan(first, size);
}

[[nodiscard]] bool WriteAllBlocks(qni::QniWriter& w, const Bytes& disc, std::uint32_t sectorCount,
                                  std::uint32_t sectorSize) {
  // Every block is passed in order, including the final empty one, because the writer expects
  // BlockCount blocks before Finish.
  for (std::uint32_t b = 0; b < qni::BlockCount(sectorCount); ++b) {
    if (!w.WriteBlock(BlockOf(disc, sectorCount, sectorSize, b))) {
      return false;
    }
  }
  return true;
}

Bytes Decompress(std::uint32_t compression, const Bytes& packed, std::size_t expectedSize) {
  // The 64 spare bytes let a block that decodes a little longer than expected come back whole, so
  // the comparison reports it.
  Bytes out(expectedSize + 64);
  if (compression == kQniLzo1x) {
    // The static local makes lzo_init run once per process, before the first LZO decode.
    static const int ready = lzo_init();
    EXPECT_EQ(ready, LZO_E_OK);
    lzo_uint len = out.size();
    Bytes in = packed;
    EXPECT_EQ(lzo1x_decompress_safe(in.data(), in.size(), out.data(), &len, nullptr), LZO_E_OK);
    out.resize(len);
  } else {
    uLongf len = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &len, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    out.resize(len);
  }
  return out;
}

// Walks the index of a finished compressed image and checks every block against the sectors it
// was made from; returns the offset just past the last block.
std::uint64_t CheckBlocks(const Bytes& image, std::uint32_t compression, const Bytes& disc,
                          std::uint32_t sectorCount, std::uint32_t sectorSize, Fill fill) {
  // After the 5304-byte header comes a 32-bit block count and then one 32-bit offset per block.
  // With 30 sectors there are 2 blocks, so the first block starts at 5304 + 4 + 8 = 5316.
  std::uint32_t blockCount = qni::BlockCount(sectorCount);
  EXPECT_EQ(Le32(image, kQniHeaderSize), blockCount);
  std::uint64_t next = kQniHeaderSize + 4 + 4ull * blockCount;
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    std::uint32_t offset = Le32(image, kQniHeaderSize + 4 + 4ull * b);
    EXPECT_EQ(offset, next) << "blocks follow the index and each other back to back";
    // Each block starts with a 32-bit word: the top bit marks stored data and the low bits give
    // the length of the bytes after it.
    std::uint32_t word = Le32(image, offset);
    auto sectors = BlockOf(disc, sectorCount, sectorSize, b);
    Bytes expected(sectors.begin(), sectors.end());
    std::uint32_t length = qni::BlockLength(word);
    Bytes stored = Slice(image, offset + 4ull, length);
    // Empty blocks and noise must be stored exactly, with the flag and the full size. Patterned
    // blocks must be compressed, shorter than their sectors and must decode back to them.
    if (expected.empty() || fill == Fill::kNoise) {
      EXPECT_EQ(word, kQniBlockStoredFlag | expected.size());
      EXPECT_EQ(stored, expected);
    } else {
      EXPECT_FALSE(qni::BlockIsStored(word));
      EXPECT_LT(length, expected.size());
      EXPECT_EQ(Decompress(compression, stored, expected.size()), expected);
    }
    // The next block must start right after this block's word and payload.
    next = offset + 4ull + length;
  }
  return next;
}

// A sink that fails its failAt-th write (1-based) and counts them all.
class FailingSink final : public qni::QniSink {
public:
  // Using a failAt of 0 means no call ever matches, so the sink then only counts writes.
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  // A failed write is not passed on, so inner holds only the writes that succeeded.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    if (++calls == failAt_) {
      return false;
    }
    return inner.WriteAt(offset, data, size);
  }
  int calls = 0;
  qni::MemorySink inner;

private:
  int failAt_;
};

// The directory is named after the process id so concurrent test runs do not share files; it is
// created on every call.
std::filesystem::path TempFile(const std::string& name) {
  auto dir =
      std::filesystem::temp_directory_path() / ("QniWriterTest-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as empty.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Repeat(const char* s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) {
    r += s;
  }
  return r;
}

Bytes RepeatBytes(std::initializer_list<std::uint8_t> v, int n) {
  Bytes r;
  for (int i = 0; i < n; ++i) {
    r.insert(r.end(), v);
  }
  return r;
}

TEST(QniWriter, HeaderIsTheDocumentedBytesAndTheIndexPlaceholderFollows) {
  QniImageSpec spec;
  spec.imageType = kQniMixedCd;
  spec.compression = kQniLzo1x;
  // The title is given as UTF-8 and must be stored in GBK; its bytes are the ones expected at
  // offset 76.
  spec.title = "光盘";
  spec.description = "Comment";
  spec.password = "pw";
  spec.sectorCount = 30;
  spec.driveToc.length[1] = 0x1A;
  spec.driveToc.firstTrack = 1;
  spec.driveToc.lastTrack = 2;
  spec.driveToc.entries[0] = DriveEntry(0x14, 1, 0);
  spec.driveToc.entries[1] = DriveEntry(0x10, 2, 20);
  spec.driveToc.entries[2] = DriveEntry(0x10, 0xAA, 30);
  spec.sessionInfo = {{0x00, 0x0A}, 1, 1, DriveEntry(0x14, 1, 16)};

  qni::MemorySink sink;
  qni::QniWriter w(sink);
  ASSERT_TRUE(w.Start(spec));

  // The header plus the index placeholder: a count word and two offsets, because 30 sectors make
  // blocks of 24 and 6.
  Bytes expected(kQniHeaderSize + 4 + 2 * 4, 0);
  PutText(expected, 0, "IQND");
  PutLe32(expected, 4, 1);
  PutLe32(expected, 8, 5304);
  // The maker text comes from the writer's own constant, not from the spec.
  PutText(expected, 12, kQniMakerIdText);
  PutBytes(expected, 76, {0xB9, 0xE2, 0xC5, 0xCC});
  PutText(expected, 332, "Comment");
  PutText(expected, 4428, "pw");
  PutBytes(expected, 4460, {0x00, 0x1A, 1,    2,              // length as the drive gave it, tracks
                            0,    0x14, 1,    0, 0, 0, 2, 0,  // LBA 0 = 00:02:00
                            0,    0x10, 2,    0, 0, 0, 2, 20, // LBA 20 = 00:02:20
                            0,    0x10, 0xAA, 0, 0, 0, 2, 30}); // lead-out LBA 30 = 00:02:30
  PutBytes(expected, 5264, {0x00, 0x0A, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 16}); // unchanged LBA
  PutLe32(expected, 5280, kQniMixedCd);
  PutLe32(expected, 5300, kQniLzo1x);
  PutLe32(expected, 5304, 2); // blockCount; the offsets stay 0 until Finish
  EXPECT_EQ(sink.bytes, expected);

  Bytes disc = DiscSectors(30, kRawSectorSize, Fill::kPattern);
  ASSERT_TRUE(WriteAllBlocks(w, disc, 30, kRawSectorSize));
  // Marking happens after the blocks are written; sector 3 is bit 3 of the first bitmap byte, the
  // 0x08 checked below.
  w.MarkBadSector(3);
  ASSERT_TRUE(w.AddTrackRecord(2, 170, 30, "Disc2.WAV"));
  ASSERT_TRUE(w.Finish());

  std::uint64_t end = CheckBlocks(sink.bytes, kQniLzo1x, disc, 30, kRawSectorSize, Fill::kPattern);
  // Finish fills in the remaining header fields. The layout after the blocks is the bitmap, then
  // the records. 30 sectors give a 4-byte bitmap at end, so the one record starts at end + 4.
  PutLe32(expected, 5284, 1);
  PutLe32(expected, 5288, static_cast<std::uint32_t>(end + 4)); // after the 4-byte bitmap
  PutLe32(expected, 5292, 30);
  PutLe32(expected, 5296, static_cast<std::uint32_t>(end));
  EXPECT_EQ(Slice(sink.bytes, 0, kQniHeaderSize), Slice(expected, 0, kQniHeaderSize));
  EXPECT_EQ(Slice(sink.bytes, end, 4), (Bytes{0x08, 0, 0, 0}));
  // The file ends with the single 140-byte track record.
  ASSERT_EQ(sink.bytes.size(), end + 4 + sizeof(AudioTrackRecord));
}

TEST(QniWriter, CompressedBlocksAreKeptOnlyWhenShorterAndDecodeToTheirSectors) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::uint32_t compression;
    std::uint32_t sectorCount;
    Fill fill;
  } const kCases[] = {
      {"LZO, data CD, short last block", kQniDataCd, kQniLzo1x, 30, Fill::kPattern},
      {"zlib, data CD, short last block", kQniDataCd, kQniZlib, 30, Fill::kPattern},
      {"LZO, mixed CD", kQniMixedCd, kQniLzo1x, 50, Fill::kPattern},
      {"zlib, mixed CD", kQniMixedCd, kQniZlib, 50, Fill::kPattern},
      {"LZO, noise is stored", kQniDataCd, kQniLzo1x, 30, Fill::kNoise},
      {"zlib, noise is stored", kQniMixedCd, kQniZlib, 30, Fill::kNoise},
      {"LZO, one sector", kQniDataCd, kQniLzo1x, 1, Fill::kPattern},
      {"zlib, 48 sectors end with the empty block", kQniDataCd, kQniZlib, 48, Fill::kPattern},
      {"LZO, 48 sectors end with the empty block", kQniMixedCd, kQniLzo1x, 48, Fill::kNoise},
      {"no sectors: the empty block alone", kQniDataCd, kQniZlib, 0, Fill::kPattern},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uint32_t sectorSize = qni::SectorSizeOf(c.type);
    Bytes disc = DiscSectors(c.sectorCount, sectorSize, c.fill);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(c.type, c.compression, c.sectorCount)));
    ASSERT_TRUE(WriteAllBlocks(w, disc, c.sectorCount, sectorSize));
    // The count includes the trailing empty block when the sector count is a multiple of 24.
    EXPECT_EQ(w.BlocksWritten(), qni::BlockCount(c.sectorCount));
    ASSERT_TRUE(w.Finish());
    std::uint64_t end =
        CheckBlocks(sink.bytes, c.compression, disc, c.sectorCount, sectorSize, c.fill);
    // Data CDs have no bitmap and these specs add no records, so the file ends with the last
    // block.
    if (c.type == kQniDataCd) {
      EXPECT_EQ(sink.bytes.size(), end) << "a data CD ends with its last block";
    } else {
      EXPECT_EQ(Le32(sink.bytes, 5296), end) << "the bitmap follows the last block";
    }
  }
}

// 48 = 2 × 24, so the third block is empty. It must be only its stored word 0x80000000 with length
// 0, and the file ends four bytes after it.
TEST(QniWriter, FortyEightSectorsGiveThreeBlocksTheLastABareStoredWord) {
  for (std::uint32_t compression : {kQniLzo1x, kQniZlib}) {
    SCOPED_TRACE(compression);
    Bytes disc = DiscSectors(48, kCookedSectorSize, Fill::kPattern);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(kQniDataCd, compression, 48)));
    ASSERT_TRUE(WriteAllBlocks(w, disc, 48, kCookedSectorSize));
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(Le32(sink.bytes, 5304), 3u);
    // The third offset sits at 5304 + 4 + 2 × 4 in the index.
    std::uint32_t last = Le32(sink.bytes, 5304 + 4 + 2 * 4);
    EXPECT_EQ(Le32(sink.bytes, last), 0x80000000u);
    EXPECT_EQ(sink.bytes.size(), last + 4ull);
  }
}

// With no compression there is no block index: the sectors follow the header directly, so the size
// is 5304 + sectors × sectorSize plus any bitmap. For the mixed case 30 sectors give a 4-byte
// bitmap at 5304 + 30 × 2352.
TEST(QniWriter, StoredImagesHoldPlainSectorsFromTheHeaderOn) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::uint32_t sectorCount;
    std::uint64_t bitmapBytes;
  } const kCases[] = {
      {"data CD", kQniDataCd, 30, 0},
      {"data CD of 48 sectors", kQniDataCd, 48, 0},
      {"mixed CD, bitmap after the sectors", kQniMixedCd, 30, 4},
      {"Video CD", kQniVideoCd, 25, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uint32_t sectorSize = qni::SectorSizeOf(c.type);
    Bytes disc = DiscSectors(c.sectorCount, sectorSize, Fill::kPattern);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(c.type, kQniStored, c.sectorCount)));
    ASSERT_TRUE(WriteAllBlocks(w, disc, c.sectorCount, sectorSize));
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(sink.bytes.size(), kQniHeaderSize + disc.size() + c.bitmapBytes);
    EXPECT_EQ(Slice(sink.bytes, kQniHeaderSize, disc.size()), disc);
    EXPECT_EQ(Le32(sink.bytes, 5300), 0u);
    EXPECT_EQ(Le32(sink.bytes, 5296), c.bitmapBytes ? kQniHeaderSize + disc.size() : 0);
  }
}

TEST(QniWriter, AudioImageIsTheHeaderThenOnlyTheRecords) {
  // Audio images take no blocks, so this 40000-sector spec needs no sector data.
  QniImageSpec spec = Spec(kQniAudioCd, kQniStored, 40000);
  qni::MemorySink sink;
  qni::QniWriter w(sink);
  ASSERT_TRUE(w.Start(spec));
  // A second, never-started writer on the same sink must refuse a block.
  EXPECT_FALSE(qni::QniWriter(sink).WriteBlock({})) << "an unstarted writer takes no block";
  ASSERT_TRUE(w.AddTrackRecord(1, 150, 19850, "Disc1.WAV"));
  ASSERT_TRUE(w.AddTrackRecord(2, 20150, 39850, "Disc2.MP3"));
  ASSERT_TRUE(w.Finish());

  // The records follow the header directly, 140 bytes each, with no index and no bitmap.
  ASSERT_EQ(sink.bytes.size(), kQniHeaderSize + 2 * 140);
  EXPECT_EQ(Le32(sink.bytes, 5280), kQniAudioCd);
  EXPECT_EQ(Le32(sink.bytes, 5284), 2u);
  EXPECT_EQ(Le32(sink.bytes, 5288), kQniHeaderSize);
  EXPECT_EQ(Le32(sink.bytes, 5292), 0u);
  EXPECT_EQ(Le32(sink.bytes, 5296), 0u);
  Bytes second(140, 0);
  PutLe32(second, 0, 2);
  PutLe32(second, 4, 20150);
  PutLe32(second, 8, 39850);
  PutText(second, 12, "Disc2.MP3");
  EXPECT_EQ(Slice(sink.bytes, kQniHeaderSize + 140, 140), second);
}

TEST(QniWriter, AudioImageTakesNoBlockAndWithoutRecordsIsTheHeaderAlone) {
  qni::MemorySink sink;
  qni::QniWriter w(sink);
  ASSERT_TRUE(w.Start(Spec(kQniAudioCd, kQniStored, 48)));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(sink.bytes.size(), kQniHeaderSize);
  // With no records, both the record count and the record offset stay zero.
  EXPECT_EQ(Le32(sink.bytes, 5284), 0u);
  EXPECT_EQ(Le32(sink.bytes, 5288), 0u);

  // A second writer reuses the sink. Offering a block to an audio image is refused, and that
  // refusal makes Finish fail too.
  qni::QniWriter blocks(sink);
  ASSERT_TRUE(blocks.Start(Spec(kQniAudioCd, kQniStored, 48)));
  EXPECT_FALSE(blocks.WriteBlock({}));
  EXPECT_FALSE(blocks.Finish());
}

// Bits are written at the position that bitmap helpers read. The byte count is sectors / 8 + 1, so
// 20 sectors give 3 bytes and 16 give 3 as well. Sectors at or past the sector count are dropped:
// with 20 sectors, 20 and 23 vanish and 7 sets 0x80. With 16 sectors, 15 sets 0x80 in byte 1 and
// 16 sets nothing.
TEST(QniWriter, BadSectorBitmapIsLeastSignificantBitFirst) {
  struct Case {
    const char* name;
    std::uint32_t compression;
    std::uint32_t sectorCount;
    std::vector<std::uint32_t> bad;
    Bytes bitmap;
  } const kCases[] = {
      {"none bad", kQniZlib, 20, {}, {0, 0, 0}},
      {"first, ninth and last", kQniLzo1x, 20, {0, 9, 19}, {0x01, 0x02, 0x08}},
      {"past the image is ignored", kQniStored, 20, {20, 23, 7}, {0x80, 0, 0}},
      {"a multiple of 8 gets one more byte", kQniZlib, 16, {15, 16}, {0, 0x80, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes disc = DiscSectors(c.sectorCount, kRawSectorSize, Fill::kPattern);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(kQniMixedCd, c.compression, c.sectorCount)));
    ASSERT_TRUE(WriteAllBlocks(w, disc, c.sectorCount, kRawSectorSize));
    for (std::uint32_t n : c.bad) {
      w.MarkBadSector(n);
    }
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(Le32(sink.bytes, 5292), c.sectorCount);
    std::uint32_t at = Le32(sink.bytes, 5296);
    EXPECT_EQ(Slice(sink.bytes, at, c.bitmap.size()), c.bitmap);
    // No records were added, so the bitmap is the end of the file.
    EXPECT_EQ(sink.bytes.size(), at + c.bitmap.size());
  }
}

TEST(QniWriter, OnlyMixedImagesHaveABitmap) {
  for (std::uint32_t type : {kQniDataCd, kQniVideoCd}) {
    SCOPED_TRACE(type);
    Bytes disc = DiscSectors(5, qni::SectorSizeOf(type), Fill::kPattern);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(type, kQniStored, 5)));
    // Marking before any block is accepted, but on these types it adds nothing: both bitmap fields
    // stay zero and no bitmap is written.
    w.MarkBadSector(1);
    ASSERT_TRUE(WriteAllBlocks(w, disc, 5, qni::SectorSizeOf(type)));
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(Le32(sink.bytes, 5292), 0u);
    EXPECT_EQ(Le32(sink.bytes, 5296), 0u);
    EXPECT_EQ(sink.bytes.size(), kQniHeaderSize + disc.size());
  }
}

// Each text field keeps its last byte zero, so the title holds at most 255 bytes of its 256, the
// description 4095 of 4096 and the password 31 of 32. Two-byte characters are cut whole: "a" + 127
// characters is 1 + 254 = 255 bytes and fits, while 128 characters would end at byte 256, so only
// 127 remain. 2100 characters keep 2047 (4094 bytes), and 20 password characters keep 15 (30
// bytes).
TEST(QniWriter, HeaderTextsAreGbkCutWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    std::string title, description, password;
    Bytes titleBytes, descriptionBytes, passwordBytes;
  } const kCases[] = {
      {"255 bytes fill the title",
       "a" + Repeat("中", 127),
       "",
       "",
       [] {
         Bytes b{'a'};
         auto z = RepeatBytes({0xD6, 0xD0}, 127);
         b.insert(b.end(), z.begin(), z.end());
         return b;
       }(),
       {},
       {}},
      {"a character across byte 255 is left out",
       Repeat("中", 128),
       "",
       "",
       RepeatBytes({0xD6, 0xD0}, 127),
       {},
       {}},
      {"longer texts are cut", Repeat("x", 300), Repeat("中", 2100), Repeat("曲目", 10),
       Bytes(255, 'x'), RepeatBytes({0xD6, 0xD0}, 2047),
       [] {
         auto b = RepeatBytes({0xC7, 0xFA, 0xC4, 0xBF}, 7);
         b.insert(b.end(), {0xC7, 0xFA});
         return b;
       }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An audio spec is used so that Start alone writes the header, which is checked without any
    // blocks.
    QniImageSpec spec = Spec(kQniAudioCd, kQniStored, 100);
    spec.title = c.title;
    spec.description = c.description;
    spec.password = c.password;
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(spec));
    // The expected text is zero-padded to the whole field, so stale bytes after the text would
    // fail.
    auto field = [&](std::size_t at, std::size_t size, const Bytes& text) {
      Bytes b = text;
      b.resize(size, 0);
      EXPECT_EQ(Slice(sink.bytes, at, size), b);
    };
    field(76, 256, c.titleBytes);
    field(332, 4096, c.descriptionBytes);
    field(4428, 32, c.passwordBytes);
  }
}

// The name field is 128 bytes with at most 127 bytes of text: "a" + 64 characters would be 129
// bytes, so only "a" + 63 characters (127) are kept. 64 characters alone keep 63 (126 bytes),
// because the 64th would end at byte 128. The first record's name sits 12 bytes into the record at
// 5304.
TEST(QniWriter, TrackRecordNamesAreGbkFittedTo127Bytes) {
  struct Case {
    const char* name;
    std::string fileName;
    Bytes stored;
  } const kCases[] = {
      {"ASCII", "Disc2.WAV", {'D', 'i', 's', 'c', '2', '.', 'W', 'A', 'V'}},
      {"Chinese in GBK", "曲目2.WAV", {0xC7, 0xFA, 0xC4, 0xBF, '2', '.', 'W', 'A', 'V'}},
      {"127 bytes fit", "a" + Repeat("中", 64),
       [] {
         Bytes b{'a'};
         auto z = RepeatBytes({0xD6, 0xD0}, 63);
         b.insert(b.end(), z.begin(), z.end());
         return b;
       }()},
      {"a character across byte 127 is left out", Repeat("中", 64), RepeatBytes({0xD6, 0xD0}, 63)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(kQniAudioCd, kQniStored, 100)));
    ASSERT_TRUE(w.AddTrackRecord(1, 150, 100, c.fileName));
    ASSERT_TRUE(w.Finish());
    Bytes name = c.stored;
    name.resize(128, 0);
    EXPECT_EQ(Slice(sink.bytes, kQniHeaderSize + 12, 128), name);
  }
}

TEST(QniWriter, AtMostAHundredTrackRecordsAndOnlyOnMixedAndAudioImages) {
  qni::MemorySink sink;
  qni::QniWriter w(sink);
  ASSERT_TRUE(w.Start(Spec(kQniAudioCd, kQniStored, 100)));
  for (std::uint32_t t = 1; t <= 100; ++t) {
    ASSERT_TRUE(w.AddTrackRecord(t, 150, 160, "t.WAV"));
  }
  // The 101st record is refused, and that leaves the writer failed, so Finish is refused too.
  EXPECT_FALSE(w.AddTrackRecord(101, 150, 160, "t.WAV"));
  EXPECT_FALSE(w.Finish());

  for (std::uint32_t type : {kQniDataCd, kQniVideoCd}) {
    SCOPED_TRACE(type);
    qni::MemorySink other;
    qni::QniWriter d(other);
    ASSERT_TRUE(d.Start(Spec(type, kQniStored, 0)));
    // Data and Video CD images take no track records.
    EXPECT_FALSE(d.AddTrackRecord(1, 150, 160, "t.WAV"));
  }
}

TEST(QniWriter, StartRefusesABadSpecWithoutWriting) {
  CdToc beforeLeadIn = DataDiscToc(20);
  // LBA -151 is one sector before the start of the lead-in, because LBA + 150 gives -1 frames,
  // which MSF cannot express.
  beforeLeadIn.entries[0] = DriveEntry(0x14, 1, -151);
  // At 75 frames per second, 4500 frames are one minute, so a lead-out at 256 minutes plus the
  // 150-frame offset does not fit a one-byte minute.
  CdToc past255Minutes = DataDiscToc(256 * 4500);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::uint32_t compression;
    const CdToc* toc;
  } const kCases[] = {
      {"type 0", 0, kQniStored, nullptr},
      {"type 5", 5, kQniStored, nullptr},
      {"compression 3", kQniDataCd, 3, nullptr},
      {"audio CD compressed", kQniAudioCd, kQniLzo1x, nullptr},
      {"Video CD compressed", kQniVideoCd, kQniZlib, nullptr},
      {"a track before the lead-in", kQniDataCd, kQniStored, &beforeLeadIn},
      {"a lead-out past 255 minutes", kQniDataCd, kQniStored, &past255Minutes},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QniImageSpec spec = Spec(c.type, c.compression, 20);
    if (c.toc != nullptr) {
      spec.driveToc = *c.toc;
    }
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    EXPECT_FALSE(w.Start(spec));
    // A refused Start writes nothing, and the block and Finish calls after it must be refused
    // without writing either.
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_FALSE(w.WriteBlock(BlockOf(DiscSectors(20, 2048, Fill::kPattern), 20, 2048, 0)));
    EXPECT_FALSE(w.Finish());
    EXPECT_TRUE(sink.bytes.empty());
  }
}

TEST(QniWriter, AFailedCallLeavesTheWriterFailed) {
  struct Case {
    const char* name;
    std::uint32_t compression;
    std::uint32_t blocksBefore; // good blocks written before the fault
    int fault; // 0 short block, 1 long block, 2 block past the last, 3 Finish early
  } const kCases[] = {
      {"a block one byte short", kQniZlib, 0, 0},
      {"a block one byte long", kQniStored, 1, 1},
      {"the empty block given sectors", kQniLzo1x, 2, 1},
      {"a block past the last", kQniLzo1x, 3, 2},
      {"Finish before the last block", kQniStored, 2, 3},
      {"Finish before any block", kQniZlib, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes disc = DiscSectors(48, kCookedSectorSize, Fill::kPattern);
    qni::MemorySink sink;
    qni::QniWriter w(sink);
    ASSERT_TRUE(w.Start(Spec(kQniDataCd, c.compression, 48)));
    for (std::uint32_t b = 0; b < c.blocksBefore; ++b) {
      ASSERT_TRUE(w.WriteBlock(BlockOf(disc, 48, kCookedSectorSize, b)));
    }
    // 48 sectors give blocks of 24, 24 and 0 sectors, so the correct size of the next block is 0
    // for block 2. The "long" fault on the empty block is therefore a single byte.
    Bytes wrong(std::size_t{qni::SectorsInBlock(48, c.blocksBefore)} * kCookedSectorSize);
    switch (c.fault) {
    case 0:
      wrong.resize(wrong.size() - 1);
      EXPECT_FALSE(w.WriteBlock(wrong));
      break;
    case 1:
      wrong.resize(wrong.size() + 1);
      EXPECT_FALSE(w.WriteBlock(wrong));
      break;
    case 2:
      EXPECT_FALSE(w.WriteBlock({}));
      break;
    default:
      EXPECT_FALSE(w.Finish());
      break;
    }
    Bytes before = sink.bytes;
    // Block 3 does not exist, so a further block is only offered when one remains.
    if (c.blocksBefore < 3) {
      EXPECT_FALSE(w.WriteBlock(BlockOf(disc, 48, kCookedSectorSize, c.blocksBefore)));
    }
    EXPECT_FALSE(w.Finish());
    EXPECT_EQ(sink.bytes, before) << "a failed writer writes nothing more";
    // Refused blocks are not counted; only the blocks accepted before the fault are.
    EXPECT_EQ(w.BlocksWritten(), c.blocksBefore);
  }
}

TEST(QniWriter, AFailedWriteAnywhereFailsTheImage) {
  // A mixed CD with every part: header, placeholder, two blocks, index, bitmap, records.
  auto make = [](qni::QniSink& sink) {
    Bytes disc = DiscSectors(30, kRawSectorSize, Fill::kPattern);
    qni::QniWriter w(sink);
    std::vector<bool> results;
    results.push_back(w.Start(Spec(kQniMixedCd, kQniLzo1x, 30)));
    for (std::uint32_t b = 0; b < qni::BlockCount(30); ++b) {
      results.push_back(w.WriteBlock(BlockOf(disc, 30, kRawSectorSize, b)));
    }
    w.MarkBadSector(4);
    results.push_back(w.AddTrackRecord(1, 150, 180, "Disc1.WAV"));
    results.push_back(w.Finish());
    return results;
  };
  // The counting run finds how many sink writes a good image needs. Each of those writes is then
  // made to fail in turn.
  FailingSink counting(0);
  std::vector<bool> good = make(counting);
  ASSERT_EQ(good, std::vector<bool>(good.size(), true));
  ASSERT_GE(counting.calls, 9);

  for (int n = 1; n <= counting.calls; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    FailingSink sink(n);
    std::vector<bool> results = make(sink);
    auto firstFailure = std::find(results.begin(), results.end(), false);
    ASSERT_NE(firstFailure, results.end());
    // Once one call has failed, every later call must report failure too.
    EXPECT_EQ(std::find(firstFailure, results.end(), true), results.end())
        << "nothing after the failed write is reported as done";
    EXPECT_EQ(sink.calls, n) << "no write follows the failed one";
  }
}

TEST(QniWriter, FileSinkWritesTheSameImageAsMemory) {
  Bytes disc = DiscSectors(50, kRawSectorSize, Fill::kPattern);
  auto make = [&](qni::QniSink& sink) {
    qni::QniWriter w(sink);
    QniImageSpec spec = Spec(kQniMixedCd, kQniZlib, 50);
    spec.title = "光盘";
    return w.Start(spec) && WriteAllBlocks(w, disc, 50, kRawSectorSize) &&
           w.AddTrackRecord(1, 150, 200, "a.WAV") && w.Finish();
  };
  qni::MemorySink memory;
  ASSERT_TRUE(make(memory));
  auto path = TempFile("same.qni");
  WriteFile(path, Bytes(100000, 0xEE)); // Create truncates what was there
  auto file = qni::FileSink::Create(path.string());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(make(*file));
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(path), memory.bytes);
  std::filesystem::remove(path);
}

// A write past the current end zero-fills the gap. A later write inside the written range
// overwrites only its own bytes, and the file sink must give the same bytes as memory.
TEST(QniWriter, SinksZeroFillTheGapBeforeAWritePastTheEnd) {
  const std::uint8_t tail[] = {1, 2, 3};
  qni::MemorySink memory;
  ASSERT_TRUE(memory.WriteAt(5, tail, 3));
  EXPECT_EQ(memory.bytes, (Bytes{0, 0, 0, 0, 0, 1, 2, 3}));
  ASSERT_TRUE(memory.WriteAt(1, tail, 1));
  EXPECT_EQ(memory.bytes, (Bytes{0, 1, 0, 0, 0, 1, 2, 3}));

  auto path = TempFile("gap.bin");
  auto file = qni::FileSink::Create(path.string());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt(5, tail, 3));
  ASSERT_TRUE(file->WriteAt(1, tail, 1));
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(path), memory.bytes);
  std::filesystem::remove(path);

  // Create returns null when the directory does not exist, instead of making it.
  EXPECT_EQ(qni::FileSink::Create((TempFile("none") / "missing" / "x.qni").string()), nullptr);
}

class QniTextsTest : public ::testing::Test {
protected:
  // Each test gets its own file, named after the test. It is a finished mixed LZO image whose
  // texts are longer than the replacements written by the tests.
  void SetUp() override {
    path_ = TempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     ".qni");
    auto file = qni::FileSink::Create(path_.string());
    ASSERT_NE(file, nullptr);
    Bytes disc = DiscSectors(30, kRawSectorSize, Fill::kPattern);
    qni::QniWriter w(*file);
    QniImageSpec spec = Spec(kQniMixedCd, kQniLzo1x, 30);
    spec.title = "旧的光盘名字 Old title";
    spec.password = "secret";
    spec.description = "一段说明 A comment";
    ASSERT_TRUE(w.Start(spec));
    ASSERT_TRUE(WriteAllBlocks(w, disc, 30, kRawSectorSize));
    ASSERT_TRUE(w.AddTrackRecord(1, 150, 180, "Disc1.WAV"));
    ASSERT_TRUE(w.Finish());
    ASSERT_TRUE(file->Close());
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::filesystem::path path_;
};

TEST_F(QniTextsTest, ReadGivesTheStoredTexts) {
  auto texts = qni::ReadQniTexts(path_.string());
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->title, "旧的光盘名字 Old title");
  EXPECT_EQ(texts->password, "secret");
  EXPECT_EQ(texts->description, "一段说明 A comment");
}

// Each case rewrites one field of the same file in turn, so later cases read the texts left by
// earlier ones. The byte range covers each field except its final byte, which must stay zero: the
// title is 76..330 of 76..331.
TEST_F(QniTextsTest, WriteChangesOnlyTheGivenFieldsBytes) {
  const std::string newText = "新";
  struct Case {
    const char* name;
    bool title, password, description;
    std::size_t first, last; // the bytes that may change
  } const kCases[] = {
      {"title", true, false, false, 76, 330},
      {"password", false, true, false, 4428, 4458},
      {"description", false, false, true, 332, 4426},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto old = qni::ReadQniTexts(path_.string());
    ASSERT_TRUE(old);
    Bytes before = ReadFile(path_);
    ASSERT_TRUE(qni::WriteQniTexts(path_.string(), c.title ? &newText : nullptr,
                                   c.password ? &newText : nullptr,
                                   c.description ? &newText : nullptr));
    Bytes after = ReadFile(path_);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i < c.first || i > c.last) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }
    // The old, longer text leaves nothing behind the new one.
    Bytes field = Slice(after, c.first, c.last + 2 - c.first);
    Bytes expected(field.size(), 0);
    PutBytes(expected, 0, {0xD0, 0xC2});
    EXPECT_EQ(field, expected);
    auto texts = qni::ReadQniTexts(path_.string());
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->title, c.title ? newText : old->title);
    EXPECT_EQ(texts->password, c.password ? newText : old->password);
    EXPECT_EQ(texts->description, c.description ? newText : old->description);
  }
}

// 200 two-byte characters are cut to 127 (254 bytes), and the field's last byte, 331, stays zero.
TEST_F(QniTextsTest, TitleIsCutToTheField) {
  std::string title = Repeat("中", 200);
  ASSERT_TRUE(qni::WriteQniTexts(path_.string(), &title, nullptr, nullptr));
  auto texts = qni::ReadQniTexts(path_.string());
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->title, Repeat("中", 127));
  EXPECT_EQ(ReadFile(path_)[76 + 255], 0);
}

// A wrong magic, a file one byte shorter than the 5304-byte header, or an empty file are refused
// by both calls and left unchanged. A missing file is not created by WriteQniTexts.
TEST(QniTexts, FilesThatAreNoQniImageAreLeftAlone) {
  struct Case {
    const char* name;
    Bytes content;
  } const kCases[] = {
      {"no magic",
       [] {
         Bytes b(6000, 0);
         PutText(b, 0, "IQNX");
         return b;
       }()},
      {"shorter than a header",
       [] {
         Bytes b(5303, 0);
         PutText(b, 0, "IQND");
         return b;
       }()},
      {"empty", {}},
  };
  const std::string title = "t";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto path = TempFile("notqni.bin");
    WriteFile(path, c.content);
    EXPECT_FALSE(qni::ReadQniTexts(path.string()));
    EXPECT_FALSE(qni::WriteQniTexts(path.string(), &title, &title, &title));
    EXPECT_EQ(ReadFile(path), c.content);
    std::filesystem::remove(path);
  }
  EXPECT_FALSE(qni::ReadQniTexts(TempFile("missing.qni").string()));
  EXPECT_FALSE(qni::WriteQniTexts(TempFile("missing.qni").string(), &title, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(TempFile("missing.qni")));
}

} // namespace
