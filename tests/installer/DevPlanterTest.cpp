// DevPlanter run as a child process of the test: the command line, installing and removing the
// driver on Windows 9x (registry and file) and on NT (through a restart of the kernel host), and
// its failure boxes on stderr with the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using installertest::KeyExists;
using installertest::kProductKey;
using installertest::kServiceKey;
using installertest::RunProgram;
using installertest::Subkeys;
using installertest::Value;
using installertest::Values;
using kerneltest::KernelHost;
using qnvwin32::testing::TestRoot;

const std::string kDevPlanter = qnvtest::BinDir() + "/DevPlanter";
// Boxes reach stderr as title, ": " and text, ending in "\n"; the usage text keeps its own CR-LF
// pairs and tabs.
constexpr char kUsageBox[] =
    "QNVDRIVE Driver Installer: Invalid parameter\r\n\r\nUsage: DevPlanter [/setup] "
    "[/unsetup]\r\n\r\n /setup -\tInstall QNVDRIVE Drivers\r\n /unsetup -\tUnload QNVDRIVE "
    "Drivers\n";
constexpr char kInstallFailedBox[] = "安装失败: 程序安装失败！\n";
constexpr char kUninstallFailedBox[] = "卸载失败: 程序卸载失败！\n";
// The Windows 9x keys: adapter classes numbered from 0000, the root adapter entries, and the ESDI
// device's per-instance letter assignments.
constexpr char kClassKey[] = R"(System\CurrentControlSet\Services\Class\Adapter)";
constexpr char kAdapterKeys[] = R"(Enum\Root\Adapter)";
constexpr char kEsdiKey[] = R"(Enum\ESDI\VELM____QNVDRIVE_________)";

// Maps a Windows path in the test root to its path on the host file system.
std::string HostOf(const std::string& windowsPath) {
  return qnvwin32::ResolvePath(windowsPath).host;
}

// Host path of a file under the emulated system folder, e.g. "drivers/QNVDRIVE.SYS".
std::string InstalledFile(const std::string& relative) {
  return HostOf(qnvwin32::SystemFolder()) + "/" + relative;
}

// The whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opens an existing device for reading and writing, shared both ways.
HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Only tells whether the device can be opened; the handle is closed at once.
bool DeviceOpens(const std::string& name) {
  HANDLE device = OpenDevice(name);
  if (device == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(device);
  return true;
}

// The "\\.\E:" form that opens the drive itself.
std::string DriveDevice(char letter) {
  return std::string("\\\\.\\") + letter + ":";
}

// The private insert request on the drive itself, as the control library sends it on NT.
bool Insert(char letter, const std::string& hostImage) {
  // False both when the drive cannot be opened and when the request fails; the record carries the
  // image's Windows path, not its host path.
  HANDLE drive = OpenDevice(DriveDevice(letter));
  if (drive == INVALID_HANDLE_VALUE) {
    return false;
  }
  MountRecord record = kerneltest::PlainRecord(letter, qnvwin32::WindowsPathFromHost(hostImage));
  DWORD returned = 0;
  bool ok = DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                            &returned, nullptr) != 0;
  CloseHandle(drive);
  return ok;
}

// Any failed or short step yields an empty vector, which equals no expected sector.
fixtures::Bytes ReadSector(char letter, std::uint32_t n) {
  HANDLE drive = OpenDevice(DriveDevice(letter));
  if (drive == INVALID_HANDLE_VALUE) {
    return {};
  }
  fixtures::Bytes sector(2048);
  DWORD got = 0;
  // SetFilePointer returns the new low position, so a match with n * 2048 means the seek landed
  // where asked.
  bool read = SetFilePointer(drive, static_cast<LONG>(n * 2048), nullptr, FILE_BEGIN) == n * 2048 &&
              ReadFile(drive, sector.data(), 2048, &got, nullptr) && got == 2048;
  CloseHandle(drive);
  return read ? sector : fixtures::Bytes{};
}

