// Drive letters as the kernel host gives them to every program of the root: the driver's from
// Symbol, the physical CD-ROM drives' from MountedDevices, the host folders' from the machine
// configuration, across restarts and without a host.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/DriveProtocol.h"
#include "platform/scsi/PassThrough.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using kerneltest::DriverInstall;
using kerneltest::KernelHost;
using qnvwin32::testing::TestRoot;

// Registry key under HKEY_LOCAL_MACHINE whose values, named like "\DosDevices\E:", tie a drive
// letter to a device id such as "scsi:E".
constexpr char kMountedDevices[] = R"(SYSTEM\MountedDevices)";

// An ISO that xorriso made of the files, with the volume label.
std::string MakeIso(const TestRoot& root, const std::string& name, const std::string& label,
                    const std::map<std::string, std::string>& files) {
  // Writes each file under the root's scratch folder, then has xorriso build a Joliet image. The
  // label reaches the shell unquoted, so it must be a single word. A failing xorriso counts as a
  // test failure, but the path is returned anyway.
  fs::path tree = fs::path(root.Scratch()) / ("tree-" + name);
  for (const auto& [path, content] : files) {
    fs::create_directories((tree / path).parent_path());
    std::ofstream(tree / path, std::ios::binary) << content;
  }
  std::string iso = root.Scratch() + "/" + name + ".iso";
  std::string command = "xorriso -as mkisofs -quiet -J -V " + label + " -o '" + iso + "' '" +
                        tree.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return iso;
}

// Opens the drive itself as "\\.\X:", for reading and writing with shared access, as both Insert
// and InquiryVendor need.
HANDLE OpenDevice(char letter) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The private insert request on the drive itself, as the control library sends it on NT.
bool Insert(char letter, const std::string& iso) {
  // The MountRecord names the image by the Windows path that WindowsPathFromHost gives for the
  // host path. False means there is no device at the letter or the control call failed;
  // GetLastError then holds the cause, which callers print.
  HANDLE drive = OpenDevice(letter);
  if (drive == INVALID_HANDLE_VALUE) {
    return false;
  }
  MountRecord record = kerneltest::PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  bool ok = DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                            &returned, nullptr) != 0;
  CloseHandle(drive);
  return ok;
}

// ExitWindowsEx needs the shutdown privilege for a reboot, so SE_SHUTDOWN_NAME is first enabled in
// this process's token. After the reboot the function waits for the host to boot again. This test
// process keeps running across the reboot, which ARestartWithAnotherSymbolMovesTheDrives relies
// on.
bool Restart(KernelHost& host) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
  return ok && ExitWindowsEx(EWX_REBOOT, 0) && host.WaitForBoot();
}

std::string DriveStrings() {
  char buffer[128];
  DWORD n = GetLogicalDriveStringsA(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) {
    return "error";
  }
  std::string out;
  for (const char* s = buffer; *s != '\0'; s += std::strlen(s) + 1) {
    out += std::string(out.empty() ? "" : " ") + s;
  }
  return out;
}

// Sets bit c - 'A' for each letter, the layout GetLogicalDrives uses: "CPQZ" sets bits 2, 15, 16
// and 25. Letters must be upper case.
DWORD Bits(const std::string& letters) {
  DWORD mask = 0;
  for (char c : letters) {
    mask |= DWORD{1} << (c - 'A');
  }
  return mask;
}

// The names FindFirstFileA lists, or "error N".
std::set<std::string> Names(const std::string& pattern) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return {"error " + std::to_string(GetLastError())};
  }
  std::set<std::string> names;
  // FindFirstFileA already holds the first match, so the loop inserts it before asking for the
  // next; "." and ".." appear when the folder lists them.
  do {
    names.insert(found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

// A whole file read through the file calls, or "error N".
std::string ReadText(const std::string& path) {
  // A single ReadFile of at most 256 bytes, which is enough for the short test files.
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "error " + std::to_string(GetLastError());
  }
  char buffer[256];
  DWORD got = 0;
  std::string text =
      ReadFile(file, buffer, sizeof buffer, &got, nullptr) ? std::string(buffer, got) : "error";
  CloseHandle(file);
  return text;
}

// Volume label of a root such as P:\; an empty drive answers error 21, which the tests expect.
std::string Label(const std::string& root) {
  char label[64] = {};
  if (!GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr,
                             0)) {
    return "error " + std::to_string(GetLastError());
  }
  return label;
}

