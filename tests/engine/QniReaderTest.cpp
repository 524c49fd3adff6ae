/*
 * Tests QniReader against QNI images from fixtures::WriteQni, against images patched at fixed
 * header offsets and against one assembled by hand. Open parses the header, the block index, the
 * bad-sector bitmap and the track records. ReadSector then decodes the 24-sector block holding a
 * sector, whether stored, LZO or zlib, and copies out 2048 cooked or 2352 raw bytes. Further tests
 * cover the sector count, audio track lookup by frame, subchannel Q answers, the audio table and
 * Close, while CountingHost's allocation record bounds what crafted fields may allocate.
 */
#include "engine/QniReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <lzo/lzo1x.h>

#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::QniImage;

// Copies v's bytes in host order, so the file holds little-endian words on a little-endian host. b
// grows when the word would end past it, so writing at b.size() appends.
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) {
    b.resize(at + 4);
  }
  std::memcpy(&b[at], &v, 4);
}

// Members are built in declaration order, so host and file exist before reader takes the host, and
// reader is destroyed first.
struct OpenImage {
  explicit OpenImage(Bytes bytes, bool withTracks = true) : file(std::move(bytes)), reader(host) {
    reader.Open(file, withTracks);
  }
  // The output starts as 0xCC so that bytes a failed or short read leaves untouched stay visible
  // in comparisons.
  Bytes Read(std::uint32_t n, bool raw, int* result) {
    Bytes out(raw ? kRawSectorSize : kCookedSectorSize, 0xCC);
    *result = reader.ReadSector(file, n, out.data(), raw);
    return out;
  }
  fixtures::CountingHost host;
  fixtures::MemoryFile file;
  engine::QniReader reader;
};

QniImage Image(std::uint32_t type, std::uint32_t compression, std::uint32_t count) {
  QniImage image;
  image.imageType = type;
  image.compression = compression;
  image.sectorCount = count;
  return image;
}

