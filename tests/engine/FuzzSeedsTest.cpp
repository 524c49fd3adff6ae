// Writes the seed corpus of the image fuzz target: small images of every kind the engine reads,
// each behind the fuzz input's prefix. The images are read back here, so a seed that the
// engine does not accept fails this test instead of seeding nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/DriveEngine.h"
#include "fuzz/ImageFuzzInput.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;

TEST(FuzzSeeds, ImageFuzzCorpus) {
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
  audio.sectorCount = 9000;
  audio.tracks = {{1, 150, 4200, "Seed1.WAV"}, {2, 4500, 8850, "Seed2.MP3"}};
  audio.driveToc = fixtures::DriveToc({0, 4350}, {0x10, 0x10, 0x10}, 9000);
  fixtures::QniImage video;
  video.imageType = kQniVideoCd;
  video.sectorCount = 6;

  fixtures::FarStoneSpec farStone;
  farStone.sectorTotal = 20;
  farStone.sectorsPerBlock = 4;
  farStone.storedBlocks = {1};
  farStone.trackCount = 2;
  fixtures::FarStoneSpec farStonePlain;
  farStonePlain.sectorTotal = 12;
  farStonePlain.literalMode = 0;

  struct Case {
    const char* name;
    fuzzinput::ImagePrefix prefix;
    Bytes image;
  } const kCases[] = {
      {"farstone-blocked", {2, 0, 0, 0, 0, 0, 6}, fixtures::FarStoneImage(farStone)},
      {"farstone-unblocked", {2, 0, 0, 0, 0, 0, 5}, fixtures::FarStoneImage(farStonePlain)},
      {"qni-mixed", {0, 2, 160, 0, 0, 0, 5}, fixtures::WriteQni(mixed)},
      {"qni-data-zlib", {0, 1, 0, 0, 0, 0, 25}, fixtures::WriteQni(data)},
      {"qni-stored", {0, 1, 0, 0, 0, 0, 7}, fixtures::WriteQni(stored)},
      {"qni-audio", {0, 2, 5000, 0, 0, 0, 0}, fixtures::WriteQni(audio)},
      {"qni-video", {0, 1, 0, 0, 0, 0, 3}, fixtures::WriteQni(video)},
      {"iso", {1, 0, 0, 0, 0, 0, 17}, fixtures::PlainIso(20)},
      {"bin-mode2-anchored", {1, 0, 0, 37632, 16, 1, 17}, fixtures::RawBin(18, 2)},
  };
  std::filesystem::path dir = std::filesystem::path(QNV_FUZZ_SEED_DIR) / "ImageFuzz";
  std::filesystem::create_directories(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes seed = fuzzinput::Seed(c.prefix, c.image);
    ASSERT_LE(seed.size(), 65536u) << "the fuzz target reads at most 64 KiB";
    // The seed must be an image the engine reads.
    fixtures::CountingHost host;
    engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
    engine.EngineInitTables();
    fixtures::MemoryFile file(c.image);
    engine::VirtualDrive drive;
    drive.mount.plainImage = c.prefix.plain == 1 ? 1 : 0;
    drive.mount.typeOrOffset = c.prefix.plain == 1 ? c.prefix.typeOrOffset
                               : c.prefix.plain == 2 ? 2
                                                     : 3;
    drive.mount.anchorSector = c.prefix.anchorSector;
    drive.mount.sectorSize = c.prefix.sectorSize == 1 ? 2352 : 2048;
    engine.OpenImage(file, drive);
    std::uint8_t buffer[2352];
    bool audioOnly = std::string(c.name) == "qni-audio";
    EXPECT_EQ(engine.ReadImageSector(file, drive, c.prefix.sector, buffer, false),
              audioOnly ? 0 : 1);
    std::ofstream(dir / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

} // namespace
