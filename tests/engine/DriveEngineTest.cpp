/*
 * Tests the drive engine, mostly under both its Nt and Win9x personalities. Each test builds an
 * engine over a CountingHost, which counts live allocations, the largest allocation, and how often
 * the engine-wide lock is held. Image bytes come from fixture writers wrapped in a MemoryFile, and
 * a VirtualDrive mount record picks the container. The tests then call OpenImage followed by the
 * sector, TOC, session and audio-table accessors. EngineInitTables must run before any open, and
 * the tests that end with EngineFreeTables check that no allocation outlives it.
 */
#include "engine/DriveEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::QniImage;

// Builds a QNI mount record: typeOrOffset carries the container type, and the letter counts up
// from 'E', so index 0 is 'E' and index 3 is 'H'.
engine::VirtualDrive QniDrive(std::uint32_t index) {
  engine::VirtualDrive drive;
  drive.driveIndex = index;
  drive.mount.driveLetter = static_cast<char>('E' + index);
  drive.mount.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  return drive;
}

// Builds a plain-image mount record. Here typeOrOffset is the byte offset of the anchor sector
// rather than a type, e.g. 16 * 2352 = 37632 for sector 16 of a raw BIN.
engine::VirtualDrive PlainDrive(std::uint32_t index, std::int32_t offset, std::uint32_t anchor,
                                std::int32_t sectorSize) {
  engine::VirtualDrive drive;
  drive.driveIndex = index;
  drive.mount.plainImage = 1;
  drive.mount.typeOrOffset = offset;
  drive.mount.anchorSector = anchor;
  drive.mount.sectorSize = sectorSize;
  return drive;
}

// Five TOC tracks, with WAV files only for tracks 2 and 5. Track 2's file covers sectors 10150 up
// to 19850, so sector 10225 lies 75 sectors into it.
QniImage AudioImage() {
  QniImage image;
  image.imageType = kQniAudioCd;
  image.sectorCount = 60000;
  image.driveToc = fixtures::DriveToc({0, 10000, 20000, 30000, 40000},
                                      {0x10, 0x10, 0x10, 0x10, 0x10, 0x10}, 49200);
  image.tracks = {{2, 10150, 19850, "Disc2.WAV"}, {5, 40150, 49050, "Disc5.WAV"}};
  return image;
}

// A 100-sector data image whose sector payloads use the given compression, so its last sector is
// 99.
QniImage DataImage(std::uint32_t compression) {
  QniImage image;
  image.compression = compression;
  image.sectorCount = 100;
  return image;
}

// Builds an FCD mount record: no plainImage flag, and typeOrOffset holds the container type.
engine::VirtualDrive FcdDrive(std::uint32_t index, ContainerType type) {
  engine::VirtualDrive drive;
  drive.driveIndex = index;
  drive.mount.typeOrOffset = static_cast<std::int32_t>(type);
  return drive;
}

// Cooked sectors 16 through 55, packed by the codec into 32768-byte blocks, so reading any of them
// needs the engine's shared codec buffers.
Bytes FcdBasicBlocked() {
  return fixtures::FcdBasicContainer(
      1, 32768,
      fixtures::FcdIndexedBlocks(512, fixtures::FcdBlocks(fixtures::CookedStream(16, 40), 32768,
                                                          fixtures::FcdPacking::Codec)));
}

// A subtype-5 audio image of three tracks whose records hold data offsets, and a data track.
Bytes FcdExtAudio(std::uint8_t lastTrack = 3) {
  // Track t holds sectors 16 + 100t through 115 + 100t, so track 2 starts at 116 and sector 250
  // lies in track 3; the TOC starts are 00:02:00, 00:12:00 and 00:22:00.
  fixtures::FcdExtContainer c;
  c.header = {5, 2, 32768, 400 * 2048};
  c.area.firstTrack = 1;
  // The area is written with this count even though three track records are always built, so 2
  // gives a two-track TOC and 99 gives an area the engine rejects.
  c.area.lastTrack = lastTrack;
  c.area.leadOut = cd::PackMsf({1, 0, 0});
  std::vector<fixtures::FcdTrack> tracks;
  for (std::uint32_t t = 0; t < 3; ++t) {
    tracks.push_back({16 + t * 100, 115 + t * 100, 1, fixtures::CookedStream(16 + t * 100, 100)});
    c.area.entries[t].start = cd::PackMsf({0, 2 + t * 10, 0});
  }
  c.body = fixtures::FcdTrackTableBody(c.BodyOffset(), tracks);
  return c.Write();
}