TEST(QniReader, RoundTripsThroughTheWriter) {
  QniImage mixed = Image(kQniMixedCd, kQniLzo1x, 50);
  mixed.badSectors = {7};
  mixed.tracks = {{2, 30 + 150, 50 + 150, "Fixture2.WAV"}};
  QniImage storedWithBit31 = Image(kQniDataCd, kQniLzo1x, 50);
  // Sectors 24 to 47 make up block 1 and are filled with noise, which is the block the case name
  // says is stored with bit 31 inside an LZO image.
  storedWithBit31.noiseSectors = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                  36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  // cooked and raw say which read forms should succeed: type 1 data images give only cooked
  // sectors, while types 2 and 4 give both.
  struct Case {
    const char* name;
    QniImage image;
    bool cooked;
    bool raw;
  } const kCases[] = {
      {"type 1 stored", Image(kQniDataCd, kQniStored, 50), true, false},
      {"type 1 LZO", Image(kQniDataCd, kQniLzo1x, 50), true, false},
      {"type 1 LZO, incompressible block stored with bit 31", storedWithBit31, true, false},
      {"type 1 zlib", Image(kQniDataCd, kQniZlib, 50), true, false},
      {"type 1 zlib, count a multiple of 24", Image(kQniDataCd, kQniZlib, 48), true, false},
      {"type 2 LZO with bitmap and records", mixed, true, true},
      {"type 2 zlib, count a multiple of 24", Image(kQniMixedCd, kQniZlib, 48), true, true},
      {"type 2 stored", Image(kQniMixedCd, kQniStored, 50), true, true},
      {"type 4 stored raw", Image(kQniVideoCd, kQniStored, 50), true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenImage open(fixtures::WriteQni(c.image));
    const std::uint32_t last = c.image.sectorCount - 1;
    // 0 and 23 bound block 0, and 24 starts block 1. Going back to 1 and 7 after the last sector
    // makes the reader return to an earlier block.
    for (std::uint32_t n : {0u, 23u, 24u, last, 1u, 7u}) {
      SCOPED_TRACE(n);
      // Only the mixed case marks sector 7 bad, and then both read forms fail.
      bool bad = n == 7 && !c.image.badSectors.empty();
      int result = 0;
      Bytes cooked = open.Read(n, false, &result);
      EXPECT_EQ(result, c.cooked && !bad ? 1 : 0);
      if (result == 1) {
        EXPECT_EQ(cooked, fixtures::QniCookedBytes(c.image, n));
      }
      Bytes raw = open.Read(n, true, &result);
      EXPECT_EQ(result, c.raw && !bad ? 1 : 0);
      if (result == 1) {
        EXPECT_EQ(raw, fixtures::QniSectorBytes(c.image, n));
      }
    }
    int result = -1;
    (void)open.Read(c.image.sectorCount, false, &result);
    EXPECT_EQ(result, 0) << "the sector at the count lies past the image";
  }
}

TEST(QniReader, AudioImageReadsNoSectorsButKeepsTocAndTracks) {
  QniImage audio = Image(kQniAudioCd, kQniStored, 9000);
  audio.tracks = {{1, 150, 4350, "Fixture1.WAV"}, {2, 4500, 8850, "Fixture2.WAV"}};
  audio.driveToc = fixtures::DriveToc({0, 4350}, {0x10, 0x10, 0x10}, 9000);
  OpenImage open(fixtures::WriteQni(audio));
  int result = -1;
  (void)open.Read(0, false, &result);
  EXPECT_EQ(result, 0);
  (void)open.Read(0, true, &result);
  EXPECT_EQ(result, 0);
  // The TOC and both track records survive even though no sector can be read.
  EXPECT_EQ(open.reader.Header().toc.lastTrack, 2);
  ASSERT_EQ(open.reader.TrackRecords().size(), 2u);
}

// 72 sectors make three blocks, and every damage hits block 1, sectors 24 to 47. Sector 30 fails,
// while 3 and 4 in block 0 and 50 in block 2 still read, also after the failed decode.
TEST(QniReader, CorruptBlockFailsAndLeavesTheGoodBlockIntact) {
  QniImage image = Image(kQniDataCd, kQniLzo1x, 72);
  Bytes bytes = fixtures::WriteQni(image);
  std::uint32_t indexB;
  // The block index follows the blockCount word at kQniHeaderSize, four bytes per block, so block
  // 1's offset is at kQniHeaderSize + 8.
  std::memcpy(&indexB, &bytes[kQniHeaderSize + 4 + 4], 4); // block 1
  struct Case {
    const char* name;
    std::function<void(Bytes&)> corrupt;
  } const kCases[] = {
      {"garbage LZO",
       [&](Bytes& b) {
         for (std::size_t i = indexB + 4; i < indexB + 64; ++i) {
           b[i] = static_cast<std::uint8_t>(i * 37);
         }
       }},
      {"length word over capacity", [&](Bytes& b) { PutLe32(b, indexB, 24 * 2048 + 1); }},
      {"stored length over capacity",
       [&](Bytes& b) { PutLe32(b, indexB, kQniBlockStoredFlag | (24 * 2048 + 1)); }},
      {"block offset past the end of the file",
       [&](Bytes& b) { PutLe32(b, kQniHeaderSize + 8, 0xFFFFFFF0u); }},
      {"stored block cut short by the end of the file",
       [&](Bytes& b) {
         // The load fills the buffer with 30000 bytes before it fails.
         auto at = static_cast<std::uint32_t>(b.size());
         // A stored block claiming the full 49152 bytes is appended with only 30000 bytes after
         // it, and block 1's index entry is pointed at it.
         PutLe32(b, at, kQniBlockStoredFlag | (24 * 2048));
         b.resize(b.size() + 30000, 0xAB);
         PutLe32(b, kQniHeaderSize + 8, at);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = bytes;
    c.corrupt(damaged);
    OpenImage open(damaged);
    int result = 0;
    EXPECT_EQ(open.Read(3, false, &result), fixtures::CookedSector(3));
    EXPECT_EQ(result, 1);
    (void)open.Read(30, false, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(open.Read(4, false, &result), fixtures::CookedSector(4));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(open.Read(50, false, &result), fixtures::CookedSector(50));
    EXPECT_EQ(result, 1);
  }
}

TEST(QniReader, BlockThatDecodesShortFailsTheSectorsItDoesNotHold) {
  // Block 0 claims 24 sectors but its LZO data holds 10 and a half.
  QniImage image = Image(kQniDataCd, kQniLzo1x, 30);
  Bytes bytes = fixtures::WriteQni(image);
  Bytes shortData;
  // Ten whole sectors plus 1024 bytes make 10 * 2048 + 1024 = 21504 bytes, so sector 9 decodes
  // whole, 10 only half and 11 not at all.
  for (std::uint32_t n = 0; n < 10; ++n) {
    Bytes s = fixtures::CookedSector(n);
    shortData.insert(shortData.end(), s.begin(), s.end());
  }
  shortData.resize(shortData.size() + 1024, 'x');
  // Twice the input leaves room for any growth LZO may give on this data.
  Bytes packed(shortData.size() * 2);
  lzo_uint packedLength = 0;
  // LZO's work memory counted in lzo_align_t units, rounded up by one.
  std::vector<lzo_align_t> work(LZO1X_1_MEM_COMPRESS / sizeof(lzo_align_t) + 1);
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  ASSERT_EQ(lzo1x_1_compress(shortData.data(), shortData.size(), packed.data(), &packedLength,
                             work.data()),
            LZO_E_OK);
  // The packed block is appended with its length word and becomes block 0 through the index entry
  // at kQniHeaderSize + 4.
  std::uint32_t at = static_cast<std::uint32_t>(bytes.size());
  PutLe32(bytes, at, static_cast<std::uint32_t>(packedLength));
  bytes.insert(bytes.end(), packed.begin(), packed.begin() + packedLength);
  PutLe32(bytes, kQniHeaderSize + 4, at);

  OpenImage open(bytes);
  int result = 0;
  EXPECT_EQ(open.Read(9, false, &result), fixtures::CookedSector(9));
  EXPECT_EQ(result, 1);
  (void)open.Read(10, false, &result);
  EXPECT_EQ(result, 0) << "half a sector decoded: the rest would be stale bytes";
  (void)open.Read(11, false, &result);
  EXPECT_EQ(result, 0);
}

// A QNI image assembled byte by byte at the format's offsets, without the writer or the structs:
// type 2, LZO, 48 sectors; block 0 stored, block 1 compressed directly with lzo1x_1_compress,
// block 2 the bare empty word; a bitmap whose first byte is 0x04.
TEST(QniReader, ReadsAnImageAssembledByHand) {
  // A 5304-byte header: the magic, a 1 at 4, headerSize 5304 at 8, the image type at 5280 and the
  // compression at 5300, with blockCount at the header's end.
  Bytes file(5304, 0);
  std::memcpy(&file[0], "IQND", 4);
  PutLe32(file, 4, 1);
  PutLe32(file, 8, 5304);
  PutLe32(file, 5280, 2); // mixed CD
  PutLe32(file, 5300, 1); // LZO
  PutLe32(file, 5304, 3); // blockCount
  // Room for blockCount and three block offsets at 5308, 5312 and 5316: 5304 + 4 + 12 = 5320.
  file.resize(5304 + 4 + 12);

  Bytes block0, block1;
  // Block 0 holds raw mode 1 sectors 0 to 23 and block 1 raw mode 2 sectors 24 to 47, 24 * 2352 =
  // 56448 bytes each.
  for (std::uint32_t n = 0; n < 24; ++n) {
    Bytes s = fixtures::RawSector(n, 1);
    block0.insert(block0.end(), s.begin(), s.end());
    Bytes t = fixtures::RawSector(24 + n, 2);
    block1.insert(block1.end(), t.begin(), t.end());
  }
  PutLe32(file, 5308, static_cast<std::uint32_t>(file.size()));
  // Bit 31 marks block 0 stored, so its 56448 bytes follow the length word unchanged.
  PutLe32(file, file.size(), 0x80000000u | static_cast<std::uint32_t>(block0.size()));
  file.insert(file.end(), block0.begin(), block0.end());

  // The compressed output gets input + input / 16 + 64 + 3 = 60043 bytes.
  Bytes packed(block1.size() + block1.size() / 16 + 64 + 3);
  lzo_uint packedLength = 0;
  std::vector<lzo_align_t> work(LZO1X_1_MEM_COMPRESS / sizeof(lzo_align_t) + 1);
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  ASSERT_EQ(lzo1x_1_compress(block1.data(), block1.size(), packed.data(), &packedLength,
                             work.data()),
            LZO_E_OK);
  PutLe32(file, 5312, static_cast<std::uint32_t>(file.size()));
  PutLe32(file, file.size(), static_cast<std::uint32_t>(packedLength));
  file.insert(file.end(), packed.begin(), packed.begin() + packedLength);

  PutLe32(file, 5316, static_cast<std::uint32_t>(file.size()));
  // The bare flag word is a stored block of length 0, which is the empty block 2.
  PutLe32(file, file.size(), 0x80000000u);

  std::uint32_t bitmapAt = static_cast<std::uint32_t>(file.size());
  // 48 / 8 + 1 = 7 bytes. 0x04 in byte 0 marks sector 2 bad, which the reads below fail while 1
  // and 3 succeed.
  Bytes bitmap(48 / 8 + 1, 0);
  bitmap[0] = 0x04;
  file.insert(file.end(), bitmap.begin(), bitmap.end());
  // badSectorBits 48 goes at 5292 and the bitmap's offset at 5296.
  PutLe32(file, 5292, 48);
  PutLe32(file, 5296, bitmapAt);

  OpenImage open(file);
  int result = 0;
  (void)open.Read(2, true, &result);
  EXPECT_EQ(result, 0);
  for (std::uint32_t n : {1u, 3u}) {
    EXPECT_EQ(open.Read(n, true, &result), fixtures::RawSector(n, 1));
    EXPECT_EQ(result, 1);
  }
  Bytes expected = fixtures::RawSector(30, 2);
  EXPECT_EQ(open.Read(30, true, &result), expected);
  EXPECT_EQ(result, 1);
  // A cooked read of the mode 2 raw sector gives raw bytes 24 to 2071.
  EXPECT_EQ(open.Read(30, false, &result), Bytes(expected.begin() + 24, expected.begin() + 2072));
  (void)open.Read(47, true, &result);
  EXPECT_EQ(result, 1);
  (void)open.Read(48, true, &result); // in the empty block, and beyond badSectorBits
  EXPECT_EQ(result, 0);
}

// Each case patches one header word of a good image. Reads must then fail, and no allocation may
// reach 1 MiB.
TEST(QniReader, BadHeaderFieldsLeaveAStateWhoseReadsFail) {
  const Bytes good = fixtures::WriteQni(Image(kQniMixedCd, kQniLzo1x, 50));
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  } const kCases[] = {
      {"headerSize below the header", 8, 100},
      {"headerSize far past the file", 8, 0xFFFFFF00u},
      {"blockCount 0", 5304, 0},
      {"blockCount absurd", 5304, 0xFFFFFFFFu},
      {"unknown compression", 5300, 7},
      {"unknown image type", 5280, 9},
      {"badSectorBits absurd", 5292, 0xFFFFFFFFu},
      {"bitmap past the end of the file", 5296, 0xFFFFFF00u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    PutLe32(bytes, c.offset, c.value);
    OpenImage open(bytes);
    int result = -1;
    (void)open.Read(1, false, &result);
    EXPECT_EQ(result, 0);
    EXPECT_LT(open.host.largest, 1u << 20) << "no allocation sized by a crafted field";
  }
}

// Offsets 5284 and 5288 hold the record count and offset. A count of 2 when one record was written
// runs past the file, and then no record at all is kept.
TEST(QniReader, TrackRecordsAreBoundedAndReadWhole) {
  QniImage image = Image(kQniMixedCd, kQniLzo1x, 50);
  image.tracks = {{2, 180, 200, "Fixture2.WAV"}};
  const Bytes good = fixtures::WriteQni(image);
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  } const kCases[] = {
      {"count absurd", 5284, 0x40000000u},
      {"offset past the end", 5288, 0xFFFFFF00u},
      {"count past the end of the file", 5284, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    PutLe32(bytes, c.offset, c.value);
    OpenImage open(bytes);
    EXPECT_TRUE(open.reader.TrackRecords().empty());
    EXPECT_LT(open.host.largest, 1u << 20);
  }
}

// Counts come from the drive TOC: the lead-out LBA when the only track is data, or 250 - 100 = 150
// when track 2 is the data track.
TEST(QniReader, SectorCountOfTheFirstDataTrack) {
  QniImage oneTrack = Image(kQniDataCd, kQniLzo1x, 1000);
  QniImage dataSecond = Image(kQniMixedCd, kQniLzo1x, 300);
  dataSecond.driveToc = fixtures::DriveToc({0, 100, 250}, {0x10, 0x14, 0x10, 0x10}, 300);
  QniImage noData = Image(kQniAudioCd, kQniStored, 300);
  noData.driveToc = fixtures::DriveToc({0, 100}, {0x10, 0x10, 0x10}, 300);
  struct Case {
    const char* name;
    QniImage image;
    std::uint32_t count;
  } const kCases[] = {
      {"one data track: its lead-out LBA", oneTrack, 1000},
      {"data track 2 counts that track only", dataSecond, 150},
      {"no data track", noData, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenImage open(fixtures::WriteQni(c.image));
    EXPECT_EQ(open.reader.SectorCount(open.file.Length()), c.count);
  }
}

TEST(QniReader, SectorCountWithoutTocComesFromTheFileLength) {
  Bytes bytes = fixtures::WriteQni(Image(kQniDataCd, kQniStored, 30));
  // Zeroing the TOC leaves the file length as the only source, which gives 30 for this stored
  // image.
  std::memset(&bytes[offsetof(QniHeader, toc)], 0, sizeof(CdToc));
  {
    OpenImage open(bytes);
    EXPECT_EQ(open.reader.SectorCount(open.file.Length()), 30u);
  }
  // A stored image shorter than its header counts nothing rather than a wrapped count.
  PutLe32(bytes, 8, static_cast<std::uint32_t>(bytes.size() + 4096));
  OpenImage open(bytes);
  EXPECT_EQ(open.reader.SectorCount(open.file.Length()), 0u);
}

// 96 zlib sectors make four blocks and reading 0 to 47 touches two. Four file reads after Open
// show each decoded block stays in use for its other 23 sectors.
TEST(QniReader, SequentialReadsDecodeEachBlockOnce) {
  OpenImage open(fixtures::WriteQni(Image(kQniDataCd, kQniZlib, 96)));
  int readsAfterOpen = open.file.reads;
  int result = 0;
  for (std::uint32_t n = 0; n < 48; ++n) {
    (void)open.Read(n, false, &result);
    ASSERT_EQ(result, 1);
  }
  // Two blocks: a length word and the block's bytes each.
  EXPECT_EQ(open.file.reads - readsAfterOpen, 4);
}

// offset is the frame minus the track's start, 5000 - 4500 = 500. A track covers its start up to
// but not including its end, so 4200 and 8850 find nothing.
TEST(QniReader, AudioTracksByFrame) {
  QniImage image = Image(kQniAudioCd, kQniStored, 9000);
  image.driveToc = fixtures::DriveToc({0, 4350}, {0x10, 0x10, 0x10}, 9000);
  image.tracks = {{1, 150, 4200, "Fixture1.WAV"}, {2, 4500, 8850, "Fixture2.WAV"}};
  OpenImage open(fixtures::WriteQni(image));
  struct Case {
    const char* name;
    std::uint32_t frame;
    bool found;
    std::uint32_t track, offset;
  } const kCases[] = {
      {"start of track 1", 150, true, 1, 0},
      {"inside track 2", 5000, true, 2, 500},
      {"endAddress is no track", 4200, false, 0, 0},
      {"before the first track", 149, false, 0, 0},
      {"past the last", 8850, false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char name[128];
    std::uint32_t offset = 0, track = 0;
    EXPECT_EQ(open.reader.FindAudioTrack(c.frame, name, &offset, &track), c.found);
    if (c.found) {
      EXPECT_EQ(track, c.track);
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(std::string(name), "Fixture" + std::to_string(c.track) + ".WAV");
    }
  }
}

// Names with a slash, a backslash or a drive colon, or equal to . or .., are refused. 0x5C as the
// trail byte of a GBK pair and dots inside a name pass.
TEST(QniReader, TrackFileNamesStayInTheImageFolder) {
  struct Case {
    const char* name;
    std::string stored; // GBK bytes as they lie in the file
    bool found;
  } const kCases[] = {
      {"plain", "Disc1.WAV", true},
      {"trail byte 0x5C", "\xD5\x5C" "1.WAV", true},
      {"two dots inside a name", "Vol..22.WAV", true},
      {"backslash", "..\\boot.ini", false},
      {"slash", "../etc/passwd", false},
      {"drive letter", "C:evil.WAV", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = fixtures::WriteQni([] {
      QniImage image = Image(kQniAudioCd, kQniStored, 9000);
      image.tracks = {{1, 150, 4200, "placeholder"}};
      return image;
    }());
    std::uint32_t recordAt;
    // The first record's offset sits at 5288. Its name field starts 12 bytes in and spans 128
    // bytes, cleared before the case's name is copied in.
    std::memcpy(&recordAt, &bytes[5288], 4);
    std::memset(&bytes[recordAt + 12], 0, 128);
    std::memcpy(&bytes[recordAt + 12], c.stored.data(), c.stored.size());
    OpenImage open(bytes);
    char name[128];
    std::uint32_t offset = 0, track = 0;
    EXPECT_EQ(open.reader.FindAudioTrack(200, name, &offset, &track), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(name), c.stored);
    }
    // The Windows 9x audio table leaves a refused name out.
    AudioTrackTable table{};
    open.reader.BuildAudioTable(table);
    EXPECT_EQ(std::string(QniTrackFileName(table.tracks[0])), c.found ? c.stored : "");
  }
}

// All 128 name bytes are 'n' with no NUL. The lookup gives 127 of them plus a terminator and
// leaves name[128] as set.
TEST(QniReader, TrackFileNameWithoutNulIsCutTo127Bytes) {
  QniImage image = Image(kQniAudioCd, kQniStored, 9000);
  image.tracks = {{1, 150, 4200, "placeholder"}};
  Bytes bytes = fixtures::WriteQni(image);
  std::uint32_t recordAt;
  std::memcpy(&recordAt, &bytes[5288], 4);
  std::memset(&bytes[recordAt + 12], 'n', 128);
  OpenImage open(bytes);
  char name[129];
  std::memset(name, 'Z', sizeof name);
  std::uint32_t offset = 0, track = 0;
  ASSERT_TRUE(open.reader.FindAudioTrack(200, name, &offset, &track));
  EXPECT_EQ(std::string(name), std::string(127, 'n'));
  EXPECT_EQ(name[128], 'Z') << "nothing written past the 128 bytes";
}

// Track 1 reports the TOC's first control value, 0x14, at q[5]. Tracks 0 and 200, and track 4 past
// the last of three, fail and leave all 16 bytes zero.
TEST(QniReader, SubChannelQAnswer) {
  QniImage image = Image(kQniMixedCd, kQniLzo1x, 300);
  image.driveToc = fixtures::DriveToc({0, 100, 200}, {0x14, 0x10, 0x10, 0x10}, 300);
  OpenImage open(fixtures::WriteQni(image));
  std::uint8_t q[16];
  ASSERT_TRUE(open.reader.FillSubQ(2, q));
  const std::uint8_t expected[16] = {0, 0, 0, 12, 1, 0x10, 2, 1, 0, 3, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(q, expected, 16), 0);
  ASSERT_TRUE(open.reader.FillSubQ(1, q));
  EXPECT_EQ(q[5], 0x14);
  for (std::uint8_t t : {0, 4, 200}) {
    SCOPED_TRACE(static_cast<int>(t));
    std::memset(q, 0xAB, sizeof q);
    EXPECT_FALSE(open.reader.FillSubQ(t, q));
    EXPECT_EQ(std::memcmp(q, Bytes(16, 0).data(), 16), 0);
  }
}

// table.area.entries and table.tracks are indexed by track minus one. entries[1] is track 2
// starting at frame 10150, entries[2] is track 3 whose 0x14 becomes 0x41, and entries[5] would be
// track 6.
TEST(QniReader, AudioTableOfTracksTwoAndFive) {
  QniImage image = Image(kQniAudioCd, kQniStored, 60000);
  // The lead-out at LBA 49200 is frame 49350 = 10:58:00; two seconds later is 11:00:00.
  image.driveToc = fixtures::DriveToc({0, 10000, 20000, 30000, 40000},
                                      {0x10, 0x10, 0x14, 0x10, 0x10, 0x10}, 49200);
  image.tracks = {{2, 10150, 19850, "Disc2.WAV"}, {5, 40150, 49050, "Disc5.WAV"}};
  OpenImage open(fixtures::WriteQni(image));
  AudioTrackTable table{};
  open.reader.BuildAudioTable(table);
  EXPECT_EQ(table.area.firstTrack, 1);
  EXPECT_EQ(table.area.lastTrack, 5);
  EXPECT_EQ(+table.area.leadOut, cd::PackMsf({11, 0, 0}));
  EXPECT_EQ(+table.area.entries[1].start, cd::PackMsf(cd::MsfFromFrames(10150)));
  EXPECT_EQ(table.area.entries[2].controlAdr, 0x41) << "nibbles swapped";
  EXPECT_EQ(+table.area.entries[5].start, 0u) << "stops at the lead-out";
  EXPECT_STREQ(QniTrackFileName(table.tracks[1]), "Disc2.WAV");
  EXPECT_STREQ(QniTrackFileName(table.tracks[4]), "Disc5.WAV");
  // Only tracks 2 and 5 have records, so the other slots keep empty names.
  for (int t : {0, 2, 3, 5, 99}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(QniTrackFileName(table.tracks[t])[0], '\0');
  }
  EXPECT_EQ(std::memcmp(table.sessionInfo, &open.reader.Header().sessionInfo, 12), 0);
  EXPECT_EQ(+table.tracks[1].startSector, 0u);
}

// More than four buffers are out after a read. Close returns all of them and later reads fail, and
// the reopened reader's destructor frees what it took again.
TEST(QniReader, CloseFreesEveryBuffer) {
  QniImage image = Image(kQniMixedCd, kQniZlib, 50);
  image.badSectors = {3};
  image.tracks = {{2, 180, 200, "Fixture2.WAV"}};
  fixtures::CountingHost host;
  fixtures::MemoryFile file(fixtures::WriteQni(image));
  {
    engine::QniReader reader(host);
    reader.Open(file, true);
    Bytes out(2352);
    ASSERT_EQ(reader.ReadSector(file, 30, out.data(), true), 1);
    EXPECT_GT(host.Outstanding(), 4u);
    reader.Close();
    EXPECT_EQ(host.Outstanding(), 0u);
    EXPECT_EQ(reader.ReadSector(file, 30, out.data(), true), 0);
    reader.Open(file, true);
  }
  EXPECT_EQ(host.Outstanding(), 0u);
}

} // namespace