// A 40-sector plain ISO in the root's scratch folder; returns its host path.
std::string WriteIso(const TestRoot& root, const std::string& name) {
  std::string path = root.Scratch() + "/" + name;
  fixtures::Bytes bytes = fixtures::PlainIso(40);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// "init=1\nvirtual=N:LETTERS\n" from a program of the root that called DLL_Init.
std::string VirtualDrives() {
  return fixtures::RunCommand("'" + qnvwin32::testing::HelperPath("ControlClient") +
                              "' init virtual");
}

// Each case runs in a fresh root, and installed is judged by both the service key and the driver
// file. The keyword compares without case and words after it are ignored; a bad argument exits 2
// with the usage box and changes nothing, while /unsetup with nothing installed exits 1.
TEST(DevPlanter, TheFirstArgumentChoosesInstallOrRemoval) {
  struct Case {
    const char* name;
    bool installedBefore;
    const char* arguments;
    int exitCode;
    const char* box;
    bool installedAfter;
  } const kCases[] = {
      {"/setup", false, "/setup", 0, "", true},
      {"in capitals", false, "/SETUP", 0, "", true},
      {"with a further word", false, "/setup extra", 0, "", true},
      {"a minus sign", false, "-setup", 2, kUsageBox, false},
      {"nothing", false, "", 2, kUsageBox, false},
      {"another word", true, "/install", 2, kUsageBox, true},
      {"/unsetup", true, "/unsetup", 0, "", false},
      {"/UNSETUP", true, "/UNSETUP", 0, "", false},
      {"/unsetup with nothing installed", false, "/unsetup", 1, kUninstallFailedBox, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    // A prior /setup gives a removal, or a rejected argument, something to remove or keep.
    if (c.installedBefore) {
      ASSERT_EQ(RunProgram(kDevPlanter, "/setup").exitCode, 0);
    }
    qnvtest::ToolResult result = RunProgram(kDevPlanter, c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.box);
    EXPECT_EQ(KeyExists(kServiceKey), c.installedAfter);
    EXPECT_EQ(fs::exists(InstalledFile("drivers/QNVDRIVE.SYS")), c.installedAfter);
  }
}

// Values lists each value as name, type number and data (4 is REG_DWORD, 1 is REG_SZ). They are
// captured inside the first root so a second, fresh root can compare them with what the kernel
// tests' own installer writes.
TEST(DevPlanter, WritesWhatTheTestsInstallerWritesAndTheLibraryKey) {
  std::string installed;
  std::string product;
  {
    TestRoot root;
    ASSERT_EQ(RunProgram(kDevPlanter, "/setup").exitCode, 0);
    installed = Values(kServiceKey);
    product = Values(kProductKey);
    // The product key gets one subkey, 我的光盘库, which holds no values.
    EXPECT_EQ(Subkeys(kProductKey), "我的光盘库");
    EXPECT_EQ(Values(std::string(kProductKey) + "\\我的光盘库"), "");
    EXPECT_EQ(ReadHostFile(InstalledFile("drivers/QNVDRIVE.SYS")),
              ReadHostFile(qnvtest::BinDir() + "/QNVDRIVE.SYS"));
  }
  EXPECT_EQ(installed, "Type 4 1\nStart 4 2\nErrorControl 4 1\nGroup 1 SCSI CDROM Class\n");
  EXPECT_EQ(product, "NumOfCDROMs 4 1\nSymbol 1 D\n");
  // A new root, so the kernel tests' installer writes into empty keys.
  TestRoot root;
  kerneltest::DriverInstall install;
  install.count = 1;
  install.symbol = "D";
  kerneltest::InstallDriver(install);
  EXPECT_EQ(Values(kServiceKey), installed);
  EXPECT_EQ(Values(kProductKey), product);
}

// A program folder in the root with a copy of the program (its folder comes from its own path),
// links to the build's libraries and the drivers beside it.
std::string ProgramFolder(const TestRoot& root, const std::string& program) {
  // The folder is C:\QNVDRIVE of the root; copy_file and create_symlink fail on names that already
  // exist, so this suits one call per root.
  std::string folder = root.DriveC("QNVDRIVE");
  fs::create_directories(folder);
  fs::copy_file(program, folder + "/" + fs::path(program).filename().string());
  for (const fs::directory_entry& entry : fs::directory_iterator(qnvtest::BinDir())) {
    // Only the build's .so libraries and QNVDRIVE.SYS are linked in.
    if (entry.path().extension() == ".so" || entry.path().filename() == "QNVDRIVE.SYS") {
      fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
    }
  }
  return folder;
}

// MainProgramSetup exits 1 yet writes the same service values minus Group, the same product values
// and the same driver file as DevPlanter.
TEST(DevPlanter, TheMainProgramsCopyOfTheRoutinesWritesNoGroup) {
  TestRoot root;
  std::string folder = ProgramFolder(root, qnvwin32::testing::HelperPath("MainProgramSetup"));
  EXPECT_EQ(RunProgram(folder + "/MainProgramSetup", "").exitCode, 1);
  EXPECT_EQ(Values(kServiceKey), "Type 4 1\nStart 4 2\nErrorControl 4 1\n");
  EXPECT_EQ(Values(kProductKey), "NumOfCDROMs 4 1\nSymbol 1 D\n");
  EXPECT_EQ(ReadHostFile(InstalledFile("drivers/QNVDRIVE.SYS")),
            ReadHostFile(qnvtest::BinDir() + "/QNVDRIVE.SYS"));
}

TEST(DevPlanter, AnNtInstallLoadsAtTheRestartAndASecondOneKeepsTheLoadedDriverServing) {
  TestRoot root;
  // The kernel host runs the NT path; drivers load only when installertest::Restart restarts it.
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EXPECT_EQ(host.DriversLoaded(), 0);
  ASSERT_EQ(RunProgram(kDevPlanter, "/setup").exitCode, 0);
  EXPECT_FALSE(DeviceOpens(R"(\\.\QNVDRIVE)")); // nothing starts before the restart
  ASSERT_TRUE(installertest::Restart(host)) << host.Log();
  EXPECT_EQ(host.DriversLoaded(), 1) << host.Log();
  EXPECT_TRUE(DeviceOpens(R"(\\.\QNVDRIVE)"));
  // One virtual drive, at D.
  EXPECT_EQ(VirtualDrives(), "init=1\nvirtual=1:D\n");

  std::string iso = WriteIso(root, "disc.iso");
  ASSERT_TRUE(Insert('D', iso)) << host.Log();
  ASSERT_EQ(ReadSector('D', 20), fixtures::CookedSector(20));
  // The inode taken now tells, after the second install, whether the driver file was replaced by a
  // new one.
  struct stat before {};
  ASSERT_EQ(::stat(InstalledFile("drivers/QNVDRIVE.SYS").c_str(), &before), 0);

  // Again while the driver is loaded: the file is replaced, the loaded one keeps serving, and
  // D: is a drive now, so the next free letter is taken.
  qnvtest::ToolResult again = RunProgram(kDevPlanter, "/setup");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadSector('D', 20), fixtures::CookedSector(20));
  struct stat after {};
  ASSERT_EQ(::stat(InstalledFile("drivers/QNVDRIVE.SYS").c_str(), &after), 0);
  // A new inode means a new file took the name, so the loaded driver's file was never written
  // over.
  EXPECT_NE(after.st_ino, before.st_ino);
  // Symbol is a REG_SZ stored with its NUL, hence two bytes.
  EXPECT_EQ(Value(kProductKey, "Symbol"), std::string("E", 2));
  ASSERT_TRUE(installertest::Restart(host)) << host.Log();
  EXPECT_EQ(host.DriversLoaded(), 1) << host.Log();
  // After the restart the reloaded driver serves E, the letter the second install chose.
  EXPECT_EQ(VirtualDrives(), "init=1\nvirtual=1:E\n");
  ASSERT_TRUE(Insert('E', iso)) << host.Log();
  EXPECT_EQ(ReadSector('E', 20), fixtures::CookedSector(20));

  // Removed: the restart loads nothing.
  qnvtest::ToolResult removed = RunProgram(kDevPlanter, "/unsetup");
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  // Removal deletes the driver file even though the loaded driver is still running until the
  // restart.
  EXPECT_FALSE(fs::exists(InstalledFile("drivers/QNVDRIVE.SYS")));
  ASSERT_TRUE(installertest::Restart(host)) << host.Log();
  EXPECT_EQ(host.DriversLoaded(), 0) << host.Log();
  EXPECT_FALSE(DeviceOpens(R"(\\.\QNVDRIVE)"));
}

// A value under a subkey of the service key makes removal delete subkeys first. Without
// Shlwapi.dll an Enum subkey still goes, but a Security subkey makes the removal fail with the
// service key left in place.
TEST(DevPlanter, AnNtRemovalTakesTheServiceKeysSubkeysOrSaysItFailed) {
  struct Case {
    const char* name;
    bool hideShlwapi;
    const char* subkey;
    int exitCode;
    const char* box;
  } const kCases[] = {
      {"Shlwapi, Enum", false, "Enum", 0, ""},
      {"no Shlwapi, Enum", true, "Enum", 0, ""},
      {"Shlwapi, Security", false, "Security", 0, ""},
      {"no Shlwapi, Security", true, "Security", 1, kUninstallFailedBox},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    if (c.hideShlwapi) {
      root.Hide("Shlwapi.dll");
    }
    ASSERT_EQ(RunProgram(kDevPlanter, "/setup").exitCode, 0);
    // Count is four bytes of 0x01 as a REG_DWORD; its value plays no part in the checks.
    installertest::SetRaw(std::string(kServiceKey) + "\\" + c.subkey, "Count", REG_DWORD,
                          std::string(4, '\1'));
    qnvtest::ToolResult result = RunProgram(kDevPlanter, "/unsetup");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.box);
    // The service key survives only in the failing case.
    EXPECT_EQ(KeyExists(kServiceKey), c.exitCode != 0);
    EXPECT_FALSE(KeyExists(std::string(kServiceKey) + "\\Enum"));
    EXPECT_FALSE(fs::exists(InstalledFile("drivers/QNVDRIVE.SYS")));
    // The product key and its values stay for the next installation.
    EXPECT_EQ(Value(kProductKey, "Symbol"), std::string("D", 2));
  }
}

