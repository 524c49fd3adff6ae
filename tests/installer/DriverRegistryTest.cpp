// The driver registry routines in this process: product values, value comparison, and the drive
// letters on both platforms.
#include "installer/DriverRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"

namespace {

using qnvwin32::testing::TestRoot;

using installertest::Create;
using installertest::kMountedDevices;
using installertest::kProductKey;
using installertest::SetRaw;
using installertest::Subkeys;
using installertest::Value;
using kerneltest::KernelHost;

// Parent key of the per-instance Windows 9x letter assignments.
constexpr char kEsdiKey[] = R"(Enum\ESDI\VELM____QNVDRIVE_________)";

// A value longer than 260 bytes fails even with room for it, as only 260 bytes are read. The '#'
// fill shows that no byte past the returned size is written on success, and none at all on
// failure.
TEST(ProductValues, AreReadOnlyWhenTheyFitTheCallersBuffer) {
  TestRoot root;
  SetRaw(kProductKey, "Ten", REG_BINARY, "0123456789");
  SetRaw(kProductKey, "Long", REG_SZ, std::string(300, 'x'));
  struct Case {
    const char* name;
    const char* value;
    DWORD room;
    int result;
  } const kCases[] = {
      {"exactly the room", "Ten", 10, 1},
      {"more than the room", "Ten", 4, 0},
      {"beyond the 260 bytes read", "Long", 400, 0},
      {"missing", "None", 16, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[512];
    std::memset(buffer, '#', sizeof buffer);
    DWORD type = 0;
    DWORD size = c.room;
    EXPECT_EQ(installer::ReadProductValue(nullptr, c.value, &type, buffer, &size), c.result);
    // On success size becomes the value's length, so only the bytes after it must still be '#'.
    std::size_t untouched = c.result == 1 ? size : 0;
    if (c.result == 1) {
      EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
      EXPECT_EQ(std::string(buffer, size), "0123456789");
    }
    EXPECT_EQ(std::string(buffer + untouched, sizeof buffer - untouched),
              std::string(sizeof buffer - untouched, '#'));
  }

  // A subkey is made on the way, and written values read back.
  const char text[] = "E";
  // The first argument names a subkey of the product key; null, as above, means the product key
  // itself.
  ASSERT_EQ(installer::WriteProductValue("我的光盘库", "Symbol", REG_SZ, text, sizeof text), 1);
  char buffer[8] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  ASSERT_EQ(installer::ReadProductValue("我的光盘库", "Symbol", &type, buffer, &size), 1);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The returned size counts the string's NUL.
  EXPECT_EQ(std::string(buffer, size), std::string("E", 2));
}

// Comparison ignores case and one trailing NUL, rejects types other than REG_SZ, and reads at most
// 128 bytes, so a 129-byte value fails even when it matches.
TEST(RegValueEquals, ComparesOnlyTheBytesOfAStringValue) {
  TestRoot root;
  const std::string key = R"(SOFTWARE\Test)";
  const std::string long128(128, 'a');
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    std::string text;
    int equal;
  } const kCases[] = {
      {"same, other case", REG_SZ, std::string("*ios", 5), "*IOS", 1},
      {"without its NUL", REG_SZ, "*IOS", "*IOS", 1},
      {"longer", REG_SZ, std::string("*IOSX", 6), "*IOS", 0},
      {"not a string", REG_BINARY, std::string("*IOS", 5), "*IOS", 0},
      {"128 bytes without a NUL", REG_SZ, long128, long128, 1},
      {"129 bytes", REG_SZ, long128 + "a", long128 + "a", 0},
      {"empty", REG_SZ, std::string(1, '\0'), "", 1},
  };
  // One key whose value V each case rewrites.
  HKEY handle = Create(key);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(handle, "V", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(installer::RegValueEquals(handle, "V", c.text.c_str()), c.equal);
  }
  // A missing value is never equal, even to an empty text.
  EXPECT_EQ(installer::RegValueEquals(handle, "Missing", ""), 0);
  RegCloseKey(handle);
}

TEST(AssignDriveLetters, OnWindows9xEachDriveGetsItsEsdiKey) {
  TestRoot root(qnvwin32::Platform::Win9x);
  // No class number yet: nothing is written.
  installer::AssignDriveLetters("H", 1);
  EXPECT_EQ(Subkeys(kEsdiKey), "no key");

  const DWORD classNumber = 3;
  // Enum holds the class number as a four-byte DWORD in host byte order.
  SetRaw(kProductKey, "Enum", REG_DWORD,
         std::string(reinterpret_cast<const char*>(&classNumber), 4));
  // An older instance key, with a subkey of its own, must be gone afterwards.
  SetRaw(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000100\Old)", "x", REG_SZ, "y");
  installer::AssignDriveLetters("HK", 2);
  // With class number 3 the first drive's key ends 000300 and the second's 000310; each value
  // holds the drive's letter, then Z, with a NUL.
  EXPECT_EQ(Subkeys(kEsdiKey), "ROOT&ADAPTER&000300 ROOT&ADAPTER&000310");
  EXPECT_EQ(Value(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000300)", "UserDriveLetterAssignment"),
            std::string("HZ", 3));
  EXPECT_EQ(Value(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000310)", "UserDriveLetterAssignment"),
            std::string("KZ", 3));
}

// A simulated physical CD-ROM drive at E: whose disc has one file.
void AddPhysicalDrive(const TestRoot& root) {
  // README.TXT is put in a folder that xorriso turns into an ISO, which is saved as the disc of a
  // simulated SCSI drive at E.
  std::string tree = root.Scratch() + "/physical";
  std::filesystem::create_directories(tree);
  std::ofstream(tree + "/README.TXT") << "physical disc";
  std::string iso = root.Scratch() + "/physical.iso";
  qnvtest::ToolResult made =
      qnvtest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso, tree});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  scsi::DriveConfig drive;
  drive.letter = 'E';
  drive.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
  ASSERT_TRUE(scsi::SaveDrives({drive}));
}