// Runs every test in this suite once per personality.
class DriveEngineTest : public ::testing::TestWithParam<engine::EnginePersonality> {
protected:
  // Declared before the engine so it is built first and destroyed last, since the engine is
  // constructed with it.
  fixtures::CountingHost host;
  std::unique_ptr<engine::DriveEngine> engine =
      std::make_unique<engine::DriveEngine>(host, GetParam());
  // Tables must exist before any OpenImage; a test may call it again to rebuild them under other
  // host limits.
  void SetUp() override { engine->EngineInitTables(); }
};

TEST_P(DriveEngineTest, ServesEveryKindByItsMountRecord) {
  fixtures::MemoryFile qni(fixtures::WriteQni(DataImage(kQniLzo1x)));
  fixtures::MemoryFile iso(fixtures::PlainIso(40));
  fixtures::MemoryFile bin(fixtures::RawBin(40, 2));
  engine::VirtualDrive qniDrive = QniDrive(0);
  engine::VirtualDrive isoDrive = PlainDrive(1, 0, 0, 2048);
  // The anchor sector 16 sits at byte 16 * 2352 = 37632 of the raw file.
  engine::VirtualDrive binDrive = PlainDrive(2, 37632, 16, 2352);
  engine->OpenImage(qni, qniDrive);
  engine->OpenImage(iso, isoDrive);
  engine->OpenImage(bin, binDrive);
  Bytes out(2352);
  struct Case {
    const char* name;
    fixtures::MemoryFile& file;
    engine::VirtualDrive& drive;
  } const kCases[] = {{"QNI", qni, qniDrive}, {"ISO", iso, isoDrive}, {"BIN", bin, binDrive}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // QNI and plain reads report success as 1, whereas FCD reads report 2048.
    ASSERT_EQ(engine->ReadImageSector(c.file, c.drive, 20, out.data(), false), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2048), fixtures::CookedSector(20));
  }
  // A raw read of a BIN returns the whole stored 2352-byte sector. A plain 2048-byte ISO has no
  // raw form, so the same request returns 0.
  EXPECT_EQ(engine->ReadImageSector(bin, binDrive, 20, out.data(), true), 1);
  EXPECT_EQ(out, fixtures::RawSector(20, 2));
  EXPECT_EQ(engine->ReadImageSector(iso, isoDrive, 20, out.data(), true), 0);
}

TEST_P(DriveEngineTest, UnknownOrForeignContainersOpenNothing) {
  fixtures::MemoryFile qni(fixtures::WriteQni(DataImage(kQniStored)));
  Bytes out(2048);
  // None of these type values is expected to open anything: no sector and no TOC.
  for (std::int32_t type : {0, 1, 2, 4, 5, -1, 1000}) {
    SCOPED_TRACE(type);
    engine::VirtualDrive drive = QniDrive(3);
    drive.mount.typeOrOffset = type;
    engine->OpenImage(qni, drive);
    EXPECT_EQ(engine->ReadImageSector(qni, drive, 1, out.data(), false), 0);
    CdToc toc;
    EXPECT_FALSE(engine->GetImageToc(drive, &toc));
    // Closing after each round lets the same slot be tried again with the next type.
    engine->CloseImage(drive);
  }
  // Index 26 is expected to reach no slot, so nothing is served from it.
  engine::VirtualDrive outOfRange = QniDrive(26);
  engine->OpenImage(qni, outOfRange);
  EXPECT_EQ(engine->ReadImageSector(qni, outOfRange, 1, out.data(), false), 0);
}

TEST_P(DriveEngineTest, ReinsertFreesTheOldStateFirst) {
  fixtures::MemoryFile first(fixtures::WriteQni(DataImage(kQniZlib)));
  QniImage other = DataImage(kQniLzo1x);
  other.title = "Other";
  // Sector 5 of the second image is noise, so reading it proves the second image replaced the
  // first.
  other.noiseSectors = {5};
  fixtures::MemoryFile second(fixtures::WriteQni(other));
  engine::VirtualDrive drive = QniDrive(4);
  engine->OpenImage(first, drive);
  // Snapshot after the first open; the second open may add at most one allocation beyond this.
  std::size_t afterFirst = host.Outstanding();
  engine->OpenImage(second, drive);
  EXPECT_LE(host.Outstanding(), afterFirst + 1); // zlib's state gone, nothing piled up
  Bytes out(2048);
  ASSERT_EQ(engine->ReadImageSector(second, drive, 5, out.data(), false), 1);
  EXPECT_EQ(out, fixtures::NoiseSector(5, 2048));
}