TEST(DevPlanter, WithNoFreeLetterFromDToZTheInstallFails) {
  TestRoot root;
  // D through Y are made host folder drives; Z is not added.
  for (char letter = 'D'; letter <= 'Y'; ++letter) {
    std::string folder = root.Scratch() + "/disk" + letter;
    fs::create_directories(folder);
    root.AddDrive({letter, qnvwin32::DriveKind::HostFolder, folder});
  }
  qnvtest::ToolResult result = RunProgram(kDevPlanter, "/setup");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, kInstallFailedBox);
  EXPECT_EQ(Value(kProductKey, "Symbol"), "none");
  // The failure comes before any service key is written.
  EXPECT_FALSE(KeyExists(kServiceKey));
}

// DevPlanter as a Windows 9x setup has it: a copy of the program in a folder of its own with the
// port driver beside it (a placeholder until the port driver is built) and links to the
// libraries.
struct Windows9x : ::testing::Test {
  // The root emulates Windows 9x, so DevPlanter takes the registry and port driver path.
  Windows9x() : root(qnvwin32::Platform::Win9x) {}
  void SetUp() override {
    folder = ProgramFolder(root, kDevPlanter);
    // Only the port driver, QNVDRIVE.PDR, is left beside the program.
    fs::remove(folder + "/QNVDRIVE.SYS");
    std::ofstream(folder + "/QNVDRIVE.PDR", std::ios::binary) << "port driver placeholder";
    // Three adapters of other drivers, and one adapter key, are there already.
    for (const char* n : {"0000", "0001", "0002"}) {
      installertest::SetRaw(std::string(kClassKey) + "\\" + n, "DriverDesc", REG_SZ,
                            std::string("other") + n + '\0');
    }
    // "OTHER" with its NUL, six bytes, occupies adapter key 0000.
    installertest::SetRaw(std::string(kAdapterKeys) + "\\0000", "HardwareID", REG_SZ,
                          std::string("OTHER", 6));
  }
  qnvtest::ToolResult Planter(const std::string& arguments) const {
    return RunProgram(folder + "/DevPlanter", arguments);
  }
  TestRoot root;
  std::string folder;
};

