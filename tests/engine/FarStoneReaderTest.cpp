/*
 * Exercises FarStoneReader on in-memory images built by fixtures::FarStoneImage from a
 * FarStoneSpec. OpenImage bundles a CountingHost, a MemoryFile, a FarStoneInput built on the host,
 * and a reader built on that input, and opens the image once. The tests cover unblocked and
 * blocked layouts, raw and no-data reads, sector counts, damaged headers and index entries, and
 * the audio track table. The last two tests go through DriveEngine, where drives share an input
 * buffer that one drive's close frees, including a second thread reading while another drive is
 * closed and reopened.
 */
#include "engine/FarStoneReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/DriveEngine.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::FarStoneSpec;

// memcpy copies the host's byte order, so this writes a little-endian field only on little-endian
// hosts.
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Members are built in declaration order, so host exists before input uses it, and input exists
// before reader uses it; reordering them would hand uninitialised objects to the constructors.
struct OpenImage {
  explicit OpenImage(Bytes bytes, bool withTrackTable = false)
      : file(std::move(bytes)), input(host), reader(input) {
    reader.Open(file, withTrackTable);
  }
  int Read(std::uint32_t n, Bytes* out, bool raw = false) {
    // The buffer has 2352 bytes filled with 0xCC, so any byte past 2048 that changed shows the
    // reader wrote more than a cooked sector.
    out->assign(2352, 0xCC);
    return reader.ReadSector(file, n, out->data(), raw);
  }
  fixtures::CountingHost host;
  fixtures::MemoryFile file;
  engine::FarStoneInput input;
  engine::FarStoneReader reader;
};

FarStoneSpec Blocked(std::uint32_t total, std::uint32_t perBlock) {
  FarStoneSpec spec;
  spec.sectorTotal = total;
  spec.sectorsPerBlock = perBlock;
  return spec;
}

TEST(FarStoneReader, RoundTrips) {
  FarStoneSpec unblocked;
  unblocked.sectorTotal = 40;
  FarStoneSpec plainLiterals = Blocked(40, 8);
  plainLiterals.literalMode = 0;
  plainLiterals.dictionaryBits = 4;
  FarStoneSpec someStored = Blocked(40, 8);
  someStored.storedBlocks = {0, 3};
  FarStoneSpec notMultiple = Blocked(43, 8);   // 5 blocks; sectors 40 to 42 lie in none
  FarStoneSpec shortLast = Blocked(40, 8);
  // With 8 sectors per block, block 4 should hold sectors 32 to 39; a short last block of 5
  // sectors leaves 37 readable.
  shortLast.shortLastBlock = 3; // block 4 decodes sectors 32 to 36 only
  struct Case {
    const char* name;
    FarStoneSpec spec;
    std::uint32_t readable; // sectors 0 .. readable - 1 read, the others fail
  } const kCases[] = {
      {"unblocked", unblocked, 40},
      {"blocked, coded literals", Blocked(40, 8), 40},
      {"blocked, plain literals, 1 KiB dictionary", plainLiterals, 40},
      {"blocked, stored blocks among imploded", someStored, 40},
      {"sector total not a multiple of the block", notMultiple, 40},
      {"last block imploded short", shortLast, 37},
      {"one sector per block", Blocked(10, 1), 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OpenImage open(fixtures::FarStoneImage(c.spec));
    Bytes out;
    // Reading two sectors past sectorTotal checks that requests beyond the image fail.
    for (std::uint32_t n = 0; n < c.spec.sectorTotal + 2; ++n) {
      SCOPED_TRACE(n);
      int result = open.Read(n, &out);
      if (n < c.readable) {
        ASSERT_EQ(result, 1);
        Bytes expected = fixtures::FarStoneSector(c.spec, n);
        // In an unblocked image, sector data starts at the start of the file, so the reader
        // returns the header bytes as the start of sector 0.
        if (n == 0 && c.spec.sectorsPerBlock == 0) {
          // Sector 0 of an unblocked image begins with the header.
          std::memcpy(expected.data(), open.file.bytes().data(), sizeof(engine::FarStoneHeader));
        }
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 2048), expected);
        EXPECT_EQ(out[2048], 0xCC) << "a cooked sector is 2048 bytes";
      } else {
        EXPECT_EQ(result, 0);
      }
    }
  }
}

TEST(FarStoneReader, RawRequestsFailAndNoDataAnswersMinusOne) {
  OpenImage blocked(fixtures::FarStoneImage(Blocked(16, 8)));
  Bytes out;
  EXPECT_EQ(blocked.Read(3, &out, /*raw=*/true), 0);
  EXPECT_EQ(blocked.Read(3, &out), 1);
  FarStoneSpec noData = Blocked(16, 8);
  noData.noData = 1;
  OpenImage empty(fixtures::FarStoneImage(noData));
  EXPECT_EQ(empty.Read(3, &out), -1);
  EXPECT_EQ(empty.Read(3, &out, true), -1);
}