TEST_P(DriveEngineTest, TocAndSessionAreCopiesOrNothing) {
  fixtures::MemoryFile qni(fixtures::WriteQni(AudioImage()));
  engine::VirtualDrive drive = QniDrive(5);
  CdToc toc;
  // Filled with 0xEE so a failed call can be shown to have written nothing.
  std::memset(&toc, 0xEE, sizeof toc);
  EXPECT_FALSE(engine->GetImageToc(drive, &toc)) << "nothing opened in that slot yet";
  EXPECT_EQ(toc.firstTrack, 0xEE);
  engine->OpenImage(qni, drive);
  ASSERT_TRUE(engine->GetImageToc(drive, &toc));
  EXPECT_EQ(toc.lastTrack, 5);
  EXPECT_EQ(toc.entries[1].address[1], 2); // track 2 at 02:15:25, stored as M/S/F
  CdSessionInfo session;
  ASSERT_TRUE(engine->GetImageSessionInfo(drive, &session));
  EXPECT_EQ(session.lastSession, 1);

  // A plain image carries no TOC or session data, and the caller's buffer must stay untouched.
  engine::VirtualDrive plain = PlainDrive(6, 0, 0, 2048);
  std::memset(&toc, 0xEE, sizeof toc);
  EXPECT_FALSE(engine->GetImageToc(plain, &toc));
  EXPECT_FALSE(engine->GetImageSessionInfo(plain, &session));
  EXPECT_EQ(toc.firstTrack, 0xEE);
}

TEST_P(DriveEngineTest, QniAudioAccessors) {
  fixtures::MemoryFile qni(fixtures::WriteQni(AudioImage()));
  engine::VirtualDrive drive = QniDrive(7);
  engine->OpenImage(qni, drive);
  char name[128];
  std::uint32_t offset = 0, track = 0;
  // Sector 10150 + 75 gives offset 75 into track 2's file.
  ASSERT_TRUE(engine->QniFindAudioTrack(drive, 10150 + 75, name, &offset, &track));
  EXPECT_STREQ(name, "Disc2.WAV");
  EXPECT_EQ(offset, 75u);
  EXPECT_EQ(track, 2u);
  // 19850 is the first sector past the file, so the lookup fails there.
  EXPECT_FALSE(engine->QniFindAudioTrack(drive, 19850, name, &offset, &track));
  std::uint8_t q[16];
  // Track 5 exists in the TOC but track 6 does not, so only the first call fills the sub-channel Q
  // data.
  EXPECT_TRUE(engine->QniFillSubQ(drive, 5, q));
  EXPECT_EQ(q[3], 12);
  EXPECT_FALSE(engine->QniFillSubQ(drive, 6, q));

  // Only the Win9x personality builds an audio track table; under Nt the accessor returns null.
  AudioTrackTable* table = engine->GetAudioTrackTable(drive);
  if (GetParam() == engine::EnginePersonality::Win9x) {
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(QniTrackFileName(table->tracks[4]), "Disc5.WAV");
  } else {
    EXPECT_EQ(table, nullptr);
  }
}

// Win9x-only: the table outlives CloseImage and is dropped once a plain image takes the same slot.
TEST(DriveEngine, Win9xAudioTableFollowsTheImage) {
  fixtures::CountingHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Win9x);
  engine.EngineInitTables();
  fixtures::MemoryFile audio(fixtures::WriteQni(AudioImage()));
  fixtures::MemoryFile iso(fixtures::PlainIso(40));
  engine::VirtualDrive drive = QniDrive(8);
  engine.OpenImage(audio, drive);
  ASSERT_NE(engine.GetAudioTrackTable(drive), nullptr);
  engine.CloseImage(drive);
  EXPECT_NE(engine.GetAudioTrackTable(drive), nullptr) << "removal leaves the table";
  // Same index 8, so the plain image replaces the audio one in that slot.
  engine::VirtualDrive plain = PlainDrive(8, 0, 0, 2048);
  engine.OpenImage(iso, plain);
  EXPECT_EQ(engine.GetAudioTrackTable(plain), nullptr) << "a plain image has none";
  engine.EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

