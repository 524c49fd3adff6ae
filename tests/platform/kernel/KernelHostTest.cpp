// The kernel host of a root, reached from a program through the Win32 calls: boot from the
// registry's service keys, the one host per root, and QNVDRIVE.SYS's devices end to end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <vector>

#include "records/DriveProtocol.h"
#include "qnvwin32/KernelLink.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "shellapi.h"
#include "windows.h"

namespace {

using kerneltest::DriverInstall;
using kerneltest::KernelHost;
using kerneltest::PlainRecord;
using kerneltest::RawConnection;
using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;
using Bytes = std::vector<char>;

// Puts the device prefix in front of the name, so "E:" opens \\.\E: and "QNVDRIVE" the control
// device; read access with both shares allowed.
HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Closes a handle that opened at once; only whether the open succeeds is reported.
bool Opens(const std::string& name) {
  HANDLE h = OpenDevice(name);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(h);
  return true;
}

// A file that cannot be opened gives an empty vector.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ISO that xorriso made of a small tree, in the test's scratch folder; `factor` varies the
// file's bytes, so that two discs differ.
std::string MakeIso(const TestRoot& root, const std::string& name = "disc", int bytes = 300000,
                    int factor = 131) {
  // The scratch tree and the ISO are named after `name`, so discs of different names in one root
  // do not overwrite each other.
  std::string tree = root.Scratch() + "/tree-" + name;
  std::string iso = root.Scratch() + "/" + name + ".iso";
  std::filesystem::create_directories(tree + "/SUB");
  {
    std::ofstream out(tree + "/SUB/DATA.BIN", std::ios::binary);
    for (int i = 0; i < bytes; ++i) {
      // The byte pattern is truncated to char; two factors such as 131 and 197 give different file
      // contents and so different images.
      out.put(static_cast<char>((i * factor) ^ (i >> 9)));
    }
  }
  std::string command =
      "xorriso -as mkisofs -quiet -J -V KERNELHOST -o '" + iso + "' '" + tree + "' >/dev/null 2>&1";
  // EXPECT, not ASSERT, since gtest's ASSERT cannot return from a function that returns a value; a
  // failed xorriso leaves a path to a missing file.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return iso;
}

// Inserts an image into a drive through a handle of its own.
void InsertImage(char letter, const std::string& iso) {
  HANDLE drive = OpenDevice(std::string(1, letter) + ":");
  // ASSERT in a void helper only returns from the helper; the calling test goes on after the
  // failure.
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record = PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  EXPECT_TRUE(CloseHandle(drive));
}

TEST(KernelHost, ASecondHostForTheRootIsRefused) {
  TestRoot root;
  kerneltest::InstallDriver();
  // The first host must be ready before the second one starts, so the refusal is the second's.
  KernelHost first(root.Path());
  ASSERT_TRUE(first.Ready()) << first.Log();

  KernelHost second(root.Path());
  // The second exits before it is ready; its ExitStatus is set by the Stop its constructor called.
  EXPECT_FALSE(second.Ready());
  EXPECT_NE(second.ExitStatus(), 0);
  EXPECT_NE(second.Log().find("another kernel host"), std::string::npos) << second.Log();
  // The first still serves.
  EXPECT_TRUE(Opens("QNVDRIVE"));
}

TEST(KernelHost, TheSocketIsTheRootUsersOnly) {
  TestRoot root;
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // The socket must be a socket and readable and writable by its owner alone.
  struct stat st {};
  ASSERT_EQ(::stat(qnvwin32::kernellink::SocketPath(root.Path()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KernelHost, BootLoadsKernelDriversOfTheServiceKeys) {
  struct Case {
    const char* name;
    std::int64_t count; // NumOfCDROMs (-1: none)
    bool countAsBinary;
    const char* symbol;
    std::uint32_t type, start;  // of the service key
    const char* imagePath;      // "" none
    const char* missingService; // a further service key without its file ("" none)
    char takenLetter;           // a host-folder drive of the machine (0 none)
    const char* opens;          // device names that open after boot, separated by spaces
    const char* doNotOpen;
    const char* logged; // a text the host's log holds ("" none)
    Platform platform;
  } const kCases[] = {
      {"as the installer writes it", 2, false, "DEF", 1, 2, "", "", 0, "QNVDRIVE D: E:", "F:", "",
       Platform::Nt},
      {"boot start", 2, false, "DEF", 1, 0, "", "", 0, "QNVDRIVE D:", "", "", Platform::Nt},
      {"system start", 2, false, "DEF", 1, 1, "", "", 0, "QNVDRIVE D:", "", "", Platform::Nt},
      {"demand start is not loaded", 2, false, "DEF", 1, 3, "", "", 0, "", "QNVDRIVE D:", "",
       Platform::Nt},
      {"disabled is not loaded", 2, false, "DEF", 1, 4, "", "", 0, "", "QNVDRIVE D:", "",
       Platform::Nt},
      {"a file system driver is not loaded", 2, false, "DEF", 2, 2, "", "", 0, "",
       "QNVDRIVE D:", "", Platform::Nt},
      {"ImagePath below the Windows folder, in another case", 2, false, "DEF", 1, 2,
       R"(System32\DRIVERS\qnvdrive.SYS)", "", 0, "QNVDRIVE D:", "", "", Platform::Nt},
      {"ImagePath from the system root", 2, false, "DEF", 1, 2,
       R"(\SystemRoot\system32\drivers\QNVDRIVE.SYS)", "", 0, "QNVDRIVE D:", "", "", Platform::Nt},
      {"ImagePath naming no file", 2, false, "DEF", 1, 2, R"(System32\drivers\NONE.SYS)", "", 0, "",
       "QNVDRIVE D:", "not found", Platform::Nt},
      {"a missing file is skipped and the next service loads", 2, false, "DEF", 1, 2, "",
       "AAMISSING", 0, "QNVDRIVE D:", "", "AAMISSING", Platform::Nt},
      {"a failing DriverEntry is skipped", -1, false, "DEF", 1, 2, "", "", 0, "",
       "QNVDRIVE D: E:", "failed", Platform::Nt},
      {"a REG_BINARY count", 3, true, "GHI", 1, 2, "", "", 0, "QNVDRIVE G: H: I:", "D:", "",
       Platform::Nt},
      {"a letter the machine has: the control link goes to the next drive", 2, false, "EF", 1, 2,
       "", "", 'E', "QNVDRIVE F:", "", "", Platform::Nt},
      {"Windows 9x loads no service", 2, false, "DEF", 1, 2, "", "", 0, "", "QNVDRIVE D: E:", "",
       Platform::Win9x},
  };
  // Every case builds its own TestRoot, installs its own keys and starts its own host, so no
  // registry value or host carries over into the next case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root(c.platform);
    // E.g. 'E' taken with symbol "EF": only F: remains, and the control link is expected to go to
    // it.
    if (c.takenLetter != 0) {
      std::filesystem::create_directories(root.Scratch() + "/taken");
      root.AddDrive({c.takenLetter, qnvwin32::DriveKind::HostFolder, root.Scratch() + "/taken"});
    }
    DriverInstall install;
    install.count = c.count;
    install.countAsBinary = c.countAsBinary;
    install.symbol = c.symbol;
    install.type = c.type;
    install.start = c.start;
    install.imagePath = c.imagePath;
    kerneltest::InstallDriver(install);
    // The extra service gets Type 1 and Start 1 but no file.
    if (*c.missingService != '\0') {
      kerneltest::AddServiceKey(c.missingService, 1, 1, "");
    }
    KernelHost host(root.Path());
    ASSERT_TRUE(host.Ready()) << host.Log();
    // The one driver installed loaded exactly when its devices open.
    EXPECT_EQ(host.DriversLoaded(), *c.opens != '\0' ? 1 : 0) << host.Log();
    // Splits on single spaces: "QNVDRIVE D: E:" gives three names and "" gives none, so an empty
    // field checks nothing.
    auto names = [](const char* list) {
      std::vector<std::string> out;
      std::string text(list);
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        out.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      return out;
    };
    for (const std::string& name : names(c.opens)) {
      EXPECT_TRUE(Opens(name)) << name << "\n" << host.Log();
    }
    for (const std::string& name : names(c.doNotOpen)) {
      EXPECT_FALSE(Opens(name)) << name;
    }
    if (*c.logged != '\0') {
      EXPECT_NE(host.Log().find(c.logged), std::string::npos) << host.Log();
    }
  }
}

TEST(KernelHost, AnImageInsertedThroughTheWin32CallsReadsBackWhole) {
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = MakeIso(root);
  Bytes file = ReadFileBytes(iso);
  ASSERT_GT(file.size(), 300000u);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();

  HANDLE drive = OpenDevice("E:");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  std::string windowsPath = qnvwin32::WindowsPathFromHost(iso);
  MountRecord record = PlainRecord('E', windowsPath);
  // Preset to 99 so that the check below proves the call wrote 0.
  DWORD returned = 99;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  EXPECT_EQ(returned, 0u);

  Bytes device(file.size());
  std::size_t at = 0;
  // Reads in chunks of at most 64 KiB; the last chunk is the remainder, and each chunk must come
  // back whole.
  while (at < device.size()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(65536, device.size() - at));
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(drive, device.data() + at, want, &got, nullptr))
        << "at " << at << ": " << GetLastError();
    ASSERT_EQ(got, want) << "at " << at;
    at += got;
  }
  EXPECT_TRUE(device == file);

  char path[256];
  // Filled with 'x' so a missing terminator would show in the compared string.
  std::memset(path, 'x', sizeof path);
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                              &returned, nullptr))
      << GetLastError();
  // The returned size counts the terminating NUL.
  EXPECT_EQ(returned, windowsPath.size() + 1);
  EXPECT_EQ(std::string(path), windowsPath);
  // A buffer too small for the path is an error that copies nothing back.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, small, sizeof small,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(std::string(small, 4), "xxxx");

  ASSERT_TRUE(
      DeviceIoControl(drive, IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0, &returned, nullptr))
      << GetLastError();
  // After the remove the position is set back to 0, so the failing read below is not past the end
  // of a disc.
  ASSERT_EQ(SetFilePointer(drive, 0, nullptr, FILE_BEGIN), 0u);
  Bytes after(2048);
  DWORD got = 99;
  EXPECT_FALSE(ReadFile(drive, after.data(), 2048, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                               &returned, nullptr));
  // The path query also reports no medium after the remove.
  EXPECT_EQ(GetLastError(), 21u); // ERROR_NOT_READY: no medium
  EXPECT_TRUE(CloseHandle(drive));
}