// INQUIRY through SCSI pass-through on "\\.\X:": the vendor, or "error".
std::string InquiryVendor(char letter) {
  // Sends a 6-byte INQUIRY (0x12) asking for 36 bytes, with the sense area placed right after the
  // request in the same block. Bytes 8 to 15 of the answer hold the vendor id, whose trailing
  // blanks are cut. An all-blank id gives an empty string, because find_last_not_of returns npos
  // and npos + 1 wraps to 0.
  HANDLE device = OpenDevice(letter);
  if (device == INVALID_HANDLE_VALUE) {
    return "error " + std::to_string(GetLastError());
  }
  struct {
    SCSI_PASS_THROUGH_DIRECT spt;
    BYTE sense[32];
  } request{};
  BYTE inquiry[36] = {};
  request.spt.Length = sizeof request.spt;
  request.spt.CdbLength = 6;
  request.spt.SenseInfoLength = sizeof request.sense;
  request.spt.SenseInfoOffset = offsetof(decltype(request), sense);
  request.spt.DataIn = SCSI_IOCTL_DATA_IN;
  request.spt.DataTransferLength = sizeof inquiry;
  request.spt.DataBuffer = inquiry;
  request.spt.TimeOutValue = 5;
  const BYTE cdb[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
  std::memcpy(request.spt.Cdb, cdb, sizeof cdb);
  DWORD returned = 0;
  // Both the control call and the SCSI status must succeed; status 0 is GOOD.
  bool ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                            &request, sizeof request, &returned, nullptr) &&
            request.spt.ScsiStatus == 0;
  CloseHandle(device);
  if (!ok) {
    return "error";
  }
  std::string vendor(reinterpret_cast<const char*>(inquiry) + 8, 8);
  return vendor.substr(0, vendor.find_last_not_of(' ') + 1);
}

// A simulated physical CD-ROM drive at E: with a disc.
void AddPhysicalDrive(const TestRoot& root) {
  // Saves a single simulated CD-ROM drive at E: with a cooked 2048-byte image labelled PHYSICAL
  // and holding README.TXT.
  scsi::DriveConfig drive;
  drive.letter = 'E';
  drive.disc =
      scsi::SimulatedDisc{MakeIso(root, "physical", "PHYSICAL", {{"README.TXT", "physical disc"}}),
                          scsi::ImageFormat::Cooked2048,
                          {}};
  ASSERT_TRUE(scsi::SaveDrives({drive}));
}

// Returns the raw bytes of the "\DosDevices\X:" value, with their registry type stored through
// type. It gives "no key" when MountedDevices is missing, and "none" when the value is missing or
// larger than 256 bytes.
std::string MountedDevicesValue(char letter, DWORD* type) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "no key";
  }
  char data[256];
  DWORD size = sizeof data;
  std::string name = std::string(R"(\DosDevices\)") + letter + ":";
  LONG result =
      RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(data, size) : "none";
}

// Another program of the root: the probe helper's answers, one line each.
std::string Probe(const std::vector<std::string>& requests) {
  // Runs the CdLetterProbe helper as a separate process, passing each request single-quoted as its
  // own argument, and returns all its output. A failed popen gives an empty string, and a nonzero
  // exit status fails the test.
  std::string command = "'" + qnvwin32::testing::HelperPath("CdLetterProbe") + "'";
  for (const std::string& r : requests) {
    command += " '" + r + "'";
  }
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  EXPECT_EQ(::pclose(pipe), 0);
  return out;
}

struct LetterCase {
  char letter;
  UINT type;
};

// Checks GetDriveTypeA on each letter's root, naming the root in any failure.
void ExpectTypes(std::initializer_list<LetterCase> cases) {
  for (const LetterCase& c : cases) {
    std::string root = std::string(1, c.letter) + ":\\";
    EXPECT_EQ(GetDriveTypeA(root.c_str()), c.type) << root;
  }
}

// A fresh root with machine.ini untouched, the driver installed with two drives at P: and Q:.
struct NewUser : ::testing::Test {
  // Installs the driver with two drives whose letters come from the symbol "PQ", then builds the
  // image that the tests insert into P:.
  void SetUp() override {
    DriverInstall install;
    install.count = 2;
    install.symbol = "PQ";
    kerneltest::InstallDriver(install);
    iso = MakeIso(root, "docs", "NEW_USER",
                  {{"Docs/a.txt", "first document"}, {"Docs/b.txt", "second"}, {"TOP.TXT", "t"}});
  }
  TestRoot root;
  std::string iso;
};

