/*
 * These tests pin the byte layout that the drive protocol records must have. Each one fills a
 * struct through its named fields, builds the expected bytes separately with little-endian
 * integers at fixed offsets, and compares the two with memcmp, so a reordered or resized field
 * fails. The path tests check that StorePathField either stores a whole path or refuses it. The
 * last test checks that the control codes and device names equal fixed values.
 */
#include "records/DriveProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the least significant byte first: 16 * 2352 = 37632 = 0x9300 lands as 00 93 00 00.
void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

TEST(DriveProtocol, MountRecordFilledThroughTheStructIsTheDocumentedBytes) {
  struct Case {
    const char* name;
    std::uint8_t plain;
    std::int32_t typeOrOffset;
    std::uint32_t anchorSector;
    std::int32_t sectorSize;
  } const kCases[] = {
      {"QNI container", 0, static_cast<std::int32_t>(ContainerType::CONTAINER_QNI), 0, 0},
      {"raw BIN anchored at sector 16", 1, 16 * 2352, 16, 2352},
      {"ISO behind a header", 1, 1000 + 16 * 2048, 16, 2048},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starting from {} leaves every unset field zero, matching the zero-filled expected vector,
    // for example byte 3 and the path bytes after its NUL.
    MountRecord m{};
    m.driveLetter = 'G';
    m.plainImage = c.plain;
    m.notify = 1;
    m.typeOrOffset = c.typeOrOffset;
    m.anchorSector = c.anchorSector;
    m.sectorSize = c.sectorSize;
    ASSERT_TRUE(protocol::StorePathField(m.imagePath, "C:\\Images\\光盘.qni"));

    // Sixteen bytes of header fields, then the 256-byte path field.
    std::vector<std::uint8_t> expected(272, 0);
    expected[0] = 'G';
    expected[1] = c.plain;
    expected[2] = 1;
    PutLe32(expected, 4, static_cast<std::uint32_t>(c.typeOrOffset));
    PutLe32(expected, 8, c.anchorSector);
    PutLe32(expected, 12, static_cast<std::uint32_t>(c.sectorSize));
    const std::string path = "C:\\Images\\光盘.qni"; // UTF-8 in the record
    std::memcpy(expected.data() + 16, path.data(), path.size());
    EXPECT_EQ(std::memcmp(&m, expected.data(), expected.size()), 0);
  }
}

TEST(DriveProtocol, DriveEventIsTheDocumentedBytes) {
  DriveEvent e{};
  e.code = DRIVE_EVENT_PLAY;
  e.driveIndex = 1;
  e.startFrame = 750;
  ASSERT_TRUE(protocol::StorePathField(e.trackFile, "/music/d2.WAV"));
  e.driveLetter = 'H';
  std::vector<std::uint8_t> expected(272, 0);
  // This checks that DRIVE_EVENT_PLAY equals 80.
  PutLe32(expected, 0, 80);
  PutLe32(expected, 4, 1);
  PutLe32(expected, 8, 750);
  // Copies the 13 path characters without a NUL; the zero fill after them terminates the string.
  std::memcpy(expected.data() + 12, "/music/d2.WAV", 13);
  // driveLetter follows the 256-byte trackFile field: 12 + 256 = 268.
  expected[268] = 'H';
  EXPECT_EQ(std::memcmp(&e, expected.data(), expected.size()), 0);

  AudioPositionReport r{3, -1};
  // The -1 field must be two's complement, so all four bytes are 0xFF.
  const std::uint8_t report[] = {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(&r, report, sizeof report), 0);
}

TEST(DriveProtocol, PathFieldsAreNeverCut) {
  struct Case {
    const char* name;
    std::string path;
    bool stored;
  } const kCases[] = {
      {"short", "C:\\a.iso", true},
      {"255 bytes fit with the NUL", std::string(255, 'p'), true},
      {"256 bytes do not", std::string(256, 'p'), false},
      {"an embedded NUL is refused", std::string("C:\\a\0b", 6), false},
      {"network path", "\\\\server\\share\\a.qni", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MountRecord m{};
    // The 'x' prefill shows whether a refused store clears the field, which must then read empty.
    // A 256-byte path plus its NUL would need 257 bytes, so it is refused.
    std::memset(m.imagePath, 'x', sizeof m.imagePath);
    EXPECT_EQ(protocol::StorePathField(m.imagePath, c.path), c.stored);
    EXPECT_EQ(text::FieldBytes(m.imagePath), c.stored ? c.path : "");
    EXPECT_EQ(m.imagePath[255], '\0');
  }
}

TEST(DriveProtocol, CodesAndNames) {
  EXPECT_EQ(IOCTL_VCD_INSERT_IMAGE, 0x26004u);
  EXPECT_EQ(IOCTL_VCD_READ_SECTOR, 0x26028u);
  EXPECT_EQ(IOCTL_VCD_REMOVE_ALL, 0x20088u);
  EXPECT_EQ(kVcdControlDeviceName, "\\\\.\\QNVDRIVE");
  EXPECT_EQ(kVcdControlLinkName, "\\DosDevices\\QNVDRIVE");
  // "\\.\G:" is six characters plus the NUL, which fits in eight.
  char name[8];
  std::snprintf(name, sizeof name, kVcdDriveDeviceFormat, 'G');
  EXPECT_STREQ(name, "\\\\.\\G:");
}

} // namespace