TEST(KernelHost, ReadsAnswerAlikeInAndBeyondTheAnswerWindow) {
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = MakeIso(root, "disc", 1300000);
  Bytes file = ReadFileBytes(iso);
  constexpr std::size_t kWindow = qnvwin32::kernellink::kWindowSize;
  // The "beyond the window" case reads kWindow + 4096 bytes from offset 2048, ending at kWindow +
  // 6144, so the file must be longer than that.
  ASSERT_GT(file.size(), kWindow + 8192);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE drive = OpenDevice("E:");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record = PlainRecord('E', qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr));
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t length;
  } const kCases[] = {
      {"a sector", 0, 2048},
      {"64 KiB", 65536, 65536},
      {"the whole window", 0, kWindow},
      {"beyond the window, on the socket", 2048, kWindow + 4096},
      {"in the window again", 4096, 65536},
      {"unaligned, partly in a sector", 1000, 3000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetFilePointer returns the new position, which must equal the offset asked for.
    ASSERT_EQ(SetFilePointer(drive, static_cast<LONG>(c.offset), nullptr, FILE_BEGIN), c.offset);
    Bytes device(c.length, 'x');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(drive, device.data(), static_cast<DWORD>(c.length), &got, nullptr))
        << GetLastError();
    ASSERT_EQ(got, c.length);
    // Each case compares against the same range of the ISO file itself, whether the answer came
    // through the window or the socket.
    EXPECT_TRUE(device == Bytes(file.begin() + static_cast<long>(c.offset),
                                file.begin() + static_cast<long>(c.offset + c.length)));
  }
  EXPECT_TRUE(CloseHandle(drive));
}