// Offset 9 of a record is a file name only in a QNI-built table; an FCD-built one holds the
// track's data offset there, so the builder is kept beside the table.
TEST(DriveEngine, Win9xAudioTableOfAnFcdImageIsMarkedAsSuch) {
  fixtures::CountingHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Win9x);
  engine.EngineInitTables();
  fixtures::MemoryFile fcd(FcdExtAudio());
  fixtures::MemoryFile qni(fixtures::WriteQni(AudioImage()));
  fixtures::MemoryFile badArea(FcdExtAudio(99));
  engine::VirtualDrive fcdDrive = FcdDrive(0, ContainerType::CONTAINER_FCD_EXT);
  engine::VirtualDrive qniDrive = QniDrive(1);
  engine::VirtualDrive basicDrive = FcdDrive(2, ContainerType::CONTAINER_FCD_BASIC);
  engine::VirtualDrive badDrive = FcdDrive(3, ContainerType::CONTAINER_FCD_EXT);
  engine.OpenImage(fcd, fcdDrive);
  engine.OpenImage(qni, qniDrive);
  // The extended bytes opened under the basic type build no table.
  engine.OpenImage(fcd, basicDrive);
  engine.OpenImage(badArea, badDrive);

  AudioTrackTable* table = engine.GetAudioTrackTable(fcdDrive);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(engine.GetAudioTableBuilder(fcdDrive), engine::AudioTableBuilder::Fcd);
  // Unary plus turns each field into a plain value for EXPECT_EQ, which would otherwise take a
  // reference, and prints byte fields as numbers.
  EXPECT_EQ(+table->area.lastTrack, 3);
  EXPECT_EQ(+table->tracks[1].startSector, 116u);
  // Records of an FCD-built table hold data offsets, which this image never leaves at zero.
  EXPECT_NE(+table->tracks[0].dataOffset, 0u);
  EXPECT_EQ(engine.GetAudioTableBuilder(qniDrive), engine::AudioTableBuilder::Qni);
  EXPECT_EQ(engine.GetAudioTrackTable(basicDrive), nullptr) << "basic containers have none";
  EXPECT_EQ(engine.GetAudioTableBuilder(basicDrive), engine::AudioTableBuilder::None);
  EXPECT_EQ(engine.GetAudioTrackTable(badDrive), nullptr) << "a bad track area builds none";

  // Index 0 reuses the FCD drive's slot, so the builder falls back to None.
  engine::VirtualDrive plain = PlainDrive(0, 0, 0, 2048);
  fixtures::MemoryFile iso(fixtures::PlainIso(40));
  engine.OpenImage(iso, plain);
  EXPECT_EQ(engine.GetAudioTableBuilder(plain), engine::AudioTableBuilder::None);
  engine.EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