// The new adapter takes the next class number, 0003, and the next adapter key, 0001, whose Driver
// points back at Adapter\0003. The product key's Enum records 3 and the ESDI instance key is named
// after it, with the letter D followed by Z; ConfigFlags is four zero bytes of type 3, REG_BINARY.
// No service key is written on 9x.
TEST_F(Windows9x, AnInstallWritesTheAdapterKeysTheLetterAndThePortDriver) {
  qnvtest::ToolResult result = Planter("/setup");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Subkeys(kClassKey), "0000 0001 0002 0003");
  EXPECT_EQ(Values(std::string(kClassKey) + "\\0003"),
            "DevLoader 1 *IOS\nPortDriver 1 QNVDRIVE.PDR\nDriverDesc 1 QN VCDRom\n");
  EXPECT_EQ(Subkeys(kAdapterKeys), "0000 0001");
  EXPECT_EQ(Values(std::string(kAdapterKeys) + "\\0001"),
            "Class 1 Adapter\nDeviceDesc 1 QN VCDROM\nHardwareID 1 QNVDRIVE\nMfg 1 Velm\n"
            "Driver 1 Adapter\\0003\nConfigFlags 3 " +
                std::string(4, '\0') + "\n");
  EXPECT_EQ(Values(kProductKey), "NumOfCDROMs 4 1\nSymbol 1 D\nEnum 4 3\n");
  EXPECT_EQ(Subkeys(kEsdiKey), "ROOT&ADAPTER&000300");
  EXPECT_EQ(Values(std::string(kEsdiKey) + "\\ROOT&ADAPTER&000300"),
            "UserDriveLetterAssignment 1 DZ\n");
  EXPECT_EQ(ReadHostFile(InstalledFile("IOSUBSYS/QNVDRIVE.PDR")), "port driver placeholder");
  EXPECT_FALSE(KeyExists(kServiceKey));
}