// In the probe's answers, "type 5" and "type 1" are GetDriveTypeA's numbers for DRIVE_CDROM and
// DRIVE_NO_ROOT_DIR.
TEST_F(NewUser, TheDriversLettersAreCdRomDrivesWithTheDiscsFiles) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_TRUE(Insert('P', iso)) << GetLastError();

  // C: and Z: are fixed drives and P: and Q: the driver's CD-ROM drives; D: and R: hold nothing.
  ExpectTypes({{'C', DRIVE_FIXED},
               {'P', DRIVE_CDROM},
               {'Q', DRIVE_CDROM},
               {'Z', DRIVE_FIXED},
               {'D', DRIVE_NO_ROOT_DIR},
               {'R', DRIVE_NO_ROOT_DIR}});
  EXPECT_EQ(GetLogicalDrives(), Bits("CPQZ"));
  EXPECT_EQ(DriveStrings(), R"(C:\ P:\ Q:\ Z:\)");
  EXPECT_EQ(Names("P:\\Docs\\*"), (std::set<std::string>{".", "..", "a.txt", "b.txt"}));
  EXPECT_EQ(ReadText("P:\\Docs\\a.txt"), "first document");
  // Paths on the disc ignore case: p:\DOCS\B.TXT finds Docs/b.txt.
  EXPECT_EQ(ReadText("p:\\DOCS\\B.TXT"), "second");
  EXPECT_EQ(Label("P:\\"), "NEW_USER");
  EXPECT_EQ(Label("Q:\\"), "error 21"); // an empty drive
  // Another program of the root sees the same letters.
  EXPECT_EQ(Probe({"type", "P:\\", "read", "P:\\Docs\\a.txt", "type", "R:\\"}),
            "type 5\nread first document\ntype 1\n");
}

TEST_F(NewUser, ARestartWithAnotherSymbolMovesTheDrives) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_TRUE(Insert('P', iso)) << GetLastError();
  // A file opened before the restart shows what becomes of an open handle when its drive moves
  // away.
  HANDLE file = CreateFileA("P:\\Docs\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  ExpectTypes({{'P', DRIVE_CDROM}, {'R', DRIVE_NO_ROOT_DIR}});

  // The drive setup's way: the new letters written, then Windows restarted.
  DriverInstall install;
  install.count = 2;
  install.symbol = "RS";
  install.copyDriver = false;
  kerneltest::InstallDriver(install);
  ASSERT_TRUE(Restart(host)) << host.Log();

  // This program ran across the restart and sees the new letters.
  ExpectTypes(
      {{'R', DRIVE_CDROM}, {'S', DRIVE_CDROM}, {'P', DRIVE_NO_ROOT_DIR}, {'Q', DRIVE_NO_ROOT_DIR}});
  EXPECT_EQ(DriveStrings(), R"(C:\ R:\ S:\ Z:\)");
  // P: no longer exists, so the path fails with error 3, ERROR_PATH_NOT_FOUND, and the old
  // handle's read fails with ERROR_DEVICE_NOT_CONNECTED.
  EXPECT_EQ(ReadText("P:\\Docs\\a.txt"), "error 3");
  char buffer[16];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(file);
  ASSERT_TRUE(Insert('R', iso)) << GetLastError();
  EXPECT_EQ(ReadText("R:\\Docs\\a.txt"), "first document");
}

