// The kernel host of a Windows 9x root: QNVDRIVE.PDR loaded from IOSUBSYS as the registry's root
// adapter names it, "\\.\QNVDRIVE" opened through the Win32 calls, its private codes and media
// notices end to end, and a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>

#include "records/DriveProtocol.h"
#include "dbt.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/IosDoor.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using kerneltest::KernelHost;
using kerneltest::PlainRecord;
using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

// Creates the key under HKEY_LOCAL_MACHINE, or opens it if it already exists. A failure is
// recorded as a test failure but does not stop the test, and the key then comes back as nullptr.
// The caller must close the key it gets.
HKEY CreateKey(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

// The written size counts the terminating NUL: "Adapter" is 7 characters and is written as 8
// bytes. The key is opened and closed again on every call, so several values under one key cost
// one open each.
void SetString(const std::string& key, const char* name, const std::string& value) {
  HKEY k = CreateKey(key);
  EXPECT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// The defaults reproduce a normal install. Each boot case changes one field from them: a count of
// 0, a path in place of a file name, another DevLoader, or copy set to false so IOSUBSYS lacks the
// file.
struct PortDriverInstall {
  DWORD count = 2;
  std::string portDriver = "QNVDRIVE.PDR";
  std::string devLoader = "*IOS";
  bool copy = true;
};

// The keys the installer writes on Windows 9x, and the driver in the system folder's IOSUBSYS.
void InstallPortDriver(const PortDriverInstall& install = {}) {
  // NumOfCDROMs is stored as a REG_DWORD taken straight from count, 4 bytes long. The letters test
  // later sees count 2 come back as drives D and E.
  HKEY product = CreateKey(R"(SOFTWARE\!Velm\QNVDRIVE)");
  EXPECT_EQ(RegSetValueExA(product, "NumOfCDROMs", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&install.count), sizeof install.count),
            ERROR_SUCCESS);
  RegCloseKey(product);
  // The adapter's Driver value "Adapter\0000" names the class key below Services\Class, where
  // DevLoader and PortDriver are written. In the boot cases the driver loads only when DevLoader
  // is "*IOS" and PortDriver is a bare file name.
  SetString(R"(Enum\Root\Adapter\0000)", "Class", "Adapter");
  SetString(R"(Enum\Root\Adapter\0000)", "Driver", R"(Adapter\0000)");
  SetString(R"(System\CurrentControlSet\Services\Class\Adapter\0000)", "DevLoader",
            install.devLoader);
  SetString(R"(System\CurrentControlSet\Services\Class\Adapter\0000)", "PortDriver",
            install.portDriver);
  if (install.copy) {
    // A fresh root has the folder; the loader finds the file's name in any case.
    qnvwin32::ResolvedPath system = qnvwin32::ResolvePath(qnvwin32::SystemFolder());
    std::string folder = system.host + "/IOSUBSYS";
    std::filesystem::create_directories(folder);
    // With overwrite_existing, a copy into a root that already holds the file replaces it instead
    // of throwing.
    std::filesystem::copy_file(qnvtest::BinDir() + "/QNVDRIVE.PDR", folder + "/qnvdrive.pdr",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Prefixes "\\.\" to the name, so "QNVDRIVE" opens \\.\QNVDRIVE. The device is opened for read
// with read sharing, and callers must check for INVALID_HANDLE_VALUE themselves.
HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// The private code on a fresh handle, as the control library sends it.
BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
             OVERLAPPED* overlapped = nullptr) {
  // Each call opens and closes its own handle, so no handle outlives the code it sent.
  HANDLE h = OpenDevice("QNVDRIVE");
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  BOOL ok =
      DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, returned, overlapped);
  // The error is saved before CloseHandle and restored after it, because CloseHandle can overwrite
  // the last error. Callers read GetLastError after a false return, for example expecting 50.
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return ok;
}

// Every message is handed to default handling. The window exists only to give this thread a
// top-level target for broadcast WM_DEVICECHANGE notices.
LRESULT CALLBACK Quiet(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

// The next WM_DEVICECHANGE of this thread's queue; false after the time-out.
bool WaitForDeviceChange(MSG* msg) {
  // The deadline is fixed once for the whole wait, so wakeups that bring other messages do not
  // extend it past 20 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // PM_REMOVE drains the queue. Messages other than WM_DEVICECHANGE are dropped, not dispatched.
    while (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg->message == WM_DEVICECHANGE) {
        return true;
      }
    }
    // The time left is recomputed on each pass. If 19.5 s have gone, the next poll waits at most
    // 500 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    // poll sleeps on the queue's descriptor until input may be waiting or the time left runs out.
    // Its result is ignored because the loop peeks again and checks the deadline anyway.
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

std::string WriteIso(const TestRoot& root, const std::string& name) {
  // A.TXT holds the disc's name, so reading E:\A.TXT tells which disc is mounted. The Windows form
  // of the ISO's path is returned because that is what a MountRecord takes.
  std::string tree = root.Scratch() + "/tree-" + name;
  std::string iso = root.Scratch() + "/" + name + ".iso";
  std::filesystem::create_directories(tree + "/Sub Folder");
  std::FILE* f = std::fopen((tree + "/A.TXT").c_str(), "w");
  std::fputs(name.c_str(), f);
  std::fclose(f);
  // A file of many sectors, its bytes depending on the disc.
  f = std::fopen((tree + "/Sub Folder/Long Name.bin").c_str(), "wb");
  for (int i = 0; i < 300000; ++i) {
    // Each byte is (i times the name's last character) xor (i >> 9), keeping the low 8 bits. For i
    // = 1, DISCA gives 65 and DISCB gives 66. The 300000 bytes span 147 sectors of 2048.
    std::fputc((i * static_cast<int>(name.back())) ^ (i >> 9), f);
  }
  std::fclose(f);
  // -J adds Joliet names, so "Sub Folder" and "Long Name.bin" keep their case and spaces. -V sets
  // the label that GetVolumeInformationA reads back. A nonzero exit is recorded but the function
  // still returns the path.
  EXPECT_EQ(std::system(("xorriso -as mkisofs -quiet -J -V " + name + " -o '" + iso + "' '" + tree +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  return qnvwin32::WindowsPathFromHost(iso);
}

TEST(Win9xKernelHost, BootLoadsThePortDriversOfTheRootAdapters) {
  // Each case names the install, the count of drivers the host must report as loaded, and a
  // substring of its log. In the "another loader" case the substring is "", which find matches at
  // 0, so that case checks only the count and the device.
  struct Case {
    const char* name;
    PortDriverInstall install;
    int loaded;
    const char* log;
  } const kCases[] = {
      {"installed", {}, 1, "loaded port driver"},
      {"no file", {2, "QNVDRIVE.PDR", "*IOS", false}, 0, "not found, skipped"},
      {"a path, not a file name",
       {2, R"(..\IOSUBSYS\QNVDRIVE.PDR)", "*IOS", true},
       0,
       "is no file name, skipped"},
      {"another loader", {2, "QNVDRIVE.PDR", "*ESDI", true}, 0, ""},
      {"no drive: boot complete fails",
       {0, "QNVDRIVE.PDR", "*IOS", true},
       0,
       "AEP_BOOT_COMPLETE answered 65535"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh root, so keys and files from one case never reach the next.
    TestRoot root(Platform::Win9x);
    InstallPortDriver(c.install);
    KernelHost host(root.Path());
    ASSERT_TRUE(host.Ready()) << host.Log();
    EXPECT_EQ(host.DriversLoaded(), c.loaded) << host.Log();
    EXPECT_NE(host.Log().find(c.log), std::string::npos) << host.Log();
    HANDLE h = OpenDevice("QNVDRIVE");
    // The device opens exactly when one driver loaded. With a count of 0, the failed boot complete
    // leaves no device.
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.loaded == 1);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
}

TEST(Win9xKernelHost, TheVxdAnswersItsCodesAndAnnouncesMedia) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(host.DriversLoaded(), 1) << host.Log();

  // Windows 9x opens no drive by name.
  EXPECT_EQ(OpenDevice("D:"), INVALID_HANDLE_VALUE);
  // Opening \\.\D: fails with file-not-found, while the VxD's own name opens in any case
  // ("qnvdrive").
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE vxd = OpenDevice("qnvdrive");
  ASSERT_NE(vxd, INVALID_HANDLE_VALUE);
  char buffer[64];
  DWORD read = 0;
  // A ReadFile on the VxD handle fails with ERROR_INVALID_FUNCTION: the handle serves control
  // codes only.
  EXPECT_FALSE(ReadFile(vxd, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(vxd);

  // Only the bytes the driver wrote come back; its answer is the error.
  char letters[26];
  // The buffer is filled with 'x' so bytes past returned stay visible. For count 2 the driver
  // writes "DE\0", 3 bytes, and the fourth byte is still 'x'.
  std::memset(letters, 'x', sizeof letters);
  DWORD returned = 0;
  ASSERT_TRUE(Control(IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters, sizeof letters, &returned));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(std::string(letters, 4), std::string("DE\0x", 4));
  // A 1-byte buffer cannot take the 3 bytes. Remove-all without an OVERLAPPED fails with the same
  // 50, which the later call with one shows is about the OVERLAPPED.
  EXPECT_FALSE(Control(IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters, 1, &returned));
  EXPECT_EQ(GetLastError(), 50u);
  EXPECT_FALSE(Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(GetLastError(), 50u);

  // The notices reach this process's window as WM_DEVICECHANGE with the drive's volume.
  WNDCLASSA windowClass{};
  // A class needs only its procedure and name here. The window has zero size and no parent, so it
  // is top-level and receives broadcasts.
  windowClass.lpfnWndProc = Quiet;
  windowClass.lpszClassName = "Win9xNotices";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window =
      CreateWindowExA(0, "Win9xNotices", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::string a = WriteIso(root, "DISCA");
  std::string b = WriteIso(root, "DISCB");
  // The unit mask has bit 0 for A, so E is 1u << 4 = 16. Replacing A by B must bring a removal
  // first and then an arrival, in that order.
  struct Step {
    const char* name;
    std::string image;
    std::vector<std::pair<WPARAM, DWORD>> changes; // code and unit mask
  } const kSteps[] = {
      {"insert A into E", a, {{DBT_DEVICEARRIVAL, 1u << 4}}},
      {"replace it by B", b, {{DBT_DEVICEREMOVECOMPLETE, 1u << 4}, {DBT_DEVICEARRIVAL, 1u << 4}}},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    MountRecord record = PlainRecord('E', s.image);
    ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned))
        << GetLastError();
    // Each expected change waits up to 20 s for its own message, so a missing or reordered notice
    // fails on its code.
    for (const auto& [code, mask] : s.changes) {
      MSG msg;
      ASSERT_TRUE(WaitForDeviceChange(&msg));
      EXPECT_EQ(msg.wParam, code);
      // lParam carries a DEV_BROADCAST_VOLUME. The checks cover its device type, the unit mask of
      // E and DBTF_MEDIA, which marks a media change rather than a new drive.
      const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(msg.lParam);
      ASSERT_NE(volume, nullptr);
      EXPECT_EQ(volume->dbcv_devicetype, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
      EXPECT_EQ(volume->dbcv_unitmask, mask);
      EXPECT_EQ(volume->dbcv_flags, DBTF_MEDIA);
    }
  }
  char path[300] = {};
  char e = 'E';
  // The input is one letter byte. The path comes back with its NUL, so returned is b.size() + 1,
  // and it is B's path because B replaced A.
  ASSERT_TRUE(Control(IOCTL_VCD_QUERY_IMAGE_PATH, &e, 1, path, sizeof path, &returned));
  EXPECT_EQ(std::string(path), b);
  EXPECT_EQ(returned, b.size() + 1);

  // Remove-all needs its OVERLAPPED; then the drive is empty and announced so.
  OVERLAPPED overlapped{};
  // With an OVERLAPPED supplied the same code that failed with 50 succeeds, and exactly one
  // removal notice follows.
  EXPECT_TRUE(Control(IOCTL_VCD_REMOVE_ALL, nullptr, 0, nullptr, 0, &returned, &overlapped));
  MSG msg;
  ASSERT_TRUE(WaitForDeviceChange(&msg));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  // path is cleared so that leftover content cannot pass the check. A returned count of 0 then
  // shows that no image is left.
  path[0] = '\0';
  ASSERT_TRUE(Control(IOCTL_VCD_QUERY_IMAGE_PATH, &e, 1, path, sizeof path, &returned));
  EXPECT_EQ(returned, 0u);
  DestroyWindow(window);
}

// On an open failure *error gets the open's error and "" comes back. Otherwise the file is read in
// 64 KiB chunks until ReadFile fails or reports 0 bytes, which is end of file.
std::string ReadAll(const std::string& path, DWORD* error) {
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return "";
  }
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  *error = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.append(chunk, got);
  }
  // The loop can end with got nonzero only when ReadFile returned false, so the error is recorded
  // just in that case.
  if (got != 0) {
    *error = GetLastError();
  }
  CloseHandle(h);
  return bytes;
}

std::string HostBytes(const std::string& path) {
  // A missing host file yields an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Listing(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // The names are sorted so the result does not depend on the order FindNextFileA returns. A
  // pattern with no match yields an empty vector.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win9xKernelHost, TheFileSystemAboveReadsTheDiscsAsTheyChange) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  std::string a = WriteIso(root, "DISCA");
  std::string b = WriteIso(root, "DISCB");
  DWORD returned = 0;
  DWORD error = 0;
  // An empty drive is not ready.
  char label[64] = {};
  // With no image inserted, E: exists but GetVolumeInformationA fails with ERROR_NOT_READY.
  EXPECT_FALSE(
      GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

  MountRecord record = PlainRecord('E', a);
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  // The root lists no "." or ".." entries. The Joliet names keep their case and sort by byte, so
  // "A.TXT" comes before "Sub Folder".
  EXPECT_EQ(Listing("E:\\*"), (std::vector<std::string>{"A.TXT", "Sub Folder"}));
  ASSERT_TRUE(
      GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
      << GetLastError();
  EXPECT_STREQ(label, "DISCA");
  std::string longFile = "E:\\Sub Folder\\Long Name.bin";
  // The 147-sector file must match the host's tree byte for byte, read through the file system
  // above the drive.
  EXPECT_EQ(ReadAll(longFile, &error),
            HostBytes(root.Scratch() + "/tree-DISCA/Sub Folder/Long Name.bin"));
  EXPECT_EQ(error, 0u);

  // A file of A stays open while B comes: it no longer reads, B's files do.
  HANDLE open = CreateFileA(longFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  // This handle is opened on disc A and kept across the insert of B.
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  record = PlainRecord('E', b);
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  char chunk[4096];
  DWORD got = 0;
  // The stale handle fails with ERROR_FILE_INVALID, while fresh opens of the same paths return B's
  // bytes.
  EXPECT_FALSE(ReadFile(open, chunk, sizeof chunk, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  CloseHandle(open);
  EXPECT_EQ(ReadAll("E:\\A.TXT", &error), "DISCB");
  EXPECT_EQ(ReadAll(longFile, &error),
            HostBytes(root.Scratch() + "/tree-DISCB/Sub Folder/Long Name.bin"));

  // Removed: not ready again.
  char e = 'E';
  // Removal takes the letter as a single byte. Afterwards the open fails with ERROR_NOT_READY, so
  // ReadAll returns "" and sets error.
  ASSERT_TRUE(Control(IOCTL_VCD_REMOVE_IMAGE, &e, 1, nullptr, 0, &returned));
  EXPECT_EQ(ReadAll("E:\\A.TXT", &error), "");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_READY));
}

using qnvwin32::kernellink::IosRequest;

// These values go into the request flags. kRaw asks for a raw sector, which on a cooked image
// moves nothing and answers status 40.
constexpr std::uint32_t kRaw = 0x200;           // IORF_CHAR_COMMAND
constexpr std::uint32_t kScatterGather = 0x2;   // IORF_SCATTER_GATHER
constexpr std::uint32_t kInvalidParameter = 87; // ERROR_INVALID_PARAMETER

IosRequest Pairs(char letter, std::uint32_t sector, std::vector<std::uint32_t> sizes) {
  // Builds a scatter-gather read from the given sector with a count of 0, then copies the sizes in
  // as 32-bit sector counts. {1, 2, 1} reads 4 sectors from 20, which is 8192 bytes.
  IosRequest r = iosdoor::Read(letter, sector, 0, kScatterGather);
  std::memcpy(r.parameters, sizes.data(), sizes.size() * sizeof(std::uint32_t));
  return r;
}

IosRequest Function(char letter, std::uint16_t function) {
  // An ordinary read of sector 16 whose function code is then replaced, so the request reaches the
  // driver with that code; 5 and 1 are the codes used.
  IosRequest r = iosdoor::Read(letter, 16, 0);
  r.function = function;
  return r;
}

TEST(Win9xKernelHost, TheDoorSubmitsRequestsOnTheDcbOfALetter) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  MountRecord record = PlainRecord('E', WriteIso(root, "DISCA"));
  DWORD returned = 0;
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  std::string image = HostBytes(root.Scratch() + "/DISCA.iso");
  // The image must be larger than 64 × 2048 = 131072 bytes, so the read loop runs more than two
  // 32-sector runs.
  ASSERT_GT(image.size(), 64u * 2048);
  iosdoor::Door door(root.Path());

  // Sectors 16 to the end, in the file system's 64 KiB runs, are the image's.
  auto sectors = static_cast<std::uint32_t>(image.size() / 2048);
  // The loop steps 32 sectors, 65536 bytes, at a time, and the last run takes what is left. For
  // 180 sectors the runs start at 16, 48, 80, 112, 144 and 176, and the last is 4 sectors.
  std::string read;
  for (std::uint32_t s = 16; s < sectors; s += 32) {
    std::uint32_t n = std::min(32u, sectors - s);
    iosdoor::Reply r = door.Submit(iosdoor::Read('E', s, n), n * 2048);
    ASSERT_TRUE(r.exchanged);
    ASSERT_EQ(r.error, 0u) << s;
    ASSERT_EQ(r.answer.status, 0) << s;
    read.append(r.data.begin(), r.data.end());
  }
  // The concatenation must equal the image from byte 16 × 2048 = 32768 to its end.
  EXPECT_TRUE(read == image.substr(16 * 2048)) << read.size() << " bytes read";

  // Function 0xCD02 is sent with the word at offset 4 set to 0xFFFFFFFF and the word at 8 set to
  // 0x12345678. The driver's result for each word is checked after the loop.
  IosRequest clearedWord = iosdoor::GenIoctl('E', 0xCD02, {{4, 0xFFFFFFFFu}, {8, 0x12345678u}});
  struct Case {
    const char* name;
    IosRequest request;
    // capacity is the reply room given to Submit. A nonzero error means the door refused the
    // request before it ran, so no data comes back and status is not checked.
    std::uint32_t capacity;
    std::uint32_t error;
    std::uint16_t status;
    std::string data; // the bytes that come back
  } const kCases[] = {
      {"pairs of 1, 2 and 1 sectors over the door's buffer", Pairs('E', 20, {1, 2, 1}), 4 * 2048, 0,
       0, image.substr(20 * 2048, 4 * 2048)},
      {"a raw sector of a cooked image: nothing moves", iosdoor::Read('E', 17, 3000, kRaw), 3000, 0,
       40, ""},
      {"below sector 16", iosdoor::Read('E', 10, 1), 2048, 0, 16, ""},
      {"an empty drive", iosdoor::Read('D', 16, 1), 2048, 0, 32, ""},
      {"a media check of a new medium", Function('E', 5), 0, 0, 25, ""},
      {"a write", Function('E', 1), 0, 0, 22, ""},
      {"a lower-case letter", iosdoor::Read('e', 16, 1), 2048, 0, 0, image.substr(16 * 2048, 2048)},
      {"the parameter block goes down and back", clearedWord, 0, 0, 0, ""},
      {"a letter without a DCB", iosdoor::Read('Q', 16, 1), 2048, kInvalidParameter, 0, ""},
      {"no letter", iosdoor::Read('?', 16, 1), 2048, kInvalidParameter, 0, ""},
      {"a count past the answer's room", iosdoor::Read('E', 16, 33), 32 * 2048, kInvalidParameter,
       0, ""},
      {"a count whose bytes pass 32 bits", iosdoor::Read('E', 16, 1u << 21), 64 * 1024,
       kInvalidParameter, 0, ""},
      {"pairs past the answer's room", Pairs('E', 16, {16, 17}), 32 * 2048, kInvalidParameter, 0,
       ""},
  };
  // Each case runs on the same door and the same inserted disc, so a refused request must leave
  // the next one unaffected.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    iosdoor::Reply r = door.Submit(c.request, c.capacity);
    ASSERT_TRUE(r.exchanged);
    EXPECT_EQ(r.error, c.error);
    if (c.error != 0) {
      EXPECT_TRUE(r.data.empty());
      continue;
    }
    EXPECT_EQ(r.answer.status, c.status);
    // bytesMoved must equal the expected data's length: 8192 for the pairs, 2048 for the
    // lower-case letter, 0 for the status-only cases.
    EXPECT_EQ(r.answer.bytesMoved, c.data.size());
    EXPECT_TRUE(std::string(r.data.begin(), r.data.end()) == c.data);
  }
  iosdoor::Reply cleared = door.Submit(clearedWord, 0);
  EXPECT_EQ(iosdoor::Word(cleared.answer, 4), 0u);          // a plain disc plays no audio
  EXPECT_EQ(iosdoor::Word(cleared.answer, 8), 0x12345678u); // as the driver left it
  EXPECT_EQ(cleared.answer.ioctlReturn, 0);
}

// An NT root installs the NT driver, not the port driver. The door is still reachable but answers
// ERROR_INVALID_FUNCTION and returns no data.
TEST(Win9xKernelHost, AnNtRootHasNoDoor) {
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  iosdoor::Door door(root.Path());
  iosdoor::Reply r = door.Submit(iosdoor::Read('D', 16, 1), 2048);
  ASSERT_TRUE(r.exchanged);
  EXPECT_EQ(r.error, static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
  EXPECT_TRUE(r.data.empty());
}

constexpr std::uint32_t Msf(std::uint32_t m, std::uint32_t s, std::uint32_t f) {
  // Minutes go in bits 16 to 23, seconds in 8 to 15 and frames in 0 to 7. Msf(7, 30, 0) is
  // 0x71E00.
  return m << 16 | s << 8 | f;
}

std::vector<int> Parameters(const iosdoor::Reply& r, std::size_t from, std::size_t to) {
  // Copies the answer's parameter entries from index from up to, but not including, index to.
  return std::vector<int>(r.answer.parameters + from, r.answer.parameters + to);
}

TEST(Win9xKernelHost, APlayThroughTheDoorIsAnotherProgramsEvent) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // Tracks 2 and 3 have track files; track 2 starts at 05:00:00.
  fixtures::QniImage image;
  // At 75 sectors per second, 07:30:00 is sector 33750. That is 11250 sectors, or 02:30, past
  // track 2's start at 22500, which is the offset the helper is given.
  image.imageType = kQniAudioCd;
  image.sectorCount = 60000;
  image.tracks = {{2, 22500, 45000, "Disc02.wav"}, {3, 45000, 59850, "Disc03.wav"}};
  std::string path = root.Scratch() + "/audio.qni";
  fixtures::Bytes qni = fixtures::WriteQni(image);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(qni.data()), static_cast<std::streamsize>(qni.size()));
  MountRecord record{};
  record.driveLetter = 'D';
  record.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  ASSERT_TRUE(protocol::StorePathField(record.imagePath, qnvwin32::WindowsPathFromHost(path)));
  DWORD returned = 0;
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));

  iosdoor::Door door(root.Path());
  iosdoor::Reply play =
      door.Submit(iosdoor::GenIoctl('D', 0xCD0E, {{8, Msf(7, 30, 0)}, {12, Msf(9, 0, 0)}}), 0);
  ASSERT_TRUE(play.exchanged);
  EXPECT_EQ(play.answer.status, 0);
  EXPECT_EQ(play.answer.ioctlReturn, 0);
  // The player's program takes the play: 02:30:00 into track 2, from its track file.
  pid_t player =
      qnvwin32::testing::StartHelper("DeviceClient", {"event", "80", "11250", "Disc02.wav"});
  ASSERT_GT(player, 0);
  // The helper exits 0 only if it received the play event it was given: 11250 sectors into track
  // 2, from Disc02.wav.
  EXPECT_EQ(qnvwin32::testing::WaitHelper(player), 0);

  // The position starts at the play's start and moves with the player's report.
  iosdoor::Reply position = door.Submit(iosdoor::GenIoctl('D', 0xCD07), 0);
  // The list holds 2, 30, 0 and 7, 30, 0: the play's start as 02:30:00 into track 2 and 07:30:00
  // on the disc.
  EXPECT_EQ(Parameters(position, 4, 14), (std::vector<int>{0x01, 2, 1, 2, 30, 0, 0, 7, 30, 0}));
  // After the report {0, 300} the position reads 00:04:00 in the track and 05:04:00 on the disc.
  // That is 300 sectors (4 s) past track 2's start, sector 22800, so the report counts from the
  // track's start, not the play's.
  AudioPositionReport report{0, 300};
  ASSERT_TRUE(Control(IOCTL_VCD_SET_AUDIO_POSITION, &report, sizeof report, nullptr, 0, &returned));
  position = door.Submit(iosdoor::GenIoctl('D', 0xCD07), 0);
  EXPECT_EQ(Parameters(position, 7, 14), (std::vector<int>{0, 4, 0, 0, 5, 4, 0}));
  // The status word at offset 4 is now 0x4390, not the 0 a plain disc gives.
  EXPECT_EQ(iosdoor::Word(door.Submit(iosdoor::GenIoctl('D', 0xCD02), 0).answer, 4), 0x4390u);
}

} // namespace

namespace {

TEST(Win9xKernelHost, AnImageOnAVirtualDriveIsRefusedAndTheDriveStaysEmpty) {
  TestRoot root(Platform::Win9x);
  InstallPortDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // A disc D that holds an image file of its own.
  std::string inner = WriteIso(root, "INNER");
  std::string tree = root.Scratch() + "/tree-OUTER";
  std::filesystem::create_directories(tree);
  // INNER.ISO is copied into the outer tree, and the outer disc is built without -J. Its root then
  // holds a file that is itself an image.
  std::filesystem::copy_file(qnvwin32::ResolvePath(inner).host, tree + "/INNER.ISO");
  std::string outer = root.Scratch() + "/OUTER.iso";
  ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -V OUTER -o '" + outer + "' '" + tree +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  DWORD returned = 0;
  MountRecord record = PlainRecord('D', qnvwin32::WindowsPathFromHost(outer));
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  DWORD attributes = GetFileAttributesA("D:\\INNER.ISO");
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << GetLastError();

  // The drivers open image files on the host's disks only.
  record = PlainRecord('E', "D:\\INNER.ISO");
  // The path names a file on the virtual drive D:, so the insert is refused. E: stays not ready
  // and D: keeps OUTER, so a refused insert changes neither drive.
  EXPECT_FALSE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  char label[64] = {};
  EXPECT_FALSE(
      GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  ASSERT_TRUE(
      GetVolumeInformationA("D:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "OUTER");

  // The next insert works.
  record = PlainRecord('E', inner);
  // inner is a path to a host file, as WriteIso returns, so the same E: accepts it right after the
  // refusal.
  ASSERT_TRUE(Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0, &returned));
  ASSERT_TRUE(
      GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
      << GetLastError();
  EXPECT_STREQ(label, "INNER");
}

} // namespace
