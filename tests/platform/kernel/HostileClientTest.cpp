// Programs that do not play by the channel's rules: records that contradict themselves, buffers
// no request needs, and clients that stop in the middle. The host refuses them and serves the
// others on.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "RequestMemory.h"
#include "WireRequest.h"
#include "records/DriveProtocol.h"
#include "qnvwin32/KernelLink.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "windows.h"

namespace {

using kerneltest::KernelHost;
using kerneltest::RawConnection;
using qnvwin32::kernellink::Answer;
using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;
using qnvwin32::testing::TestRoot;

constexpr std::uint32_t kErrorInvalidParameter = 87;
// The CD-ROM codes as a program spells them (the Win32 side has no CD-ROM header).
constexpr std::uint32_t kReadToc = 0x24000;
constexpr std::uint32_t kGetDriveGeometry = 0x2404C;

bool ControlDeviceOpens() {
  HANDLE h = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(h);
  return true;
}

Request Make(Op op, std::uint32_t inSize = 0, std::uint32_t outSize = 0) {
  Request r;
  r.op = op;
  r.inSize = inSize;
  r.outSize = outSize;
  return r;
}

int SealedWindow() {
  int fd = ::memfd_create("window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_EQ(::ftruncate(fd, qnvwin32::kernellink::kWindowSize), 0);
  EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  return fd;
}

TEST(HostileClient, AMalformedRecordIsRefusedOnceAndItsConnectionClosed) {
  TestRoot root;
  kerneltest::InstallDriver();
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  struct Case {
    const char* name;
    Request record;
    std::string payload;
    bool secondWindow; // the record comes with a second descriptor
  } const kCases[] = {
      {"an unknown operation", Make(static_cast<Op>(99)), "", false},
      {"an input past the largest buffer",
       Make(Op::DeviceControl, qnvwin32::kernellink::kMaxBuffer + 1, 0), "", false},
      {"a read with a payload", Make(Op::Read, 4, 2048), "abcd", false},
      {"a device name with a NUL", Make(Op::Open, 9), std::string("QNVDRIVE\0", 9), false},
      {"a second answer window", Make(Op::Close), "", true},
  };
  std::string line = "refused a request of the program with pid " + std::to_string(::getpid());
  std::size_t refused = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(root.Path());
    Answer answer;
    Request open = Make(Op::Open, 8);
    int first = SealedWindow();
    ASSERT_TRUE(connection.Exchange(open, "QNVDRIVE", first, &answer));
    ::close(first);
    ASSERT_EQ(answer.success, 1u);
    int second = c.secondWindow ? SealedWindow() : -1;
    ASSERT_TRUE(qnvwin32::kernellink::SendParts(connection.Fd(), &c.record, sizeof c.record,
                                                c.payload.data(), c.payload.size(), second));
    if (second >= 0) {
      ::close(second);
    }
    ASSERT_TRUE(connection.ReceivePayload(&answer, sizeof answer));
    EXPECT_EQ(answer.success, 0u);
    EXPECT_EQ(answer.error, kErrorInvalidParameter);
    EXPECT_EQ(answer.dataSize, 0u);
    EXPECT_TRUE(connection.ClosedByHost()) << host.Log();
    ++refused;
    // Once per connection, with the program's pid; the device it held is closed.
    EXPECT_TRUE(host.WaitForLog("a client ended with \\\\.\\QNVDRIVE open")) << host.Log();
    EXPECT_EQ(host.LogCount(line), refused) << host.Log();
    EXPECT_TRUE(ControlDeviceOpens()) << host.Log();
  }
}

// An ISO of one file of `bytes` zero bytes, made by xorriso; the image file's path.
std::string ZeroDisc(const TestRoot& root, std::uint64_t bytes) {
  std::string tree = root.Scratch() + "/tree";
  std::filesystem::create_directories(tree);
  std::filesystem::resize_file((std::ofstream(tree + "/ZERO.BIN"), tree + "/ZERO.BIN"), bytes);
  std::string iso = root.Scratch() + "/zero.iso";
  std::string command =
      "xorriso -as mkisofs -quiet -V ZERO -o '" + iso + "' '" + tree + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return iso;
}

void Insert(char letter, const std::string& iso) {
  HANDLE drive =
      CreateFileA((std::string("\\\\.\\") + letter + ":").c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record = kerneltest::PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  CloseHandle(drive);
}

// A connection with "\\.\D:" open and no answer window.
std::unique_ptr<RawConnection> OpenDrive(const TestRoot& root) {
  auto connection = std::make_unique<RawConnection>(root.Path());
  Answer answer;
  EXPECT_TRUE(connection->Exchange(Make(Op::Open, 2), "D:", -1, &answer));
  EXPECT_EQ(answer.success, 1u);
  return connection;
}

TEST(HostileClient, HugeBuffersOnManyConnectionsGetErrorsNotTheHostsMemory) {
  // The host's budget made small for the test: four reads fit it, a fifth does not, and the
  // largest buffer a caller can name is four times all of it.
  constexpr std::size_t kBudget = 16u << 20;
  constexpr std::uint32_t kRead = (kBudget - (1u << 20)) / 4;
  constexpr std::uint32_t kErrorNoSystemResources = 1450;
  constexpr int kConnections = 100;
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = ZeroDisc(root, kRead + (1u << 20));
  ::setenv("QNV_TEST_REQUEST_MEMORY", std::to_string(kBudget).c_str(), 1);
  KernelHost host(root.Path());
  ::unsetenv("QNV_TEST_REQUEST_MEMORY");
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', iso);
  long before = kerneltest::Figures(host.Pid()).residentKiB;

  // Every connection asks for a read of nearly 4 MiB and takes none of the answer's bytes: the
  // reads that got their buffer hold it while the host waits to send.
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < kConnections; ++i) {
    readers.push_back(OpenDrive(root));
    Request read = Make(Op::Read, 0, kRead);
    ASSERT_TRUE(
        qnvwin32::kernellink::SendParts(readers.back()->Fd(), &read, sizeof read, nullptr, 0));
  }
  int served = 0;
  int refused = 0;
  for (auto& reader : readers) {
    Answer answer;
    ASSERT_TRUE(reader->ReceivePayload(&answer, sizeof answer));
    if (answer.success != 0) {
      EXPECT_EQ(answer.dataSize, kRead);
      ++served;
    } else {
      EXPECT_EQ(answer.error, kErrorNoSystemResources);
      ++refused;
    }
  }
  // A held read is given up after the time a program has to take its answer, which a slow run
  // (a sanitizer's) can pass: then more than four are served, but never all.
  EXPECT_GE(served, 1);
  EXPECT_GE(refused, kConnections / 2);
  EXPECT_EQ(served + refused, kConnections);
  kerneltest::ProcessFigures held = kerneltest::Figures(host.Pid());
#if defined(__SANITIZE_THREAD__)
  constexpr long kShadow = 512 << 10; // its shadow memory is resident too
#else
  constexpr long kShadow = 0;
#endif
  EXPECT_LT(held.peakResidentKiB - before,
            static_cast<long>((kBudget + (32u << 20)) >> 10) + kShadow);

  // A control request whose caller names the largest buffer gets the answer its code gives,
  // which the rest of the budget still has room for.
  auto control = OpenDrive(root);
  for (std::uint32_t code : {kReadToc, kGetDriveGeometry, IOCTL_VCD_QUERY_IMAGE_PATH}) {
    SCOPED_TRACE(code);
    Request ask = Make(Op::DeviceControl, 0, qnvwin32::kernellink::kMaxBuffer);
    ask.code = code;
    Answer answer;
    ASSERT_TRUE(control->Exchange(ask, nullptr, -1, &answer));
    EXPECT_EQ(answer.success, 1u) << answer.error;
    std::vector<char> data(answer.dataSize);
    ASSERT_LE(answer.dataSize, 1u << 16);
    ASSERT_TRUE(control->ReceivePayload(data.data(), data.size()));
  }

  // The held buffers come back when their connections end.
  readers.clear();
  ASSERT_TRUE(host.WaitForLog("a client ended with \\\\.\\D: open", kConnections)) << host.Log();
  auto again = OpenDrive(root);
  Answer answer;
  ASSERT_TRUE(again->Exchange(Make(Op::Read, 0, kRead), nullptr, -1, &answer));
  ASSERT_EQ(answer.success, 1u) << answer.error;
  std::vector<char> data(answer.dataSize);
  ASSERT_TRUE(again->ReceivePayload(data.data(), data.size()));
  std::ifstream image(iso, std::ios::binary);
  std::vector<char> expected(kRead);
  image.read(expected.data(), kRead);
  EXPECT_TRUE(data == expected);
  EXPECT_EQ(host.Log().find("error"), std::string::npos) << host.Log();
}

// Three clients that stop: one sends half a record and waits, one asks for 1 MiB and takes none
// of it, one is killed in the middle of its 1 MiB reads. The host serves another program all the
// while and closes the stuck connections after the time it gives a program.
TEST(HostileClient, ClientsThatStopInTheMiddleHoldUpNoOneAndAreCutOff) {
  constexpr std::uint32_t kMiB = 1u << 20;
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = ZeroDisc(root, 4 * kMiB);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', iso);
  Insert('E', iso);

  auto half = OpenDrive(root);
  Request read = Make(Op::Read, 0, kMiB);
  ASSERT_TRUE(qnvwin32::kernellink::SendAll(half->Fd(), &read, sizeof read / 2));
  auto deaf = OpenDrive(root);
  ASSERT_TRUE(qnvwin32::kernellink::SendParts(deaf->Fd(), &read, sizeof read, nullptr, 0));
  pid_t killed = qnvwin32::testing::StartHelper(
      "LoadClient", {"reader", "60", root.Scratch() + "/killed", "D:" + iso + ":" + iso});
  ASSERT_GT(killed, 0);

  // Another program's reads are served while the three hold their connections.
  HANDLE drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<char> chunk(64u << 10);
  for (int i = 0; i < 32; ++i) {
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(drive, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
        << GetLastError();
    ASSERT_EQ(got, chunk.size());
    if (i == 4) {
      ::kill(killed, SIGKILL); // in the middle of its reads
    }
  }
  CloseHandle(drive);
  EXPECT_EQ(qnvwin32::testing::WaitHelper(killed), -1);
  EXPECT_EQ(host.LogCount("stopped in the middle"), 0u) << host.Log();

  // The stuck ones are closed once their time ran out, each logged with its pid.
  std::string pid = "the program with pid " + std::to_string(::getpid());
  EXPECT_TRUE(half->ClosedByHost(4 * qnvkernel::kClientSeconds * 1000)) << host.Log();
  EXPECT_TRUE(host.WaitForLog(pid + " stopped in the middle of a request")) << host.Log();
  EXPECT_TRUE(host.WaitForLog(pid + " took no part of its answer")) << host.Log();
  Answer answer;
  ASSERT_TRUE(deaf->ReceivePayload(&answer, sizeof answer));
  std::vector<char> rest(kMiB);
  EXPECT_FALSE(deaf->ReceivePayload(rest.data(), rest.size())); // cut off in the middle
  EXPECT_TRUE(host.WaitForLog("a client ended with \\\\.\\D: open", 2)) << host.Log();
}

} // namespace
