// The image probe over images made in code, read through the Win32 file calls as the control
// library reads them.
#include "control/ImageProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/support/FcdImages.h"
#include "tests/support/ImageFixtures.h"

namespace {

using fixtures::Bytes;
using qnvwin32::testing::TestRoot;

std::string WriteImage(const TestRoot& root, const std::string& name, const Bytes& bytes) {
  std::string path = root.Scratch() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return qnvwin32::WindowsPathFromHost(path);
}

Bytes Behind(std::size_t header, const Bytes& image) {
  Bytes out(header + image.size(), 0xEE);
  std::copy(image.begin(), image.end(), out.begin() + static_cast<std::ptrdiff_t>(header));
  return out;
}

Bytes WithFcdMagic(std::uint32_t first) {
  Bytes out(512, 0);
  std::memcpy(out.data(), &first, sizeof first);
  std::memcpy(out.data() + 140, "FCD ", 4);
  return out;
}

Bytes Put(Bytes bytes, std::size_t at, const std::string& text) {
  if (bytes.size() < at + text.size()) {
    bytes.resize(at + text.size());
  }
  std::memcpy(bytes.data() + at, text.data(), text.size());
  return bytes;
}

struct Expected {
  bool match;
  int plainImage = 0;
  std::int32_t typeOrOffset = 0;
  std::uint32_t anchorSector = 0;
  std::int32_t sectorSize = 0;
};

TEST(ImageProbe, TellsImageKindsApartByTheirContents) {
  TestRoot root;
  fixtures::QniImage qni;
  qni.sectorCount = 30;
  fixtures::FarStoneSpec farStone;
  farStone.sectorTotal = 40;
  farStone.withVolume = true;
  Bytes iso = fixtures::PlainIso(40);
  // A descriptor 1000 bytes into the file: the search finds "CD001" at 33769.
  constexpr std::int32_t kBehind = 1000;
  constexpr std::int32_t kRawAnchor = kBehind + 16 * 2352;
  // "CD001" at 0, then the descriptor of the image behind it: the first chunk's match decides.
  Bytes idAtStart = Put(Behind(kBehind, iso), 0, "CD001");
  // The type byte ends a chunk and "CD001" starts the next: both are read from the file.
  Bytes acrossChunks = Behind(16383, iso);
  // "CD001" in the last four bytes of a chunk is not seen; the next match is the set
  // terminator's, whose type byte is 255.
  Bytes splitId = Behind(16379, iso);
  // A file shorter than two chunks: the search looks at what the reads delivered.
  Bytes shortFile =
      Put(Put(Put(Bytes(20 * 1024, 0), 17999, "\x01"), 18000, "CD001"), 20048, "CD001");

  struct Case {
    const char* name;
    Bytes bytes;
    Expected expected;
  } const kCases[] = {
      {"QNI named .iso", fixtures::WriteQni(qni), {true, 0, 3}},
      {"FCD with u32 0", fixtures::FcdBasicContainer(0, 16 * 2048, Bytes(2048, 1)), {true, 0, 1}},
      {"FCD with u32 1", fixtures::FcdBasicContainer(1, 16 * 2048, Bytes(2048, 1)), {true, 0, 1}},
      {"FCD with u32 2", WithFcdMagic(2), {true, 0, 4}},
      {"FCD with another u32", WithFcdMagic(0x12345678), {true, 0, 4}},
      {"FarStone", fixtures::FarStoneImage(farStone), {true, 0, 2}},
      {"ISO at 0", iso, {true, 1, 0, 0, 2048}},
      {"raw mode 1 at 0", fixtures::RawBin(40, 1), {true, 1, 0, 0, 2352}},
      {"raw mode 2 at 0", fixtures::RawBin(40, 2), {true, 1, 0, 0, 2352}},
      {"ISO behind 1000 bytes", Behind(kBehind, iso), {true, 1, 33768, 16, 2048}},
      {"raw mode 1 behind 1000 bytes",
       Behind(kBehind, fixtures::RawBin(40, 1)),
       {true, 1, kRawAnchor, 16, 2352}},
      {"raw mode 2 behind 1000 bytes",
       Behind(kBehind, fixtures::RawBin(40, 2)),
       {true, 1, kRawAnchor, 16, 2352}},
      {"CD001 at offset 0", idAtStart, {false}},
      {"type byte ends a chunk", acrossChunks, {true, 1, 16383 + 32768, 16, 2048}},
      {"CD001 in the last four bytes of a chunk", splitId, {false}},
      {"20 KB file", shortFile, {true, 1, 17999, 16, 2048}},
      {"20 KB of nothing", Bytes(20 * 1024, 0), {false}},
      {"a 100-byte file that starts with IQND", Put(Bytes(100, 0), 0, "IQND"), {false}},
      {"empty file", Bytes{}, {false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = WriteImage(root, "image.iso", c.bytes);
    MountRecord record{};
    record.driveLetter = 'E';
    record.notify = 1;
    ASSERT_TRUE(protocol::StorePathField(record.imagePath, path));
    MountRecord before = record;
    ASSERT_EQ(control::ProbeImageFile(path.c_str(), record), c.expected.match);
    if (!c.expected.match) {
      continue;
    }
    EXPECT_EQ(record.plainImage, c.expected.plainImage);
    EXPECT_EQ(record.typeOrOffset, c.expected.typeOrOffset);
    EXPECT_EQ(record.anchorSector, c.expected.anchorSector);
    EXPECT_EQ(record.sectorSize, c.expected.sectorSize);
    // The probe leaves what the caller filled in.
    EXPECT_EQ(record.driveLetter, 'E');
    EXPECT_EQ(record.notify, 1);
    EXPECT_EQ(std::memcmp(record.imagePath, before.imagePath, sizeof record.imagePath), 0);
  }
}

TEST(ImageProbe, AFileThatDoesNotOpenMatchesNothing) {
  TestRoot root;
  MountRecord record{};
  EXPECT_FALSE(control::ProbeImageFile((root.Scratch() + "/missing.iso").c_str(), record));
  EXPECT_FALSE(control::ProbeImageFile(nullptr, record));
  EXPECT_FALSE(control::ReadQniHeader((root.Scratch() + "/missing.qni").c_str()));
}

} // namespace
