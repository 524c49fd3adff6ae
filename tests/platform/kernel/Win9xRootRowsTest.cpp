// Files of a Windows 9x root's virtual drives through a running kernel host: a Video CD's track
// file, the same disc on an NT root and a 9x root, readers in two processes while a third
// inserts, a restart, and the keys DevPlanter writes booting as the tests' own do.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "testing/TestRoot.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/support/VideoCd.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

namespace fs = std::filesystem;
using kerneltest::InstallPortDriver;
using kerneltest::KernelHost;
using kerneltest::PlainRecord;
using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

// These are the same product and adapter keys the port driver install writes. The DevPlanter test
// reads them back from both kinds of boot.
constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";
constexpr char kAdapterKey[] = R"(Enum\Root\Adapter\0000)";

HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// A private code on a fresh handle of the device: the VxD on 9x, the drive itself on NT.
bool Control(const std::string& device, DWORD code, const void* in, DWORD inSize, void* out,
             DWORD outSize, DWORD* returned) {
  // If the device does not open, false comes back with the open's error and no code is sent.
  // Otherwise the error survives CloseHandle as in a plain call.
  HANDLE h = OpenDevice(device);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  BOOL ok =
      DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, returned, nullptr);
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return ok != 0;
}

bool Insert(const std::string& device, const MountRecord& record) {
  DWORD returned = 0;
  // The device is "QNVDRIVE" on a 9x root and the drive itself, such as "D:", on an NT root.
  return Control(device, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned);
}

std::string HostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file's bytes through the Win32 calls, or "error N".
std::string ReadAll(const std::string& path) {
  // An open failure yields "error N"; after the restart an empty drive gives "error 21". A read
  // failure part-way simply ends the loop and returns the bytes read so far.
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return "error " + std::to_string(GetLastError());
  }
  std::string bytes;
  std::vector<char> chunk(65536);
  DWORD got = 0;
  while (ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
    bytes.append(chunk.data(), got);
  }
  CloseHandle(h);
  return bytes;
}

std::string Label(const std::string& drive) {
  // Returns "error N" in place of the label when the call fails, so a test can compare it as a
  // plain string.
  char label[64] = {};
  if (!GetVolumeInformationA(drive.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr,
                             0)) {
    return "error " + std::to_string(GetLastError());
  }
  return label;
}

// Every folder and file below a folder ("X:\..."), with each file's size and bytes.
void Walk(const std::string& folder, std::map<std::string, std::string>* tree) {
  // Folder keys end in "\\" and map to "folder". A file maps to its low 32-bit size, a space and
  // its bytes: A.TXT of SAMEDISC is "8 SAMEDISC". Subfolders are walked after FindClose, so one
  // search handle is open at a time.
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    (*tree)[folder] = "error " + std::to_string(GetLastError());
    return;
  }
  std::vector<std::string> folders;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") {
      continue;
    }
    std::string path = folder + name;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      (*tree)[path + "\\"] = "folder";
      folders.push_back(path + "\\");
    } else {
      (*tree)[path] = std::to_string(data.nFileSizeLow) + " " + ReadAll(path);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  for (const std::string& sub : folders) {
    Walk(sub, tree);
  }
}