TEST(FarStoneReader, SectorCount) {
  FarStoneSpec unblocked;
  unblocked.sectorTotal = 40;
  OpenImage plain(fixtures::FarStoneImage(unblocked));
  // (81920 - 380) / 2048 is 39, so the expected count is 39 + 16 = 55; a length of 379 is too
  // short for the 380-byte header and gives 0.
  EXPECT_EQ(plain.reader.SectorCount(plain.file.Length()), (40 * 2048 - 380) / 2048 + 16);
  EXPECT_EQ(plain.reader.SectorCount(379), 0u) << "shorter than its header";
  OpenImage blocked(fixtures::FarStoneImage(Blocked(43, 8)));
  EXPECT_EQ(blocked.reader.SectorCount(blocked.file.Length()), 43u);
}

TEST(FarStoneReader, DamagedImagesFailTheirReads) {
  // Going by the case names, the damage lambdas patch sectorTotal at header offset 24,
  // sectorsPerBlock at 28 and indexOffset at 20; index entry k sits at index + 4k, and its high
  // bit marks a block as stored.
  const Bytes good = fixtures::FarStoneImage(Blocked(40, 8));
  engine::FarStoneHeader header;
  std::memcpy(&header, good.data(), sizeof header);
  const std::size_t index = header.indexOffset;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::uint32_t failing; // this sector fails; sector 0 reads unless the whole image is bad
    bool wholeImage;
  } const kCases[] = {
      {"sectorsPerBlock absurd", [](Bytes& b) { PutLe32(b, 28, 0x40000000u); }, 0, true},
      {"sectorsPerBlock x 2048 wraps", [](Bytes& b) { PutLe32(b, 28, 0x00200000u); }, 0, true},
      {"sectorTotal absurd", [](Bytes& b) { PutLe32(b, 24, 0xFFFFFFF0u); }, 0, true},
      {"index past the end of the file", [&](Bytes& b) { PutLe32(b, 20, 0x7FFFFF00u); }, 0, true},
      {"entries out of order",
       [&](Bytes& b) {
         std::uint32_t e1, e2;
         std::memcpy(&e1, &b[index + 4], 4);
         std::memcpy(&e2, &b[index + 8], 4);
         PutLe32(b, index + 4, e2);
         PutLe32(b, index + 8, e1);
       },
       0, true},
      {"an entry past the end of the file",
       [&](Bytes& b) { PutLe32(b, index + 8, 0x7FFFFFF0u); }, 0, true},
      {"garbage inside block 2",
       [&](Bytes& b) {
         std::uint32_t e2;
         std::memcpy(&e2, &b[index + 8], 4);
         // The damage starts 3 bytes into block 2 (sectors 16 to 23), so sector 17 fails while
         // sector 1 in block 0 and sector 35 in block 4 still decode.
         for (std::size_t i = e2 + 3; i < e2 + 40; ++i) {
           b[i] = static_cast<std::uint8_t>(i * 31);
         }
       },
       17, false},
      {"block 1 marked stored holds fewer bytes than its sectors",
       [&](Bytes& b) {
         // Block 1 marked stored: its imploded bytes are fewer than its sectors.
         std::uint32_t e1;
         std::memcpy(&e1, &b[index + 4], 4);
         // Setting the high bit makes block 1 (sectors 8 to 15) be read as stored; its imploded
         // bytes are too few for sector 15, so that read fails.
         PutLe32(b, index + 4, e1 | 0x80000000u);
       },
       15, false},
      {"magic wrong", [](Bytes& b) { b[3] = 'x'; }, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    OpenImage open(bytes);
    Bytes out;
    EXPECT_EQ(open.Read(c.failing, &out), 0);
    if (!c.wholeImage) {
      EXPECT_EQ(open.Read(1, &out), 1);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 2048), fixtures::CookedSector(1));
      EXPECT_EQ(open.Read(35, &out), 1);
    }
    // The largest single allocation must stay below 4 MiB however the header or index was damaged.
    EXPECT_LT(open.host.largest, 4u << 20) << "no allocation sized by a crafted field";
  }
}