// All 26 slots hold state; even slots are closed, yet what they allocated stays until unload.
TEST_P(DriveEngineTest, EveryAllocationIsFreedAtUnload) {
  QniImage mixed;
  mixed.imageType = kQniMixedCd;
  mixed.compression = kQniZlib;
  mixed.sectorCount = 60;
  mixed.badSectors = {2};
  mixed.tracks = {{2, 200, 210, "Fixture2.WAV"}};
  fixtures::MemoryFile files[] = {fixtures::MemoryFile(fixtures::WriteQni(mixed)),
                                  fixtures::MemoryFile(fixtures::WriteQni(AudioImage())),
                                  fixtures::MemoryFile(fixtures::WriteQni(DataImage(kQniLzo1x)))};
  Bytes out(2352);
  for (std::uint32_t i = 0; i < 26; ++i) {
    engine::VirtualDrive drive = QniDrive(i);
    // Cycles through a mixed zlib image, an audio image and an LZO data image.
    fixtures::MemoryFile& file = files[i % 3];
    engine->OpenImage(file, drive);
    (void)engine->ReadImageSector(file, drive, 30, out.data(), false);
    if (i % 2 == 0) {
      engine->CloseImage(drive);
    }
  }
  // More live allocations than slots, so freeing everything at unload is actually tested.
  EXPECT_GT(host.Outstanding(), 26u);
  engine->EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

TEST_P(DriveEngineTest, FailedAllocationsFailReadsNotTheEngine) {
  fixtures::MemoryFile qni(fixtures::WriteQni(DataImage(kQniLzo1x)));
  host.refuseAbove = 4096; // the block buffers cannot be had
  engine::VirtualDrive drive = QniDrive(9);
  engine->OpenImage(qni, drive);
  Bytes out(2048);
  EXPECT_EQ(engine->ReadImageSector(qni, drive, 1, out.data(), false), 0);
  // Lifting the cap and re-inserting must give a working drive: a failed open leaves nothing
  // behind that blocks the next one.
  host.refuseAbove = SIZE_MAX;
  engine->OpenImage(qni, drive);
  EXPECT_EQ(engine->ReadImageSector(qni, drive, 1, out.data(), false), 1);
}

TEST_P(DriveEngineTest, TruncatedLastSectorFails) {
  QniImage image = DataImage(kQniStored);
  Bytes bytes = fixtures::WriteQni(image);
  // Cutting 10 bytes leaves the last sector, 99, short while sector 98 stays whole.
  bytes.erase(bytes.end() - 10, bytes.end());
  fixtures::MemoryFile qni(bytes);
  engine::VirtualDrive drive = QniDrive(10);
  engine->OpenImage(qni, drive);
  Bytes out(2048);
  EXPECT_EQ(engine->ReadImageSector(qni, drive, 98, out.data(), false), 1);
  EXPECT_EQ(engine->ReadImageSector(qni, drive, 99, out.data(), false), 0);
}

TEST_P(DriveEngineTest, ServesFcdContainersByTheirMountRecord) {
  fixtures::MemoryFile basic(FcdBasicBlocked());
  fixtures::MemoryFile ext(FcdExtAudio());
  engine::VirtualDrive basicDrive = FcdDrive(11, ContainerType::CONTAINER_FCD_BASIC);
  engine::VirtualDrive extDrive = FcdDrive(12, ContainerType::CONTAINER_FCD_EXT);
  engine->OpenImage(basic, basicDrive);
  engine->OpenImage(ext, extDrive);
  Bytes out(2048);
  // FCD reads return the byte count rather than 1.
  ASSERT_EQ(engine->ReadImageSector(basic, basicDrive, 30, out.data(), false), 2048);
  EXPECT_EQ(out, fixtures::CookedSector(30));
  ASSERT_EQ(engine->ReadImageSector(ext, extDrive, 250, out.data(), false), 2048);
  EXPECT_EQ(out, fixtures::CookedSector(250));
  // Basic FCD containers serve no raw sectors.
  EXPECT_EQ(engine->ReadImageSector(basic, basicDrive, 30, out.data(), true), 0);

  CdToc toc;
  EXPECT_FALSE(engine->GetImageToc(basicDrive, &toc));
  ASSERT_TRUE(engine->GetImageToc(extDrive, &toc));
  EXPECT_EQ(toc.lastTrack, 3);
  EXPECT_EQ(toc.entries[2].address[2], 22); // track 3 at 00:22:00
  CdSessionInfo session;
  // The extended container yields a TOC but no session info.
  EXPECT_FALSE(engine->GetImageSessionInfo(extDrive, &session));

  // Each drive's table is its own copy: a second image does not change the first one's.
  fixtures::MemoryFile twoTracks(FcdExtAudio(2));
  engine::VirtualDrive other = FcdDrive(13, ContainerType::CONTAINER_FCD_EXT);
  engine->OpenImage(twoTracks, other);
  CdToc second;
  ASSERT_TRUE(engine->GetImageToc(other, &second));
  EXPECT_EQ(second.lastTrack, 2);
  // The first TOC copy keeps three tracks after the two-track image is opened.
  EXPECT_EQ(toc.lastTrack, 3);

  // Removal leaves the states in their slots; a re-insert replaces them.
  engine->CloseImage(basicDrive);
  engine->CloseImage(extDrive);
  // An unblocked basic container of sectors 16 through 19, so sector 19 is its last.
  fixtures::MemoryFile stored(fixtures::FcdBasicContainer(0, 0, fixtures::CookedStream(16, 4)));
  std::size_t before = host.Outstanding();
  engine->OpenImage(stored, basicDrive);
  // Re-inserting into the closed slot replaces its old state instead of adding to it.
  EXPECT_LE(host.Outstanding(), before);
  ASSERT_EQ(engine->ReadImageSector(stored, basicDrive, 19, out.data(), false), 2048);
  EXPECT_EQ(out, fixtures::CookedSector(19));
}

// An image file that notes whether the engine-wide lock was held at each read.
class LockWatchFile final : public engine::ImageFile {
public:
  // Wraps a MemoryFile and, on each read, records whether the host's lock count was exactly 1.
  LockWatchFile(Bytes bytes, const fixtures::CountingHost& host)
      : file_(std::move(bytes)), host_(host) {}
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    (host_.locks == 1 ? locked : unlocked)++;
    return file_.Read(offset, buffer, size);
  }
  std::uint64_t Length() override { return file_.Length(); }
  int locked = 0;
  int unlocked = 0;

private:
  fixtures::MemoryFile file_;
  const fixtures::CountingHost& host_;
};

