// Programs that do not play by the channel's rules: records that contradict themselves, buffers
// no request needs, and clients that stop in the middle. The host refuses them and serves the
// others on.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "control/DriveProtocol.h"
#include "qnvwin32/KernelLink.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "windows.h"

namespace {

using kerneltest::KernelHost;
using kerneltest::RawConnection;
using qnvwin32::kernellink::Answer;
using qnvwin32::kernellink::Op;
using qnvwin32::kernellink::Request;
using qnvwin32::testing::TestRoot;

constexpr std::uint32_t kErrorInvalidParameter = 87;

bool ControlDeviceOpens() {
  HANDLE h = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(h);
  return true;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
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
    EXPECT_EQ(Count(host.Log(), line), refused) << host.Log();
    EXPECT_TRUE(ControlDeviceOpens()) << host.Log();
  }
}

} // namespace