TEST(FarStoneReader, TrackTableForTheCdAudioAnswers) {
  FarStoneSpec withTable = Blocked(16, 8);
  withTable.trackCount = 3;
  withTable.noData = 1;
  FarStoneSpec suppressed = withTable;
  suppressed.noTrackTable = 1;
  FarStoneSpec oneTrack = withTable;
  oneTrack.trackCount = 1;
  struct Case {
    const char* name;
    FarStoneSpec spec;
    bool table;
  } const kCases[] = {
      {"read at 4096", withTable, true},
      {"noTrackTable set", suppressed, false},
      {"a single track", oneTrack, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // In every case the reader must expose a non-null table; it matches the fixture table only
    // with more than one track and noTrackTable clear, and is zero-filled otherwise.
    OpenImage open(fixtures::FarStoneImage(c.spec), /*withTrackTable=*/true);
    ASSERT_NE(open.reader.TrackTable(), nullptr);
    Bytes table(open.reader.TrackTable(),
                open.reader.TrackTable() + engine::kFarStoneTrackTableSize);
    EXPECT_EQ(table, c.table ? fixtures::FarStoneTrackTable()
                             : Bytes(engine::kFarStoneTrackTableSize, 0));
  }
}

engine::VirtualDrive FarStoneDrive(std::uint32_t index) {
  engine::VirtualDrive drive;
  drive.driveIndex = index;
  // The container type is passed through mount.typeOrOffset for the engine to choose the FarStone
  // reader.
  drive.mount.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_FARSTONE);
  return drive;
}

TEST(FarStoneDrives, ClosingOneDriveFreesTheSharedInputAndTheOtherReadsOn) {
  fixtures::CountingHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
  engine.EngineInitTables();
  fixtures::MemoryFile a(fixtures::FarStoneImage(Blocked(40, 8)));
  fixtures::MemoryFile b(fixtures::FarStoneImage(Blocked(24, 4)));
  engine::VirtualDrive driveA = FarStoneDrive(0);
  engine::VirtualDrive driveB = FarStoneDrive(1);
  engine.OpenImage(a, driveA);
  engine.OpenImage(b, driveB);
  Bytes out(2048);
  ASSERT_EQ(engine.ReadImageSector(a, driveA, 3, out.data(), false), 1);
  // Outstanding counts live allocations; after reading drive A it includes the shared input
  // buffer, and closing drive B alone must lower it.
  std::size_t withInput = host.Outstanding();
  engine.CloseImage(driveB);
  EXPECT_LT(host.Outstanding(), withInput) << "the input buffer went with the close";
  // Drive A must still decode correctly after B's close freed the shared buffer.
  ASSERT_EQ(engine.ReadImageSector(a, driveA, 20, out.data(), false), 1);
  EXPECT_EQ(out, fixtures::CookedSector(20));
  EXPECT_EQ(engine.ReadImageSector(a, driveA, 20, out.data(), true), 0) << "raw fails";
  engine.EngineFreeTables();
  // After EngineFreeTables no allocation may be left.
  EXPECT_EQ(host.Outstanding(), 0u);
}

// One drive reads blocked sectors while another closes and re-opens its image: the close frees
// the input buffer that the reads use, so both must go through the engine-wide lock.
TEST(FarStoneDrives, ReadsWhileAnotherDriveClosesAndReopens) {
  fixtures::CountingHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Win9x);
  engine.EngineInitTables();
  // One sector per block makes every read of drive A decode a block in the shared input buffer,
  // the buffer each close of drive B frees.
  fixtures::MemoryFile a(fixtures::FarStoneImage(Blocked(64, 1)));
  fixtures::MemoryFile b(fixtures::FarStoneImage(Blocked(16, 2)));
  engine::VirtualDrive driveA = FarStoneDrive(2);
  engine::VirtualDrive driveB = FarStoneDrive(3);
  engine.OpenImage(a, driveA);
  engine.OpenImage(b, driveB);
  std::atomic<bool> failed{false};
  std::thread reader([&] {
    Bytes out(2048);
    for (int round = 0; round < 30; ++round) {
      for (std::uint32_t n = 0; n < 64; ++n) {
        // Both threads set failed, so it is atomic, and the reader thread keeps going after a
        // failure so that join is always reached.
        if (engine.ReadImageSector(a, driveA, n, out.data(), false) != 1 ||
            out != fixtures::CookedSector(n)) {
          failed = true;
        }
      }
    }
  });
  Bytes out(2048);
  for (int round = 0; round < 300; ++round) {
    engine.CloseImage(driveB);
    engine.OpenImage(b, driveB);
    if (engine.ReadImageSector(b, driveB, round % 16, out.data(), false) != 1) {
      failed = true;
    }
  }
  reader.join();
  EXPECT_FALSE(failed);
  // Drive B's audio table exists after 300 reopens, but its first track stays 0 for a FarStone
  // image.
  AudioTrackTable* table = engine.GetAudioTrackTable(driveB);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->area.firstTrack, 0) << "a FarStone image's audio table stays zero";
  engine.EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

} // namespace