TEST_P(DriveEngineTest, FcdSharedBuffersAreUsedUnderTheEngineLock) {
  fixtures::FcdExtContainer raw;
  // Subtype 4 with raw sectors 16 through 25, which the engine must cook down to 2048 bytes.
  raw.header = {4, 0, 0, 40 * 2048};
  raw.body = fixtures::RawStream(16, 10, 2);
  struct Case {
    const char* name;
    Bytes image;
    ContainerType type;
    std::uint32_t sector;
  } const kCases[] = {
      {"basic blocks", FcdBasicBlocked(), ContainerType::CONTAINER_FCD_BASIC, 40},
      {"extended blocks of a track", FcdExtAudio(), ContainerType::CONTAINER_FCD_EXT, 120},
      {"extended subtype 4, cooked", raw.Write(), ContainerType::CONTAINER_FCD_EXT, 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LockWatchFile file(c.image, host);
    engine::VirtualDrive drive = FcdDrive(14, c.type);
    engine->OpenImage(file, drive);
    // Reads made while opening are dropped, so only the reads of ReadImageSector are counted.
    file.locked = file.unlocked = 0;
    Bytes out(2048);
    ASSERT_EQ(engine->ReadImageSector(file, drive, c.sector, out.data(), false), 2048);
    EXPECT_EQ(out, fixtures::CookedSector(c.sector));
    // At least one read ran under the lock, and the lock is released again by the time the call
    // returns.
    EXPECT_GT(file.locked, 0);
    EXPECT_EQ(host.locks, 0);
  }
}

TEST_P(DriveEngineTest, FcdReadsFailWithoutTheSharedBuffers) {
  // SetUp already built the tables once; this second build runs under a 30000-byte cap.
  host.refuseAbove = 30000; // the input buffer and the codec table cannot be had
  engine->EngineInitTables();
  host.refuseAbove = SIZE_MAX;
  fixtures::MemoryFile blocked(FcdBasicBlocked());
  fixtures::MemoryFile stored(fixtures::FcdBasicContainer(0, 0, fixtures::CookedStream(16, 4)));
  engine::VirtualDrive a = FcdDrive(15, ContainerType::CONTAINER_FCD_BASIC);
  engine::VirtualDrive b = FcdDrive(16, ContainerType::CONTAINER_FCD_BASIC);
  engine->OpenImage(blocked, a);
  engine->OpenImage(stored, b);
  Bytes out(2048);
  // The blocked container needs the missing shared buffers and fails, while the unblocked one
  // still reads.
  EXPECT_EQ(engine->ReadImageSector(blocked, a, 16, out.data(), false), 0);
  EXPECT_EQ(engine->ReadImageSector(stored, b, 16, out.data(), false), 2048);
  engine->EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

TEST_P(DriveEngineTest, FcdStatesAreFreedAtUnload) {
  fixtures::MemoryFile files[] = {fixtures::MemoryFile(FcdBasicBlocked()),
                                  fixtures::MemoryFile(FcdExtAudio())};
  Bytes out(2048);
  for (std::uint32_t i = 0; i < 26; ++i) {
    ContainerType type =
        i % 2 == 0 ? ContainerType::CONTAINER_FCD_BASIC : ContainerType::CONTAINER_FCD_EXT;
    engine::VirtualDrive drive = FcdDrive(i, type);
    engine->OpenImage(files[i % 2], drive);
    (void)engine->ReadImageSector(files[i % 2], drive, 40, out.data(), false);
    engine->OpenImage(files[i % 2], drive); // re-insert: the old state goes first
  }
  // The largest single allocation seen was at least the codec table's size.
  EXPECT_GE(host.largest, engine::kFcdCodecTableBytes);
  engine->EngineFreeTables();
  EXPECT_EQ(host.Outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Personalities, DriveEngineTest,
                         ::testing::Values(engine::EnginePersonality::Nt,
                                           engine::EnginePersonality::Win9x),
                         [](const auto& info) {
                           // Names the instances Nt and Win9x in test output.
                           return info.param == engine::EnginePersonality::Nt ? "Nt" : "Win9x";
                         });

} // namespace

namespace {

// A run of sectors read at once is the same bytes as the sectors read one by one, and fails
// where one of them would.
TEST(DriveEngineRuns, ReadImageSectorsEqualsSectorBySector) {
  fixtures::QniImage stored;
  stored.sectorCount = 60;
  fixtures::QniImage lzo = stored;
  lzo.compression = kQniLzo1x;
  fixtures::QniImage mixed = stored;
  mixed.imageType = kQniMixedCd;
  mixed.compression = kQniZlib;
  // Sector 40 lies inside the run 30 through 49, so the run read must fail there.
  mixed.badSectors = {40};
  struct Case {
    const char* name;
    Bytes image;
    engine::VirtualDrive drive;
    std::uint32_t first, count;
    bool ok;
  } const kCases[] = {
      {"plain ISO", fixtures::PlainIso(40), PlainDrive(0, 0, 0, 2048), 3, 30, true},
      {"plain ISO up to the end", fixtures::PlainIso(40), PlainDrive(0, 0, 0, 2048), 30, 10, true},
      {"plain ISO past the end", fixtures::PlainIso(40), PlainDrive(0, 0, 0, 2048), 30, 11, false},
      {"ISO behind a header", [] {
         Bytes iso = fixtures::PlainIso(40);
         // 1000 filler bytes ahead of the ISO. The mount offset 1000 + 16 * 2048 then points at
         // sector 16, the anchor.
         Bytes out(1000 + iso.size(), 0x11);
         std::copy(iso.begin(), iso.end(), out.begin() + 1000);
         return out;
       }(), PlainDrive(0, 1000 + 16 * 2048, 16, 2048), 16, 24, true},
      {"raw BIN", fixtures::RawBin(40, 1), PlainDrive(0, 0, 0, 2352), 5, 20, true},
      {"QNI stored", fixtures::WriteQni(stored), QniDrive(0), 0, 60, true},
      {"QNI stored past the end", fixtures::WriteQni(stored), QniDrive(0), 50, 11, false},
      {"QNI LZO", fixtures::WriteQni(lzo), QniDrive(0), 20, 30, true},
      {"QNI mixed with a bad sector", fixtures::WriteQni(mixed), QniDrive(0), 30, 20, false},
      {"no sectors", fixtures::PlainIso(40), PlainDrive(0, 0, 0, 2048), 5, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fixtures::CountingHost host;
    engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
    engine.EngineInitTables();
    fixtures::MemoryFile file(c.image);
    engine::VirtualDrive drive = c.drive;
    engine.OpenImage(file, drive);
    // One extra 0xEE byte past count * 2048 catches any write beyond the run.
    Bytes run(std::size_t{c.count} * 2048 + 1, 0xEE);
    ASSERT_EQ(engine.ReadImageSectors(file, drive, c.first, c.count, run.data()), c.ok);
    EXPECT_EQ(run.back(), 0xEE) << "nothing past the run";
    // Each sector of a successful run must match a single-sector read at i * 2048, including the
    // raw BIN, whose run holds cooked 2048-byte sectors.
    if (c.ok) {
      Bytes one(2048);
      for (std::uint32_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(engine.ReadImageSector(file, drive, c.first + i, one.data(), false), 1);
        EXPECT_TRUE(std::equal(one.begin(), one.end(), run.begin() + i * 2048)) << i;
      }
    }
  }
}

} // namespace