TEST_F(NewUser, WithoutAKernelHostTheDriversLettersAreNoDrives) {
  // The physical drive is configured before the host starts. The host is then stopped and must
  // exit with status 0, so the checks below run with no kernel host at all.
  AddPhysicalDrive(root);
  {
    KernelHost host(root.Path());
    ASSERT_TRUE(host.Ready()) << host.Log();
    ASSERT_TRUE(Insert('P', iso)) << GetLastError();
    EXPECT_EQ(ReadText("P:\\TOP.TXT"), "t");
    host.Stop();
    EXPECT_EQ(host.ExitStatus(), 0) << host.Log();
  }
  // With the host gone, the driver's P: and Q: vanish while the physical E: and the fixed drives
  // remain.
  ExpectTypes(
      {{'C', DRIVE_FIXED}, {'E', DRIVE_CDROM}, {'P', DRIVE_NO_ROOT_DIR}, {'Q', DRIVE_NO_ROOT_DIR}});
  EXPECT_EQ(DriveStrings(), R"(C:\ E:\ Z:\)");
  EXPECT_EQ(ReadText("P:\\TOP.TXT"), "error 3");
  EXPECT_EQ(Names("P:\\*"), std::set<std::string>{"error 3"});
  HANDLE device = OpenDevice('P');
  EXPECT_EQ(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The machine's own drives still answer.
  EXPECT_EQ(ReadText("E:\\README.TXT"), "physical disc");
  EXPECT_EQ(InquiryVendor('E'), "QNV");
  EXPECT_TRUE(GetFileAttributesA("C:\\WINDOWS") & FILE_ATTRIBUTE_DIRECTORY);
}

// The symbol "CD" asks for C:, which a host folder already holds. The host logs the refusal, C:
// stays the host folder's fixed drive, and the driver's drive appears at D:.
TEST(DriveLetters, ADriversLetterThatAHostFolderHasIsRefusedAndLogged) {
  TestRoot root;
  DriverInstall install;
  install.count = 2;
  install.symbol = "CD";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EXPECT_TRUE(host.WaitForLog("drive letter C: is taken")) << host.Log();
  // The kernel's own name space: "\DosDevices\C:" still names the host folder's volume, which no
  // program opens as a device there (an open finds no device), and the driver's first drive
  // is D:.
  struct Link {
    const char* name;
    std::uint32_t success;
    std::uint32_t status;
  } const kLinks[] = {{"C:", 0, 0xC0000034 /* STATUS_OBJECT_NAME_NOT_FOUND */}, {"D:", 1, 0}};
  for (const Link& l : kLinks) {
    SCOPED_TRACE(l.name);
    // Each name is opened over a raw kernel link connection; inSize is 2, the length of "C:" and
    // "D:".
    kerneltest::RawConnection connection(root.Path());
    qnvwin32::kernellink::Request open;
    open.op = qnvwin32::kernellink::Op::Open;
    open.inSize = 2;
    qnvwin32::kernellink::Answer answer;
    ASSERT_TRUE(connection.Exchange(open, l.name, -1, &answer));
    EXPECT_EQ(answer.success, l.success);
    EXPECT_EQ(answer.status, l.status);
  }
  ExpectTypes({{'C', DRIVE_FIXED}, {'D', DRIVE_CDROM}});
  EXPECT_EQ(DriveStrings(), R"(C:\ D:\ Z:\)");
  EXPECT_TRUE(GetFileAttributesA("C:\\WINDOWS") & FILE_ATTRIBUTE_DIRECTORY);
  std::string iso = MakeIso(root, "d", "DRIVE_D", {{"D.TXT", "on d"}});
  ASSERT_TRUE(Insert('D', iso)) << GetLastError();
  EXPECT_EQ(ReadText("D:\\D.TXT"), "on d");
}

// The first boot records "\DosDevices\E:" = "scsi:E" for the physical drive. Renaming that value
// to F: changes nothing until the next boot. After it, the drive answers at F:, and E: has neither
// a drive nor a value.
TEST(DriveLetters, ARenamedMountedDevicesValueMovesAPhysicalDriveAtTheRestart) {
  TestRoot root;
  AddPhysicalDrive(root);
  DriverInstall install;
  install.count = 1;
  install.symbol = "P";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();

  // The boot recorded the drive it saw first, at its configured letter.
  DWORD type = 0;
  std::string id = MountedDevicesValue('E', &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(id, "scsi:E");
  ExpectTypes({{'E', DRIVE_CDROM}, {'F', DRIVE_NO_ROOT_DIR}});
  EXPECT_EQ(ReadText("E:\\README.TXT"), "physical disc");

  // The installer's way of moving the drive: the value renamed.
  HKEY key = nullptr;
  // Deleting the E: value and writing the same id bytes under F: is the whole move.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(key, R"(\DosDevices\E:)"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, R"(\DosDevices\F:)", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(id.data()), static_cast<DWORD>(id.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Nothing moves before the restart.
  ExpectTypes({{'E', DRIVE_CDROM}, {'F', DRIVE_NO_ROOT_DIR}});
  ASSERT_TRUE(Restart(host)) << host.Log();

  ExpectTypes({{'F', DRIVE_CDROM}, {'E', DRIVE_NO_ROOT_DIR}, {'P', DRIVE_CDROM}});
  EXPECT_EQ(DriveStrings(), R"(C:\ F:\ P:\ Z:\)");
  EXPECT_EQ(ReadText("F:\\README.TXT"), "physical disc");
  EXPECT_EQ(Label("F:\\"), "PHYSICAL");
  EXPECT_EQ(InquiryVendor('F'), "QNV");
  EXPECT_EQ(ReadText("E:\\README.TXT"), "error 3");
  // error 2 is ERROR_FILE_NOT_FOUND from opening \\.\E:, which no longer names a device.
  EXPECT_EQ(InquiryVendor('E'), "error 2");
  EXPECT_EQ(MountedDevicesValue('E', &type), "none");
  // A program started now finds it there too.
  EXPECT_EQ(Probe({"read", "F:\\README.TXT", "device", "F", "type", "E:\\"}),
            "read physical disc\ndevice 0 QNV\ntype 1\n");
}

// Before any kernel host published a table, every program finds the physical drives where
// MountedDevices puts them, as the next boot will.
TEST(DriveLetters, BeforeAnyBootTheMachinesLettersComeFromMountedDevices) {
  // No kernel host runs here. The probe alone must read the G: value and find the physical drive
  // there, while E: then has no drive.
  TestRoot root;
  AddPhysicalDrive(root);
  ExpectTypes({{'E', DRIVE_CDROM}, {'G', DRIVE_NO_ROOT_DIR}});
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string id = "scsi:E";
  ASSERT_EQ(RegSetValueExA(key, R"(\DosDevices\G:)", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(id.data()), static_cast<DWORD>(id.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Probe({"read", "G:\\README.TXT", "type", "E:\\"}), "read physical disc\ntype 1\n");
  DWORD type = 0;
  EXPECT_EQ(MountedDevicesValue('E', &type), "none"); // only a boot records a value
}

// MountedDevices gives the physical drive C:, which a host folder holds. The host logs that scsi:E
// has no letter, and D: and E: both answer as CD-ROM drives.
TEST(DriveLetters, AMountedDevicesValueNamingAHostFoldersLetterGivesTheDriveNone) {
  TestRoot root;
  AddPhysicalDrive(root);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMountedDevices, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string id = "scsi:E";
  ASSERT_EQ(RegSetValueExA(key, R"(\DosDevices\C:)", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(id.data()), static_cast<DWORD>(id.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EXPECT_TRUE(host.WaitForLog("drive letter C: is taken; the CD-ROM drive scsi:E has no letter"))
      << host.Log();
  ExpectTypes({{'C', DRIVE_FIXED}, {'E', DRIVE_CDROM}, {'D', DRIVE_CDROM}});
  EXPECT_EQ(DriveStrings(), R"(C:\ D:\ E:\ Z:\)");
  // E: is the driver's now, with no disc in it.
  EXPECT_EQ(ReadText("E:\\README.TXT"), "error 21");
  EXPECT_TRUE(GetFileAttributesA("C:\\WINDOWS") & FILE_ATTRIBUTE_DIRECTORY);
}

// "[drives]\n" is 9 characters, so "P=virtual" goes right after the section header. UseRoot
// reloads the edited file. The host must log that the line was ignored and give P: no drive, while
// the driver's Q: works.
TEST(DriveLetters, AnOlderRootsVirtualLineIsIgnoredAndLogged) {
  TestRoot root;
  {
    std::string path = root.Path() + "/machine.ini";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t drives = text.find("[drives]\n");
    ASSERT_NE(drives, std::string::npos);
    text.insert(drives + 9, "P=virtual\n");
    std::ofstream(path, std::ios::trunc) << text;
  }
  qnvwin32::UseRoot(root.Path()); // read back from the file
  DriverInstall install;
  install.count = 1;
  install.symbol = "Q";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EXPECT_TRUE(host.WaitForLog("\"P=virtual\" ignored")) << host.Log();
  ExpectTypes({{'P', DRIVE_NO_ROOT_DIR}, {'Q', DRIVE_CDROM}});
  EXPECT_EQ(DriveStrings(), R"(C:\ Q:\ Z:\)");
}

// Until the Windows 9x driver registers its drives, a 9x root has the machine's letters only,
// the physical drives at their configured letters (9x has no MountedDevices).
TEST(DriveLetters, AWindows9xRootHasTheMachinesLettersOnly) {
  // A Windows 9x root: the driver's P: and Q: are absent, and the physical drive keeps its
  // configured letter E: with no MountedDevices value written.
  TestRoot root(qnvwin32::Platform::Win9x);
  AddPhysicalDrive(root);
  DriverInstall install;
  install.count = 2;
  install.symbol = "PQ";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EXPECT_EQ(DriveStrings(), R"(C:\ E:\ Z:\)");
  ExpectTypes({{'E', DRIVE_CDROM}, {'P', DRIVE_NO_ROOT_DIR}});
  EXPECT_EQ(ReadText("E:\\README.TXT"), "physical disc");
  DWORD type = 0;
  EXPECT_EQ(MountedDevicesValue('E', &type), "none");
}

} // namespace
