// The driver registry routines in this process: product values, value comparison, and the drive
// letters on both platforms.
#include "installer/DriverRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"

namespace {

using qnvwin32::testing::TestRoot;

constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";
constexpr char kMountedDevices[] = R"(SYSTEM\MountedDevices)";
constexpr char kEsdiKey[] = R"(Enum\ESDI\VELM____QNVDRIVE_________)";

HKEY Create(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  return key;
}

void SetRaw(const std::string& path, const std::string& name, DWORD type, const std::string& data) {
  HKEY key = Create(path);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The value's data, or "none" / "no key".
std::string Value(const std::string& path, const std::string& name, DWORD* type = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  char data[512];
  DWORD size = sizeof data;
  DWORD ignored = 0;
  LONG result = RegQueryValueExA(key, name.c_str(), nullptr, type != nullptr ? type : &ignored,
                                 reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(data, size) : "none";
}

// The names of a key's subkeys, joined with blanks.
std::string Subkeys(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  std::string names;
  char name[256];
  DWORD length = sizeof name;
  for (DWORD i = 0;
       RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = sizeof name) {
    names += (names.empty() ? "" : " ") + std::string(name);
  }
  RegCloseKey(key);
  return names;
}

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
  ASSERT_EQ(installer::WriteProductValue("我的光盘库", "Symbol", REG_SZ, text, sizeof text), 1);
  char buffer[8] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  ASSERT_EQ(installer::ReadProductValue("我的光盘库", "Symbol", &type, buffer, &size), 1);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(buffer, size), std::string("E", 2));
}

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
  HKEY handle = Create(key);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(handle, "V", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(installer::RegValueEquals(handle, "V", c.text.c_str()), c.equal);
  }
  EXPECT_EQ(installer::RegValueEquals(handle, "Missing", ""), 0);
  RegCloseKey(handle);
}

TEST(AssignDriveLetters, OnWindows9xEachDriveGetsItsEsdiKey) {
  TestRoot root(qnvwin32::Platform::Win9x);
  // No class number yet: nothing is written.
  installer::AssignDriveLetters("H", 1);
  EXPECT_EQ(Subkeys(kEsdiKey), "no key");

  const DWORD classNumber = 3;
  SetRaw(kProductKey, "Enum", REG_DWORD,
         std::string(reinterpret_cast<const char*>(&classNumber), 4));
  SetRaw(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000100\Old)", "x", REG_SZ, "y");
  installer::AssignDriveLetters("HK", 2);
  EXPECT_EQ(Subkeys(kEsdiKey), "ROOT&ADAPTER&000300 ROOT&ADAPTER&000310");
  EXPECT_EQ(Value(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000300)", "UserDriveLetterAssignment"),
            std::string("HZ", 3));
  EXPECT_EQ(Value(std::string(kEsdiKey) + R"(\ROOT&ADAPTER&000310)", "UserDriveLetterAssignment"),
            std::string("KZ", 3));
}

// The raw CD reader comes from the system folder: the test's folder is not a program folder.
void InstallRawReader() {
  std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
  for (const char* name : {"librawsectr.so", "libWNASPI32.so"}) {
    ASSERT_EQ(
        ::symlink((std::string(QNV_BIN_DIR) + "/" + name).c_str(), (system + "/" + name).c_str()),
        0);
  }
}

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
    InstallRawReader();
    std::string iso = root.Scratch() + "/physical.iso";
    fixtures::Bytes bytes = fixtures::PlainIso(40);
    std::ofstream(iso, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    scsi::DriveConfig drive;
    drive.letter = 'E';
    drive.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
    ASSERT_TRUE(scsi::SaveDrives({drive}));
    if (c.fixedD) {
      std::filesystem::create_directories(root.Scratch() + "/d");
      root.AddDrive({'D', qnvwin32::DriveKind::HostFolder, root.Scratch() + "/d"});
    }
    if (c.physicalValue) {
      SetRaw(kMountedDevices, R"(\DosDevices\E:)", REG_BINARY, "scsi:E");
    }
    if (c.takenValue != nullptr) {
      SetRaw(kMountedDevices, std::string(R"(\DosDevices\)") + c.takenValue + ":", REG_BINARY,
             "other");
    }
    installer::AssignDriveLetters(c.letters, static_cast<int>(std::strlen(c.letters)));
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

} // namespace