TEST(KernelHost, AnswersGoThroughAWindowOnlyWhenItIsFitToMap) {
  using qnvwin32::kernellink::Answer;
  using qnvwin32::kernellink::Request;
  constexpr std::uint32_t kWindow = qnvwin32::kernellink::kWindowSize;
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  // Sizes the memory file first and seals it afterwards; F_SEAL_SHRINK with F_SEAL_GROW fixes its
  // size.
  auto memoryFile = [](off_t size, unsigned seals) {
    int fd = ::memfd_create("window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    if (seals != 0) {
      EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
  };
  struct Case {
    const char* name;
    std::function<int()> make;
    bool fit;
  } const kCases[] = {
      {"a sealed memory file of the window's size",
       [&] { return memoryFile(kWindow, F_SEAL_SHRINK | F_SEAL_GROW); }, true},
      // The program cuts it once handed over: a host that mapped it would fault on its answer.
      {"a memory file not sealed against shrinking", [&] { return memoryFile(kWindow, 0); }, false},
      {"a sealed memory file smaller than the window",
       [&] { return memoryFile(kWindow / 2, F_SEAL_SHRINK | F_SEAL_GROW); }, false},
      {"a host file",
       [&] {
         std::string path = root.Scratch() + "/window";
         // The comma expression first creates the file through a temporary ofstream, then passes
         // path on so the file is resized to the window size.
         std::filesystem::resize_file((std::ofstream(path), path), kWindow);
         return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int window = c.make();
    ASSERT_GE(window, 0);
    // Half the window is mapped read-only by the test, enough to read the 4-byte count at offset
    // 0.
    void* mapped = ::mmap(nullptr, kWindow / 2, PROT_READ, MAP_SHARED, window, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    RawConnection connection(root.Path());
    Request open;
    open.op = qnvwin32::kernellink::Op::Open;
    // 8 is the length of "QNVDRIVE" without a terminator; the window descriptor goes along with
    // this open.
    open.inSize = 8;
    Answer answer;
    ASSERT_TRUE(connection.Exchange(open, "QNVDRIVE", window, &answer));
    EXPECT_EQ(answer.success, 1u);
    (void)::ftruncate(window, 0); // refused by the seal where there is one
    // Two rounds, so the same answer path is used again after the first answer.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      Request count;
      count.op = qnvwin32::kernellink::Op::DeviceControl;
      count.code = IOCTL_VCD_GET_DRIVE_COUNT;
      count.outSize = 4;
      // kAnswerInWindow is only asked for; the host reports in answer.flags whether it used the
      // window, and otherwise the payload follows on the socket.
      count.flags = qnvwin32::kernellink::kAnswerInWindow;
      ASSERT_TRUE(connection.Exchange(count, nullptr, -1, &answer)) << host.Log();
      ASSERT_EQ(answer.success, 1u);
      ASSERT_EQ(answer.dataSize, 4u);
      EXPECT_EQ(answer.flags, c.fit ? qnvwin32::kernellink::kAnswerInWindow : 0u);
      std::uint32_t drives = 0;
      if (c.fit) {
        std::memcpy(&drives, mapped, sizeof drives);
      } else {
        ASSERT_TRUE(connection.ReceivePayload(&drives, sizeof drives));
      }
      EXPECT_EQ(drives, 2u);
    }
    ::munmap(mapped, kWindow / 2);
    ::close(window);
  }
}

TEST(KernelHost, TheControlDeviceAnswersDriveCountAndLetters) {
  TestRoot root;
  DriverInstall install;
  install.count = 3;
  install.symbol = "KLM";
  kerneltest::InstallDriver(install);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE control = OpenDevice("QNVDRIVE");
  ASSERT_NE(control, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD count = 0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(control, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                              &returned, nullptr));
  EXPECT_EQ(returned, sizeof count);
  EXPECT_EQ(count, 3u);
  // The host returns the whole 26-byte buffer; only the first three letters are compared, as count
  // is 3.
  char letters[26] = {};
  ASSERT_TRUE(DeviceIoControl(control, IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters,
                              sizeof letters, &returned, nullptr));
  EXPECT_EQ(returned, sizeof letters);
  EXPECT_EQ(std::string(letters, 3), "KLM");
  // A code the driver does not know, on a drive without a disc: no medium.
  EXPECT_FALSE(DeviceIoControl(control, 0x2D0000, nullptr, 0, nullptr, 0, &returned, nullptr));
  // The unknown code fails with ERROR_NOT_READY.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_TRUE(CloseHandle(control));
}

TEST(KernelHost, WithoutAHostTheDevicesDoNotOpen) {
  struct Case {
    const char* name;
    bool hostRan; // a host ran for the root and was stopped, leaving its name behind or not
  } const kCases[] = {{"never started", false}, {"stopped", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    kerneltest::InstallDriver();
    if (c.hostRan) {
      // In the "stopped" case the host is stopped by its destructor at the end of this block,
      // before the opens below.
      KernelHost host(root.Path());
      ASSERT_TRUE(host.Ready()) << host.Log();
    }
    for (const char* name : {"E:", "QNVDRIVE"}) {
      SetLastError(0);
      EXPECT_EQ(OpenDevice(name), INVALID_HANDLE_VALUE) << name;
      // Both the drive and the control device must report ERROR_FILE_NOT_FOUND, the same as when
      // no host ever ran.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    }
  }
}

TEST(KernelHost, RequestsOnAHandleFailAtOnceWhenTheHostIsGone) {
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE control = OpenDevice("QNVDRIVE");
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  // The handle was opened while the host served; after Stop, a request on it must fail with
  // ERROR_DEVICE_NOT_CONNECTED.
  host.Stop();
  DWORD count = 0;
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(control, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(CloseHandle(control));
}

// Programs whose requests wait on a host that is then killed: each call fails as on a host that
// was gone before, none waits on.
TEST(KernelHost, CallsWaitingOnAKilledHostFailAndNoneHangs) {
  constexpr int kWaiting = 4;
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  std::vector<HANDLE> handles;
  for (int i = 0; i < kWaiting; ++i) {
    handles.push_back(OpenDevice("QNVDRIVE"));
    ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
  }
  // Each handle's ring comes with its second request after the open.
  for (HANDLE h : handles) {
    for (int i = 0; i < 2; ++i) {
      DWORD count = 0;
      DWORD returned = 0;
      ASSERT_TRUE(DeviceIoControl(h, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                                  &returned, nullptr));
    }
  }
  const char* ring = std::getenv("QNV_KERNEL_RING");
  // Rings are expected unless QNV_KERNEL_RING is "0": with it unset, one ring per handle, so 4.
  bool ringOn = ring == nullptr || std::strcmp(ring, "0") != 0;
  EXPECT_EQ(kerneltest::Figures(host.Pid()).rings, ringOn ? kWaiting : 0);
  ASSERT_EQ(::kill(host.Pid(), SIGSTOP), 0); // the requests find it and wait
  // SIGSTOP is delivered asynchronously: until the group stop completes, a host thread still
  // spinning on its ring could serve one more request. The parent hears when it has.
  int status = 0;
  pid_t stopped = -1;
  // WUNTRACED makes waitpid also report the child's stop, not only its end.
  while ((stopped = ::waitpid(host.Pid(), &status, WUNTRACED)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(stopped, host.Pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  // Each call runs on its own thread and blocks on the stopped host.
  std::vector<std::future<DWORD>> calls;
  for (HANDLE h : handles) {
    calls.push_back(std::async(std::launch::async, [h] {
      DWORD count = 0;
      DWORD returned = 0;
      return DeviceIoControl(h, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                             &returned, nullptr)
                 ? static_cast<DWORD>(ERROR_SUCCESS)
                 : GetLastError();
    }));
  }
  // Kill reaps the host and sets its status to 137; the destructor's Stop then finds no process
  // and adds no failure.
  host.Kill();
  for (auto& call : calls) {
    // Each call must return within 10 s of the kill, and with the same error as on a host that was
    // already gone.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  }
  for (HANDLE h : handles) {
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST(KernelHost, ARootWithALongPathHasItsSocketInTheRuntimeFolder) {
  char runtimePattern[] = "/tmp/qnvruntime-XXXXXX";
  ASSERT_NE(::mkdtemp(runtimePattern), nullptr);
  std::string runtime = runtimePattern;
  // The deep folder's path is more than 120 characters long, longer than the 108-byte sun_path of
  // a Unix socket address on Linux.
  std::string deep = runtime + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(deep);
  // The variables are the process's; put them back for whatever runs after in this process.
  struct SavedVariable {
    // Remembers whether the variable was set and its value; the destructor puts back the old value
    // or unsets it, at the end of the test.
    explicit SavedVariable(const char* name) : name(name) {
      const char* value = std::getenv(name);
      had = value != nullptr;
      old = had ? value : "";
    }
    ~SavedVariable() { had ? ::setenv(name, old.c_str(), 1) : ::unsetenv(name); }
    const char* name;
    bool had;
    std::string old;
  } const savedRuntime("XDG_RUNTIME_DIR"), savedTmp("TMPDIR");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("TMPDIR", deep.c_str(), 1);
  {
    // The inner block ends the host and the root before the runtime folder is removed.
    TestRoot root;
    std::string socket = qnvwin32::kernellink::SocketPath(root.Path());
    // The socket must lie directly in the runtime folder, named with the "qnvkernel-" prefix.
    ASSERT_EQ(socket.rfind(runtime + "/qnvkernel-", 0), 0u) << socket;
    kerneltest::InstallDriver();
    KernelHost host(root.Path());
    ASSERT_TRUE(host.Ready()) << host.Log();
    EXPECT_TRUE(std::filesystem::exists(socket));
    EXPECT_TRUE(Opens("QNVDRIVE"));
  }
  std::filesystem::remove_all(runtime);
}

bool EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  // The restart tests need SE_SHUTDOWN_NAME enabled for ExitWindowsEx(EWX_REBOOT).
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges succeeds even when it could not assign the privilege, setting
  // ERROR_NOT_ALL_ASSIGNED, so the last error must also be checked.
  BOOL ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

TEST(KernelHost, ARestartUnloadsTheDriverAndBootsAgainWithNothingMounted) {
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = MakeIso(root);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  HANDLE before = OpenDevice("E:");
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  MountRecord record = PlainRecord('E', qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(before, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr));

  ASSERT_TRUE(EnableShutdownPrivilege());
  // The restart ends with another ready line on the host's pipe, which WaitForBoot reads.
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  ASSERT_TRUE(host.WaitForBoot()) << host.Log();

  char path[256];
  // A handle opened before the restart belongs to the unloaded driver, so every request on it
  // fails with ERROR_DEVICE_NOT_CONNECTED.
  EXPECT_FALSE(DeviceIoControl(before, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  Bytes sector(2048);
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(before, sector.data(), 2048, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(CloseHandle(before));

  // A new handle opens on the booted driver, and its drive has no disc.
  HANDLE after = OpenDevice("E:");
  ASSERT_NE(after, INVALID_HANDLE_VALUE) << GetLastError() << "\n" << host.Log();
  EXPECT_FALSE(DeviceIoControl(after, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), 21u); // no medium
  EXPECT_TRUE(CloseHandle(after));
}

TEST(KernelHost, TwoDrivesReadFromTwoProcessesAtOnce) {
  TestRoot root;
  kerneltest::InstallDriver();
  // Two different discs of 2 MiB, so that a request answered from the other drive shows.
  std::string isoD = MakeIso(root, "d", 2 << 20, 131);
  std::string isoE = MakeIso(root, "e", 2 << 20, 197);
  ASSERT_FALSE(ReadFileBytes(isoD) == ReadFileBytes(isoE));
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  InsertImage('D', isoD);
  InsertImage('E', isoE);

  // Each reader reports once its drive is open and starts reading when both have: only the
  // descriptors the readers use are inherited, so a reader that ends early ends the waits.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ::fcntl(ready[1], F_SETFD, 0);
  ::fcntl(go[0], F_SETFD, 0);
  auto start = [&](const char* drive, const std::string& iso) {
    return qnvwin32::testing::StartHelper(
        "DeviceClient", {"read", drive, iso, std::to_string(ready[1]), std::to_string(go[0])});
  };
  pid_t readers[] = {start("D:", isoD), start("E:", isoE)};
  ::close(ready[1]);
  ::close(go[0]);
  int opened = 0;
  // Counts one byte per reader, up to two; each poll waits up to 30 s, and an end or error of the
  // pipe stops the count.
  for (pollfd p{ready[0], POLLIN, 0}; opened < 2 && ::poll(&p, 1, 30000) > 0;) {
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
      break;
    }
    ++opened;
  }
  EXPECT_EQ(opened, 2);
  // One byte goes to each reader; with no reader open nothing is written.
  if (opened > 0) { // else no reader is left to take it
    char both[2] = {1, 1};
    EXPECT_EQ(::write(go[1], both, sizeof both), 2);
  }
  ::close(go[1]);
  ::close(ready[0]);
  for (pid_t reader : readers) {
    ASSERT_GT(reader, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(reader), 0) << host.Log();
  }
  // A host that a sanitizer stopped, or that crashed, has no clean end.
  host.Stop();
  // Stop reaps the host, so the status is final here.
  EXPECT_EQ(host.ExitStatus(), 0) << host.Log();
}

TEST(KernelHost, AnUnloadFreesEverythingAndTheDevicesNoLongerOpen) {
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = MakeIso(root);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  InsertImage('D', iso);
  HANDLE drive = OpenDevice("D:");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  Bytes sector(2048);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(drive, sector.data(), 2048, &got, nullptr)) << GetLastError();

  // The service disabled, as an uninstall leaves it: the restart unloads the driver and the
  // boot after it loads none, so nothing the driver made may still be found.
  kerneltest::DriverInstall disabled;
  // Start 4 disables the service; the driver file stays as it is, since copyDriver is false.
  disabled.start = 4;
  disabled.copyDriver = false;
  kerneltest::InstallDriver(disabled);
  ASSERT_TRUE(EnableShutdownPrivilege());
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  ASSERT_TRUE(host.WaitForBoot()) << host.Log();
  EXPECT_EQ(host.DriversLoaded(), 0);
  // The unload line must report no pool allocations and no kernel files left open.
  EXPECT_NE(host.Log().find(
                "service QNVDRIVE: unloaded, pool allocations outstanding 0, kernel files open 0"),
            std::string::npos)
      << host.Log();
  for (const char* name : {"QNVDRIVE", "D:", "E:"}) {
    EXPECT_EQ(OpenDevice(name), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
  }
  // The handle opened before the restart fails like any handle to an unloaded driver.
  EXPECT_FALSE(ReadFile(drive, sector.data(), 2048, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(CloseHandle(drive));
}

TEST(KernelHost, TheDriversDebugOutputReachesTheLogOnlyWhenSwitchedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool logged;
  } const kCases[] = {{"off by default", {}, false}, {"--debug", {"--debug"}, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    kerneltest::InstallDriver();
    std::string iso = MakeIso(root);
    KernelHost host(root.Path(), c.options);
    ASSERT_TRUE(host.Ready()) << host.Log();
    InsertImage('D', iso);
    HANDLE drive = OpenDevice("D:");
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    // Offset 4096 and size 6144 appear in the driver's trace as hexadecimal 1000 and 1800.
    ASSERT_EQ(SetFilePointer(drive, 4096, nullptr, FILE_BEGIN), 4096u);
    Bytes sectors(6144);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(drive, sectors.data(), 6144, &got, nullptr)) << GetLastError();
    EXPECT_TRUE(CloseHandle(drive));
    // The driver traces each read it takes, offset and size in hexadecimal; nothing else of it
    // may come through while the switch is off.
    host.Stop();
    std::string log = host.Log();
    EXPECT_EQ(log.find("qnvkernel: offset= 1000 size= 1800\n") != std::string::npos, c.logged)
        << log;
    // With the switch off no trace line may appear at all, not only this one.
    EXPECT_EQ(log.find("offset=") != std::string::npos, c.logged) << log;
  }
}

TEST(KernelHost, TheEndOfAClientProcessClosesItsDevice) {
  struct Case {
    const char* name;
    const char* device;
    const char* end; // how the client ends, see DeviceClient
    bool hostCloses; // the host closes the device at the end of the connection
  } const kCases[] = {
      {"killed with a drive open", "D:", "kill", true},
      {"killed in the middle of its requests", "D:", "killreading", true},
      {"ended without its exit work, the control device open", "QNVDRIVE", "exit", true},
      {"closed by CloseHandle before", "D:", "close", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    kerneltest::InstallDriver();
    KernelHost host(root.Path());
    ASSERT_TRUE(host.Ready()) << host.Log();
    // The helper holds the device open and then ends the way c.end names.
    pid_t client = qnvwin32::testing::StartHelper("DeviceClient", {"hold", c.device, c.end});
    ASSERT_GT(client, 0);
    int status = qnvwin32::testing::WaitHelper(client);
    // The source's doubled backslashes give the device name as \\.\D: or \\.\QNVDRIVE in the
    // expected line.
    std::string line = std::string("a client ended with \\\\.\\") + c.device + " open: closed it";
    if (c.hostCloses) {
      // The two "kill" modes both start with "kill" and expect -1 from WaitHelper; "exit" expects
      // 0.
      EXPECT_EQ(status, std::strncmp(c.end, "kill", 4) == 0 ? -1 : 0);
      EXPECT_TRUE(host.WaitForLog(line)) << host.Log();
      EXPECT_EQ(kerneltest::Figures(host.Pid()).rings, 0); // its ring went first
      // The host goes on serving the same device after closing it for the ended client.
      EXPECT_TRUE(Opens(c.device)) << host.Log(); // and serves on
    } else {
      EXPECT_EQ(status, 0);
      // CloseHandle waited for the host's close: nothing is left for the connection's end.
      host.Stop();
      // The log must not hold the line a close at a connection's end writes.
      EXPECT_EQ(host.Log().find("a client ended"), std::string::npos) << host.Log();
    }
  }
}

// Programs of the root that a session end meets (SessionWindow), each with a window of its own
// class, and the lines they note.
class SessionPrograms {
public:
  // QNV_TEST_OUT is set for the whole process before any Start, and each program's lines are read
  // back from that file by Lines.
  explicit SessionPrograms(const TestRoot& root) : out_(root.Scratch() + "/session.log") {
    ::setenv("QNV_TEST_OUT", out_.c_str(), 1);
  }
  ~SessionPrograms() {
    for (pid_t pid : pids_) {
      // Only programs not yet reaped are killed and waited for.
      if (pid > 0) { // ended ones are -1, which kill() would take as every process
        ::kill(pid, SIGKILL);
        qnvwin32::testing::WaitHelper(pid);
      }
    }
  }
  SessionPrograms(const SessionPrograms&) = delete;
  SessionPrograms& operator=(const SessionPrograms&) = delete;

  // Starts one and waits (bounded) for its window.
  bool Start(const std::string& mode, const std::string& windowClass) {
    // pids_ and ended_ grow together, so index i is the i-th program started; -2 in ended_ marks
    // one still running.
    pid_t pid = qnvwin32::testing::StartHelper("SessionWindow", {mode, windowClass});
    if (pid <= 0) {
      return false;
    }
    pids_.push_back(pid);
    ended_.push_back(-2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Checks every 10 ms for a window of the class, for up to 20 s, so each program needs a class
    // no other window uses.
    while (FindWindowA(windowClass.c_str(), nullptr) == nullptr) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The exit code of the one started as number i, once it ended (bounded); -2 while it runs.
  int EndOf(std::size_t i, int timeoutMs = 20000) {
    // Once reaped, the recorded result is returned again without another wait.
    if (pids_[i] <= 0) {
      return ended_[i];
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      // WNOHANG polls; a timeoutMs of 0 looks once and then reports -2 for a program still
      // running.
      if (::waitpid(pids_[i], &status, WNOHANG) == pids_[i]) {
        pids_[i] = -1;
        // The exit code, or -1 when a signal ended it.
        ended_[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ended_[i];
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The lines a window class noted, in order.
  std::vector<std::string> Lines(const std::string& windowClass) const {
    std::vector<std::string> lines;
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) {
      // Keeps only lines starting with the class and a space and drops that prefix: "Willing query
      // 0" becomes "query 0".
      if (line.rfind(windowClass + " ", 0) == 0) {
        lines.push_back(line.substr(windowClass.size() + 1));
      }
    }
    return lines;
  }

private:
  std::string out_;
  std::vector<pid_t> pids_;
  std::vector<int> ended_;
};

using Lines = std::vector<std::string>;

TEST(KernelHostSessionEnd, ARefusalKeepsTheDriversAndTellsThoseAsked) {
  TestRoot root;
  // Nothing times out here: a bound a loaded machine keeps.
  ::setenv("QNV_TEST_SESSION_END_MS", "8000", 1);
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  SessionPrograms programs(root);
  // Programs are started in this order, so EndOf(0) is Willing and EndOf(1) is Refusing.
  ASSERT_TRUE(programs.Start("yes", "Willing"));
  ASSERT_TRUE(programs.Start("refuse", "Refusing"));

  ASSERT_TRUE(EnableShutdownPrivilege());
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  // The refusal is expected in the host's log with the refusing window's class.
  ASSERT_TRUE(host.WaitForLog("restart refused by Refusing")) << host.Log();
  EXPECT_EQ(programs.Lines("Refusing"), (Lines{"query 0", "end 0 0"}));
  // The willing one is told only when it was asked before the refusal (windows are asked in
  // no set order): never the end.
  Lines willing = programs.Lines("Willing");
  EXPECT_TRUE(willing.empty() || willing == (Lines{"query 0", "end 0 0"})) << willing.size();
  // Both programs are still running at once after the refused restart.
  EXPECT_EQ(programs.EndOf(0, 0), -2);
  EXPECT_EQ(programs.EndOf(1, 0), -2);
  // A refused restart unloads no driver.
  EXPECT_EQ(host.LogCount("unloaded"), 0u) << host.Log();
  EXPECT_TRUE(Opens("E:")) << "the drivers stay";
  ::unsetenv("QNV_TEST_SESSION_END_MS");
}

TEST(KernelHostSessionEnd, ARestartEndsTheProgramsThenBoots) {
  TestRoot root;
  // The hung one costs this bound three times before the boot.
  ::setenv("QNV_TEST_SESSION_END_MS", "3000", 1);
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  SessionPrograms programs(root);
  ASSERT_TRUE(programs.Start("yes", "Willing"));
  ASSERT_TRUE(programs.Start("ignore", "Heedless"));
  // The three programs are indexes 0, 1 and 2 for EndOf.
  ASSERT_TRUE(programs.Start("silent", "Hung"));

  ASSERT_TRUE(EnableShutdownPrivilege());
  ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  ASSERT_TRUE(host.WaitForBoot()) << host.Log();
  EXPECT_EQ(host.LogCount("restart refused"), 0u);
  // Exactly one unload, the one of the restart.
  EXPECT_EQ(host.LogCount("unloaded"), 1u) << host.Log();
  EXPECT_EQ(programs.EndOf(0), 0);
  EXPECT_EQ(programs.Lines("Willing"), (Lines{"query 0", "end 1 0"}));
  // It let WM_ENDSESSION pass and was ended by its grace, with exit code 0.
  EXPECT_EQ(programs.EndOf(1), 0);
  EXPECT_EQ(programs.Lines("Heedless"), (Lines{"query 0", "end 1 0"}));
  // The hung one counted as willing: it was asked, and is still in its handler.
  EXPECT_EQ(programs.Lines("Hung"), (Lines{"query 0"}));
  // The hung program is still running after the boot.
  EXPECT_EQ(programs.EndOf(2, 0), -2);
  ::unsetenv("QNV_TEST_SESSION_END_MS");
}

TEST(KernelHostSessionEnd, ALogOffEndsTheSessionAlone) {
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  SessionPrograms programs(root);
  ASSERT_TRUE(programs.Start("yes", "Willing"));
  // A logoff is requested without enabling any privilege first.
  ASSERT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0)); // needs no privilege
  EXPECT_EQ(programs.EndOf(0), 0);
  EXPECT_EQ(programs.Lines("Willing"), (Lines{"query 80000000", "end 1 80000000"}));
  // A logoff unloads no driver, and E: still opens.
  EXPECT_EQ(host.LogCount("unloaded"), 0u) << host.Log();
  EXPECT_TRUE(Opens("E:"));
}

TEST(KernelHost, AVirtualDrivesFolderHasNoOpenerOnTheHost) {
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_TRUE(Opens("E:"));
  ::testing::internal::CaptureStderr();
  // ShellExecuteA's return value is cast to a number to compare it with SE_ERR_NOASSOC; what it
  // writes to stderr is captured for the check of the quoted path.
  INT_PTR answer = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", "E:\\", nullptr, nullptr, SW_SHOWNORMAL));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, SE_ERR_NOASSOC);
  // The captured stderr must name the folder, quoted as "E:\".
  EXPECT_NE(said.find("\"E:\\\""), std::string::npos) << said;
}

} // namespace

namespace {

TEST(KernelHost, AnImageOnAVirtualDriveIsRefusedAndTheDriveStaysEmpty) {
  TestRoot root;
  kerneltest::InstallDriver();
  std::string inner = MakeIso(root, "inner");
  std::string tree = root.Scratch() + "/tree-outer";
  std::filesystem::create_directories(tree);
  std::filesystem::copy_file(inner, tree + "/INNER.ISO");
  std::string outer = root.Scratch() + "/outer.iso";
  // The outer disc holds the inner ISO as a file, so D:\INNER.ISO lies on a virtual drive.
  ASSERT_EQ(
      std::system(
          ("xorriso -as mkisofs -quiet -o '" + outer + "' '" + tree + "' >/dev/null 2>&1").c_str()),
      0);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  InsertImage('D', outer);
  // After the insert, the inner ISO is visible on D:.
  ASSERT_NE(GetFileAttributesA("D:\\INNER.ISO"), INVALID_FILE_ATTRIBUTES) << GetLastError();

  // The driver opens image files on the host's disks only.
  HANDLE drive = OpenDevice("E:");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  // The path names a file on the virtual drive D:, not a file on the host.
  MountRecord record = PlainRecord('E', "D:\\INNER.ISO");
  DWORD returned = 0;
  // The insert is refused, and the query below shows E: still empty.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                               &returned, nullptr));
  char path[256] = {};
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), 21u); // ERROR_NOT_READY: no medium
  EXPECT_TRUE(CloseHandle(drive));
  // The refused insert leaves D: and its file as they were.
  EXPECT_NE(GetFileAttributesA("D:\\INNER.ISO"), INVALID_FILE_ATTRIBUTES);

  // The next insert works.
  InsertImage('E', inner);
  drive = OpenDevice("E:");
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, sizeof path,
                              &returned, nullptr))
      << GetLastError();
  // The drive reports the Windows path of the host file that was inserted.
  EXPECT_EQ(std::string(path), qnvwin32::WindowsPathFromHost(inner));
  EXPECT_TRUE(CloseHandle(drive));
}

} // namespace