// A Joliet disc of xorriso's with folders, long names and files of many sectors; its bytes
// depend on the seed.
std::string MakeIso(const std::string& scratch, const std::string& name, int seed,
                    int longBytes = 300000) {
  // The ISO's host path is returned, and callers convert it with WindowsPathFromHost. Each byte of
  // the long file is (i × seed) xor (i >> 9), truncated to a char. empty.dat is a zero-length
  // file.
  std::string tree = scratch + "/tree-" + name;
  fs::create_directories(tree + "/Sub Folder/Deeper");
  std::ofstream(tree + "/A.TXT") << name;
  std::ofstream(tree + "/Sub Folder/Deeper/a rather long file name.txt") << "deep " << seed;
  std::ofstream(tree + "/empty.dat");
  std::ofstream big(tree + "/Sub Folder/Long Name.bin", std::ios::binary);
  for (int i = 0; i < longBytes; ++i) {
    big.put(static_cast<char>((i * seed) ^ (i >> 9)));
  }
  big.close();
  std::string iso = scratch + "/" + name + ".iso";
  EXPECT_EQ(std::system(("xorriso -as mkisofs -quiet -J -V " + name + " -o '" + iso + "' '" + tree +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  return iso;
}

TEST(Win9xRoot, AVideoCdFileReadsAsCdxa) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver(2);
  // The payload is three times 2324 bytes, and the next assert confirms the disc makes 3 track
  // sectors from it.
  std::vector<std::uint8_t> payload(3 * 2324);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(i * 22 + (i >> 8));
  }
  videocd::VideoCdBin disc(payload);
  ASSERT_EQ(disc.trackSectors, 3u);
  std::string image = root.Scratch() + "/videocd.bin";
  videocd::WriteAll(image, disc.bin);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  MountRecord record = PlainRecord('E', qnvwin32::WindowsPathFromHost(image));
  // sectorSize 2352 marks the image as raw sectors, which is how the track reaches the file
  // unchanged.
  record.sectorSize = 2352;
  ASSERT_TRUE(Insert("QNVDRIVE", record)) << GetLastError();
  EXPECT_EQ(Label("E:\\"), "VIDEOCD");
  // The RIFF header ("CDXA", the size of what follows), then the track's sectors raw as the disc
  // holds them.
  std::string file = ReadAll("E:\\mpegav\\avseq01.dat");
  // 44 + 3 × 2352 = 7100 bytes. The RIFF size field, 0x1BB4 = 7092, is 7100 minus the 8-byte
  // "RIFF" and size header.
  ASSERT_EQ(file.size(), 44u + disc.trackSectors * 2352);
  EXPECT_EQ(file.substr(0, 16), std::string("RIFF\xB4\x1B\0\0CDXAfmt ", 16));
  const auto* sectors = disc.bin.data() + videocd::VideoCdBin::kTrack * 2352;
  EXPECT_EQ(std::memcmp(file.data() + 44, sectors, file.size() - 44), 0);
}

TEST(Win9xRoot, TheSameDiscListsAndReadsAlikeOnAnNtAndA9xRoot) {
  struct Seen {
    std::string label;
    std::map<std::string, std::string> tree;
  };
  // Each platform gets its own fresh root, its own install and its own host. NT inserts through
  // "D:" with the NT driver; 9x inserts through QNVDRIVE with a two-drive port install.
  auto look = [](Platform platform) {
    Seen seen;
    TestRoot root(platform);
    std::string iso = MakeIso(root.Scratch(), "SAMEDISC", 77);
    MountRecord record = PlainRecord('D', qnvwin32::WindowsPathFromHost(iso));
    std::string device = "D:";
    if (platform == Platform::Win9x) {
      InstallPortDriver(2);
      device = "QNVDRIVE";
    } else {
      kerneltest::InstallDriver();
    }
    KernelHost host(root.Path());
    EXPECT_TRUE(host.Ready()) << host.Log();
    EXPECT_TRUE(Insert(device, record)) << GetLastError();
    seen.label = Label("D:\\");
    Walk("D:\\", &seen.tree);
    return seen;
  };
  Seen nt = look(Platform::Nt);
  Seen win9x = look(Platform::Win9x);
  EXPECT_EQ(nt.label, "SAMEDISC");
  EXPECT_EQ(win9x.label, nt.label);
  ASSERT_EQ(nt.tree.size(), 6u);
  EXPECT_EQ(nt.tree.at("D:\\A.TXT"), "8 SAMEDISC");
  // The value is "300000 " (7 characters) followed by the 300000 bytes.
  EXPECT_EQ(nt.tree.at("D:\\Sub Folder\\Long Name.bin").size(), 300000u + 7);
  EXPECT_TRUE(win9x.tree == nt.tree);
  // Once the maps differ, this prints the first 40 characters per path to show which entry
  // differs.
  for (const auto& [path, seen] : nt.tree) {
    EXPECT_EQ(win9x.tree[path].substr(0, 40), seen.substr(0, 40)) << path;
  }
}

// Readers of D: and E: in two processes, while this one inserts disc after disc into F:. Each
// read is answered from its own drive's disc; the host ends cleanly (under TSan too).
TEST(Win9xRoot, TwoProcessesReadTwoDrivesWhileAThirdInserts) {
  // Three drives, D, E and F, are installed. The readers use 1 MiB files so their reads overlap
  // the twelve inserts into F.
  TestRoot root(Platform::Win9x);
  InstallPortDriver(3);
  std::string isoD = MakeIso(root.Scratch(), "DISCD", 131, 1 << 20);
  std::string isoE = MakeIso(root.Scratch(), "DISCE", 197, 1 << 20);
  std::string isoF[] = {MakeIso(root.Scratch(), "DISCF1", 3, 1000),
                        MakeIso(root.Scratch(), "DISCF2", 5, 1000)};
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_TRUE(Insert("QNVDRIVE", PlainRecord('D', qnvwin32::WindowsPathFromHost(isoD))));
  ASSERT_TRUE(Insert("QNVDRIVE", PlainRecord('E', qnvwin32::WindowsPathFromHost(isoE))));

  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ::fcntl(ready[1], F_SETFD, 0);
  ::fcntl(go[0], F_SETFD, 0);
  auto start = [&](const std::string& file, const std::string& hostFile) {
    return qnvwin32::testing::StartHelper(
        "Win9xFileClient",
        {"read", file, hostFile, "4", std::to_string(ready[1]), std::to_string(go[0])});
  };
  pid_t readers[] = {start("D:\\Sub Folder\\Long Name.bin",
                           root.Scratch() + "/tree-DISCD/Sub Folder/Long Name.bin"),
                     start("E:\\Sub Folder\\Long Name.bin",
                           root.Scratch() + "/tree-DISCE/Sub Folder/Long Name.bin")};
  ::close(ready[1]);
  ::close(go[0]);
  int waiting = 0;
  // The wait counts one byte per reader and stops at 2 bytes, at a 30 s poll without input, or
  // when a read does not return one byte, as at end of file.
  for (pollfd p{ready[0], POLLIN, 0}; waiting < 2 && ::poll(&p, 1, 30000) > 0;) {
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
      break;
    }
    ++waiting;
  }
  EXPECT_EQ(waiting, 2);
  // One go byte per reader is sent even if only one became ready. Closing go[1] afterwards gives
  // end of file to any reader still waiting.
  if (waiting > 0) {
    char both[2] = {1, 1};
    EXPECT_EQ(::write(go[1], both, sizeof both), 2);
  }
  ::close(go[1]);
  ::close(ready[0]);
  for (int i = 0; i < 12; ++i) {
    // Inserts alternate between DISCF1 and DISCF2, even i giving DISCF1. Each A.TXT read proves
    // the last insert took effect while the readers run.
    ASSERT_TRUE(Insert("QNVDRIVE", PlainRecord('F', qnvwin32::WindowsPathFromHost(isoF[i % 2]))))
        << GetLastError();
    EXPECT_EQ(ReadAll("F:\\A.TXT"), i % 2 == 0 ? "DISCF1" : "DISCF2");
  }
  for (pid_t reader : readers) {
    ASSERT_GT(reader, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(reader), 0) << host.Log();
  }
  // The host must stop and exit with status 0 after all three processes have used it.
  host.Stop();
  EXPECT_EQ(host.ExitStatus(), 0) << host.Log();
}

