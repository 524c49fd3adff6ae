// Writes the seed corpus of the image fuzz target: small images of every kind the engine reads,
// each behind the fuzz input's prefix. The images are read back here, so a seed that the
// engine does not accept fails this test instead of seeding nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/DriveEngine.h"
#include "fuzz/ImageFuzzInput.h"
#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;

// Each case becomes a seed file only after a fresh engine has mounted its image as the fuzz target
// would from the prefix and read the prefix's sector. An ASSERT failure ends the whole loop, so
// later cases are then not written either.
TEST(FuzzSeeds, ImageFuzzCorpus) {
  // Twelve sectors in one LZO mixed image, with sector 3 marked bad and one track record for track
  // 2 covering 158 to 162.
  fixtures::QniImage mixed;
  mixed.imageType = kQniMixedCd;
  mixed.compression = kQniLzo1x;
  mixed.sectorCount = 12;
  mixed.badSectors = {3};
  mixed.tracks = {{2, 158, 162, "Seed2.WAV"}};
  mixed.driveToc = fixtures::DriveToc({0, 8}, {0x14, 0x10, 0x10}, 12);
  fixtures::QniImage data;
  data.compression = kQniZlib;
  data.sectorCount = 26;
  fixtures::QniImage stored;
  stored.sectorCount = 8;
  fixtures::QniImage audio;
  audio.imageType = kQniAudioCd;
  // Audio images give no sector data, so this is the one case whose read is expected to return 0.
  // Its track records and TOC still go into the seed.
  audio.sectorCount = 9000;
  audio.tracks = {{1, 150, 4200, "Seed1.WAV"}, {2, 4500, 8850, "Seed2.MP3"}};
  audio.driveToc = fixtures::DriveToc({0, 4350}, {0x10, 0x10, 0x10}, 9000);
  fixtures::QniImage video;
  video.imageType = kQniVideoCd;
  video.sectorCount = 6;

  // Twenty sectors in blocks of four, with block 1 kept stored and two tracks. The second spec
  // keeps the defaults apart from 12 sectors and literalMode 0.
  fixtures::FarStoneSpec farStone;
  farStone.sectorTotal = 20;
  farStone.sectorsPerBlock = 4;
  farStone.storedBlocks = {1};
  farStone.trackCount = 2;
  fixtures::FarStoneSpec farStonePlain;
  farStonePlain.sectorTotal = 12;
  farStonePlain.literalMode = 0;
  using fixtures::FcdPacking;
  // Builds an extended FCD container with a one-track area. The header's last field is the byte
  // size of the cooked data, so 40 sectors give 40 * 2048 = 81920.
  auto ext = [](std::uint16_t subtype, std::uint16_t trackMode, std::uint32_t blockBytes,
                std::uint32_t sectors) {
    fixtures::FcdExtContainer c;
    c.header = {subtype, trackMode, blockBytes, sectors * 2048};
    c.area.firstTrack = c.area.lastTrack = 1;
    return c;
  };
  // Takes the container by value so a fresh result of ext can be passed straight in. The stream is
  // cut into blockBytes-sized blocks, packed as asked and indexed from the body offset.
  auto blocked = [](fixtures::FcdExtContainer c, const Bytes& stream, FcdPacking packing) {
    c.body = fixtures::FcdIndexedBlocks(c.BodyOffset(),
                                        fixtures::FcdBlocks(stream, c.header.blockBytes, packing));
    return c.Write();
  };
  // Puts the stream in as the body, without blocks or an index.
  auto storedFcd = [](fixtures::FcdExtContainer c, const Bytes& body) {
    c.body = body;
    return c.Write();
  };
  fixtures::FcdExtContainer bitmapped = ext(0, 112, 0, 40);
  bitmapped.bitmap = {0x00, 0x00, 0x40};
  // An area whose session starts at 100 and whose first track, 2, lies above its last track, 1.
  // The engine must still read the prefix's sector from it.
  fixtures::FcdExtContainer multi = ext(0, 0, 0, 40);
  multi.area.sessionStart = 100;
  multi.area.firstTrack = 2;
  multi.area.lastTrack = 1;
  // Subtype 5 with a two-track table: sectors 16 to 23 hold an 8-sector cooked stream and 24 to 39
  // a 16-sector one. Track 2 starts at 0:2:24 and the lead-out is at 0:2:40.
  fixtures::FcdExtContainer fcdAudio = ext(5, 2, 0, 60);
  fcdAudio.area.lastTrack = 2;
  fcdAudio.area.leadOut = cd::PackMsf({0, 2, 40});
  fcdAudio.area.entries[1].start = cd::PackMsf({0, 2, 24});
  fcdAudio.body = fixtures::FcdTrackTableBody(
      fcdAudio.BodyOffset(),
      {{16, 23, 0, fixtures::CookedStream(16, 8)}, {24, 39, 1, fixtures::CookedStream(24, 16)}});
  // The same table form with raw streams: sectors 16 to 21 hold 6 sectors and 22 to 29 hold 8.
  fixtures::FcdExtContainer rawTracks = ext(5, 4, 0, 60);
  rawTracks.body = fixtures::FcdTrackTableBody(
      rawTracks.BodyOffset(),
      {{16, 21, 3, fixtures::RawStream(16, 6, 1)}, {22, 29, 5, fixtures::RawStream(22, 8, 2)}});
  rawTracks.area.lastTrack = 2;

  // The name becomes the seed's file name, the prefix tells the target how to mount and which
  // sector to read, and the image is the bytes after it.
  struct Case {
    const char* name;
    fuzzinput::ImagePrefix prefix;
    Bytes image;
  } const kCases[] = {
      {"farstone-blocked", {fuzzinput::kMountFarStone, 0, 0, 0, 0, 0, 6}, fixtures::FarStoneImage(farStone)},
      {"farstone-unblocked", {fuzzinput::kMountFarStone, 0, 0, 0, 0, 0, 5}, fixtures::FarStoneImage(farStonePlain)},
      {"qni-mixed", {0, 2, 160, 0, 0, 0, 5}, fixtures::WriteQni(mixed)},
      {"qni-data-zlib", {0, 1, 0, 0, 0, 0, 25}, fixtures::WriteQni(data)},
      {"qni-stored", {0, 1, 0, 0, 0, 0, 7}, fixtures::WriteQni(stored)},
      {"qni-audio", {0, 2, 5000, 0, 0, 0, 0}, fixtures::WriteQni(audio)},
      {"qni-video", {0, 1, 0, 0, 0, 0, 3}, fixtures::WriteQni(video)},
      {"iso", {1, 0, 0, 0, 0, 0, 17}, fixtures::PlainIso(20)},
      {"bin-mode2-anchored", {1, 0, 0, 37632, 16, 1, 17}, fixtures::RawBin(18, 2)},
      {"fcd-basic-stored",
       {fuzzinput::kMountFcdBasic, 0, 0, 0, 0, 0, 17},
       fixtures::FcdBasicContainer(0, 0, fixtures::CookedStream(16, 8))},
      {"fcd-basic-blocked",
       {fuzzinput::kMountFcdBasic, 0, 0, 0, 0, 0, 30},
       fixtures::FcdBasicContainer(
           1, 8192,
           fixtures::FcdIndexedBlocks(
               512, fixtures::FcdBlocks(fixtures::CookedStream(16, 20), 8192, FcdPacking::Codec)))},
      {"fcd-ext-0-bitmap",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 20},
       storedFcd(bitmapped, fixtures::CookedStream(16, 8))},
      {"fcd-ext-0-multisession",
       {fuzzinput::kMountFcdExt, 0, 120, 0, 0, 0, 18},
       storedFcd(multi, fixtures::CookedStream(16, 8))},
      {"fcd-ext-1",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 33},
       blocked(ext(1, 0, 16384, 40), fixtures::CookedStream(16, 24), FcdPacking::Codec)},
      {"fcd-ext-2",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 3},
       storedFcd(ext(2, 0, 0, 8), fixtures::CookedStream(0, 8))},
      {"fcd-ext-3",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 5},
       blocked(ext(3, 113, 4096, 16), fixtures::CookedStream(0, 16), FcdPacking::Codec)},
      {"fcd-ext-4",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 18},
       storedFcd(ext(4, 0, 0, 30), fixtures::RawStream(16, 8, 2))},
      {"fcd-ext-5-audio", {fuzzinput::kMountFcdExt, 1, 0, 0, 0, 0, 30}, fcdAudio.Write()},
      {"fcd-ext-5-raw", {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 25}, rawTracks.Write()},
      {"fcd-ext-6",
       {fuzzinput::kMountFcdExt, 0, 0, 0, 0, 0, 21},
       blocked(ext(6, 0, 32768, 40), fixtures::CookedStream(16, 20), FcdPacking::Zlib)},
  };
  // create_directories leaves an existing folder as it is, and each ofstream truncates, so a rerun
  // overwrites the seeds in place.
  std::filesystem::path dir = std::filesystem::path(qnvtest::FuzzSeedDir()) / "ImageFuzz";
  std::filesystem::create_directories(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes seed = fuzzinput::Seed(c.prefix, c.image);
    // The ASSERT ends the test on an oversized seed, before any file for it or for later cases is
    // written.
    ASSERT_LE(seed.size(), 65536u) << "the fuzz target reads at most 64 KiB";
    // The seed must be an image the engine reads.
    fixtures::CountingHost host;
    // A new engine and drive for each case keep tables and mount state from one image out of the
    // next. EngineInitTables runs before any image is opened.
    engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
    engine.EngineInitTables();
    fixtures::MemoryFile file(c.image);
    engine::VirtualDrive drive;
    // Mirrors the target: a plain mount takes typeOrOffset from the prefix as it is, and any other
    // mount takes the container value that MountedContainer derives from the prefix.
    drive.mount.plainImage = c.prefix.plain == fuzzinput::kMountPlain ? 1 : 0;
    drive.mount.typeOrOffset =
        c.prefix.plain == fuzzinput::kMountPlain
            ? c.prefix.typeOrOffset
            : static_cast<std::int32_t>(fuzzinput::MountedContainer(c.prefix));
    drive.mount.anchorSector = c.prefix.anchorSector;
    // Prefix sector size 1 means raw 2352-byte sectors; every other value mounts as 2048.
    drive.mount.sectorSize = c.prefix.sectorSize == 1 ? 2352 : 2048;
    engine.OpenImage(file, drive);
    std::uint8_t buffer[2352];
    // Matched by name, so renaming that case would flip its expectation.
    bool audioOnly = std::string(c.name) == "qni-audio";
    int result = engine.ReadImageSector(file, drive, c.prefix.sector, buffer, false);
    if (audioOnly) {
      EXPECT_EQ(result, 0);
    } else {
      // EXPECT does not stop the loop, so a seed whose read fails is still written while the test
      // fails.
      EXPECT_GT(result, 0);
    }
    std::ofstream(dir / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()),
               static_cast<std::streamsize>(seed.size()));
  }
}

} // namespace