// D as a host folder drive, so D is not free for the physical drive.
void AddFixedD(const TestRoot& root) {
  std::filesystem::create_directories(root.Scratch() + "/d");
  root.AddDrive({'D', qnvwin32::DriveKind::HostFolder, root.Scratch() + "/d"});
}

// The physical drive's value ends at the lowest letter from D that is not virtual, not a drive and
// not named by another value, even when its own letter was not wanted: virtual F with D free still
// moves it from E to D. EF virtual with G taken gives H; with no value at E nothing moves.
TEST(AssignDriveLetters, OnNtPhysicalDrivesMoveOutOfTheVirtualDrivesWay) {
  struct Case {
    const char* name;
    const char* letters;
    bool fixedD;
    const char* takenValue; // a MountedDevices value another device has, or null
    bool physicalValue;     // the physical drive has its value at E:
    const char* expected;   // the letter whose value holds the drive's id afterwards, or "-"
  } const kCases[] = {
      {"virtual E, physical E, D fixed", "E", true, nullptr, true, "F"},
      {"virtual E, physical E, D free", "E", false, nullptr, true, "D"},
      {"virtual F, physical E, D fixed", "F", true, nullptr, true, "E"},
      {"virtual F, physical E, D free", "F", false, nullptr, true, "D"},
      {"virtual EF, the next name taken", "EF", true, "G", true, "H"},
      {"virtual E, no value of the drive", "E", true, nullptr, false, "-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    installertest::InstallRawReader();
    AddPhysicalDrive(root);
    if (c.fixedD) {
      AddFixedD(root);
    }
    if (c.physicalValue) {
      SetRaw(kMountedDevices, R"(\DosDevices\E:)", REG_BINARY, "scsi:E");
    }
    if (c.takenValue != nullptr) {
      SetRaw(kMountedDevices, std::string(R"(\DosDevices\)") + c.takenValue + ":", REG_BINARY,
             "other");
    }
    installer::AssignDriveLetters(c.letters, static_cast<int>(std::strlen(c.letters)));
    // Every other letter from D to H must read "none", so the old value at E is gone once it has
    // moved.
    for (char l = 'D'; l <= 'H'; ++l) {
      DWORD type = 0;
      std::string value = Value(kMountedDevices, std::string(R"(\DosDevices\)") + l + ":", &type);
      if (std::string(1, l) == c.expected) {
        EXPECT_EQ(value, "scsi:E") << l;
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY)) << l;
      } else if (c.takenValue != nullptr && l == c.takenValue[0]) {
        EXPECT_EQ(value, "other") << l;
      } else {
        EXPECT_EQ(value, "none") << l;
      }
    }
  }
}

// The kernel host's boot records where it found the physical drive; a restart after the rename
// puts the drive at its new letter and the virtual drive at the one it made room for.
TEST(AssignDriveLetters, OnNtTheRestartPutsThePhysicalDriveAtItsNewLetter) {
  TestRoot root;
  installertest::InstallRawReader();
  AddPhysicalDrive(root);
  AddFixedD(root);
  // Booting the host writes the E: value itself, as asserted next.
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(Value(kMountedDevices, R"(\DosDevices\E:)"), "scsi:E");

  installer::AssignDriveLetters("E", 1);
  EXPECT_EQ(Value(kMountedDevices, R"(\DosDevices\E:)"), "none");
  EXPECT_EQ(Value(kMountedDevices, R"(\DosDevices\F:)"), "scsi:E");
  kerneltest::DriverInstall install;
  install.count = 1;
  install.symbol = "E";
  // The driver is installed for E, the letter just made free.
  kerneltest::InstallDriver(install);
  ASSERT_TRUE(installertest::Restart(host)) << host.Log();

  // The physical disc now answers at F, with its file readable.
  EXPECT_EQ(GetDriveTypeA("F:\\"), static_cast<UINT>(DRIVE_CDROM));
  HANDLE file = CreateFileA("F:\\README.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  char text[32] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(file, text, sizeof text, &got, nullptr));
  EXPECT_EQ(std::string(text, got), "physical disc");
  CloseHandle(file);
  // E: is the driver's, empty.
  HANDLE control = CreateFileA(R"(\\.\QNVDRIVE)", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  // The driver reports its letters; the first must be E.
  char letters[kDriveLetterListSize] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(control, IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters,
                              sizeof letters, &returned, nullptr));
  CloseHandle(control);
  EXPECT_EQ(letters[0], 'E');
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_CDROM));
  // No README.TXT at E shows the physical disc left that letter; the virtual drive there holds no
  // image.
  EXPECT_EQ(GetFileAttributesA("E:\\README.TXT"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