TEST(Win9xRoot, ARestartEmptiesEveryDrive) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver(2);
  std::string iso = MakeIso(root.Scratch(), "RESTART", 9, 1000);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  for (char letter : {'D', 'E'}) {
    ASSERT_TRUE(Insert("QNVDRIVE", PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso))));
  }
  EXPECT_EQ(ReadAll("E:\\A.TXT"), "RESTART");
  // This handle to D:\A.TXT is held across the restart.
  HANDLE open =
      CreateFileA("D:\\A.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);

  // Windows 9x has no privileges to enable: any program may restart it.
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0)) << GetLastError();
  // The log must show that the unload held no pages, list nodes or ring-0 files, before the stale
  // handle is tried.
  ASSERT_TRUE(host.WaitForBoot()) << host.Log();
  EXPECT_TRUE(host.WaitForLog("port driver unloaded: pages 0, list nodes 0, ring-0 files 0 still "
                              "held"))
      << host.Log();
  char buffer[16];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(open, buffer, sizeof buffer, &got, nullptr));
  CloseHandle(open);
  for (char letter : {'D', 'E'}) {
    SCOPED_TRACE(letter);
    // path starts with 'x' and returned with 99, so a success that wrote nothing cannot pass.
    char path[300] = {'x'};
    DWORD returned = 99;
    ASSERT_TRUE(
        Control("QNVDRIVE", IOCTL_VCD_QUERY_IMAGE_PATH, &letter, 1, path, sizeof path, &returned))
        << GetLastError();
    EXPECT_EQ(returned, 0u);
    // 21 is ERROR_NOT_READY: both drives are empty after the restart.
    EXPECT_EQ(ReadAll(std::string(1, letter) + ":\\A.TXT"), "error 21");
  }
  // The drives serve again after the restart.
  ASSERT_TRUE(Insert("QNVDRIVE", PlainRecord('D', qnvwin32::WindowsPathFromHost(iso))));
  EXPECT_EQ(ReadAll("D:\\A.TXT"), "RESTART");
}