// A second install reuses keys 0003 and 0001 instead of adding new ones and copies the newer port
// driver over the old; removal deletes only its own class and adapter keys, keeps the product
// values and the ESDI key, and a further removal finds nothing and fails.
TEST_F(Windows9x, ASecondInstallTakesOverTheFirstsKeysAndARemovalTakesThemAll) {
  ASSERT_EQ(Planter("/setup").exitCode, 0);
  std::ofstream(folder + "/QNVDRIVE.PDR", std::ios::binary | std::ios::trunc) << "newer";
  qnvtest::ToolResult again = Planter("/setup");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Subkeys(kClassKey), "0000 0001 0002 0003");
  EXPECT_EQ(Subkeys(kAdapterKeys), "0000 0001");
  EXPECT_EQ(Value(std::string(kAdapterKeys) + "\\0001", "Driver"),
            std::string("Adapter\\0003", 13));
  // Enum holds 3 as a little-endian DWORD.
  EXPECT_EQ(Value(kProductKey, "Enum"), std::string("\3\0\0\0", 4));
  EXPECT_EQ(Subkeys(kEsdiKey), "ROOT&ADAPTER&000300");
  EXPECT_EQ(ReadHostFile(InstalledFile("IOSUBSYS/QNVDRIVE.PDR")), "newer");

  qnvtest::ToolResult removed = Planter("/unsetup");
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(Subkeys(kClassKey), "0000 0001 0002");
  EXPECT_EQ(Subkeys(kAdapterKeys), "0000");
  EXPECT_FALSE(fs::exists(InstalledFile("IOSUBSYS/QNVDRIVE.PDR")));
  // What the next installation finds: the product values and the letter assignment.
  EXPECT_EQ(Value(kProductKey, "Symbol"), std::string("D", 2));
  EXPECT_EQ(Subkeys(kEsdiKey), "ROOT&ADAPTER&000300");

  qnvtest::ToolResult nothing = Planter("/unsetup");
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, kUninstallFailedBox);
}

// Without QNVDRIVE.PDR the install fails before any class key is added.
TEST_F(Windows9x, WithoutThePortDriverBesideItTheInstallFails) {
  fs::remove(folder + "/QNVDRIVE.PDR");
  qnvtest::ToolResult result = Planter("/setup");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, kInstallFailedBox);
  EXPECT_EQ(Subkeys(kClassKey), "0000 0001 0002");
}

} // namespace