// The keys DevPlanter writes on Windows 9x boot the port driver as the tests' own keys do:
// the values the boot reads are the same, and so are the drives.
TEST(Win9xRoot, DevPlantersKeysBootAsTheTestsOwn) {
  // loaded starts at -1, so a boot that never sets it cannot match the expected 1.
  struct Boot {
    std::string keys;
    int loaded = -1;
    std::string letters;
    std::string file;
  };
  auto boot = [](bool planter) {
    Boot seen;
    TestRoot root(Platform::Win9x);
    std::string adapterKey = kAdapterKey;
    if (planter) {
      // DevPlanter and the driver are copied to C:\QNVDRIVE, with links to every .so of the build
      // folder beside them, and /setup is run from there.
      std::string folder = root.DriveC("QNVDRIVE");
      fs::create_directories(folder);
      fs::copy_file(qnvtest::BinDir() + "/DevPlanter", folder + "/DevPlanter");
      fs::copy_file(qnvtest::BinDir() + "/QNVDRIVE.PDR", folder + "/QNVDRIVE.PDR");
      for (const fs::directory_entry& entry : fs::directory_iterator(qnvtest::BinDir())) {
        if (entry.path().extension() == ".so") {
          fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
        }
      }
      qnvtest::ToolResult result = installertest::RunProgram(folder + "/DevPlanter", "/setup");
      EXPECT_EQ(result.exitCode, 0) << result.err;
    } else {
      InstallPortDriver(1);
    }
    std::string driver = installertest::Value(adapterKey, "Driver");
    // Any NUL and what follows it is cut from the Driver value before it is used as the class
    // key's name.
    std::string classKey =
        R"(System\CurrentControlSet\Services\Class\)" + driver.substr(0, driver.find('\0'));
    // The five values are joined with "|" in a fixed order, so one comparison covers them all.
    seen.keys = installertest::Value(kProductKey, "NumOfCDROMs") + "|" +
                installertest::Value(adapterKey, "Class") + "|" + driver + "|" +
                installertest::Value(classKey, "DevLoader") + "|" +
                installertest::Value(classKey, "PortDriver");
    seen.file =
        HostBytes(qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host + "/IOSUBSYS/QNVDRIVE.PDR");
    KernelHost host(root.Path());
    EXPECT_TRUE(host.Ready()) << host.Log();
    seen.loaded = host.DriversLoaded();
    char letters[26] = {};
    DWORD returned = 0;
    EXPECT_TRUE(Control("QNVDRIVE", IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters,
                        sizeof letters, &returned));
    // Only the returned bytes are kept. A one-drive install gives "D\0", which both boots must
    // match.
    seen.letters.assign(letters, returned);
    return seen;
  };
  Boot planter = boot(true);
  Boot own = boot(false);
  EXPECT_EQ(planter.keys, own.keys);
  EXPECT_EQ(planter.file, HostBytes(qnvtest::BinDir() + "/QNVDRIVE.PDR"));
  EXPECT_EQ(planter.file, own.file);
  EXPECT_EQ(planter.loaded, 1);
  EXPECT_EQ(own.loaded, 1);
  EXPECT_EQ(planter.letters, std::string("D\0", 2));
  EXPECT_EQ(own.letters, planter.letters);
}

} // namespace
