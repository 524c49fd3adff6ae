// Programs that do not play by the channel's rules: records that contradict themselves, buffers
// no request needs, and clients that stop in the middle. The host refuses them and serves the
// others on.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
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
namespace kl = qnvwin32::kernellink;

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

// An ISO of one file of `bytes` zero bytes (or bytes that differ from block to block), made by
// xorriso; the image file's path.
std::string ZeroDisc(const TestRoot& root, std::uint64_t bytes, bool patterned = false) {
  std::string tree = root.Scratch() + "/tree";
  std::filesystem::create_directories(tree);
  std::filesystem::resize_file((std::ofstream(tree + "/ZERO.BIN"), tree + "/ZERO.BIN"), bytes);
  if (patterned) {
    std::fstream file(tree + "/ZERO.BIN", std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint64_t at = 0; at < bytes; at += 512) {
      file.seekp(static_cast<std::streamoff>(at));
      file.write(reinterpret_cast<const char*>(&at), sizeof at);
    }
  }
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

// Rings count in the host's budget and take at most half of it: the handles past that are served
// on the socket, and every handle's reads come back whole.
TEST(HostileClient, RingsTakeAtMostHalfOfTheBudgetAndTheHandlesPastItReadOnTheSocket) {
  constexpr std::size_t kBudget = 4u << 20;
  constexpr int kHandles = 24; // their rings would take more than half of it
  constexpr DWORD kBlock = 64u << 10;
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = ZeroDisc(root, 2u << 20, true);
  ::setenv("QNV_TEST_REQUEST_MEMORY", std::to_string(kBudget).c_str(), 1);
  KernelHost host(root.Path());
  ::unsetenv("QNV_TEST_REQUEST_MEMORY");
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', iso);
  std::ifstream image(iso, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(image)),
                          std::istreambuf_iterator<char>());
  std::vector<HANDLE> handles;
  for (int i = 0; i < kHandles; ++i) {
    handles.push_back(CreateFileA("\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << i << ": " << GetLastError();
  }
  // Each handle's ring comes with its second request after the open and carries the third.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kHandles; ++i) {
      SCOPED_TRACE(i);
      std::uint64_t at = (static_cast<std::uint64_t>(i) * kBlock) % (bytes.size() - kBlock);
      std::vector<char> block(kBlock);
      DWORD got = 0;
      SetFilePointer(handles[i], static_cast<LONG>(at), nullptr, FILE_BEGIN);
      ASSERT_TRUE(ReadFile(handles[i], block.data(), kBlock, &got, nullptr)) << GetLastError();
      ASSERT_EQ(got, kBlock);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + static_cast<long>(at)));
    }
  }
  long rings = kerneltest::Figures(host.Pid()).rings;
  EXPECT_LE(static_cast<std::size_t>(rings) * kl::kRingSize, kBudget / 2);
  const char* setting = std::getenv("QNV_KERNEL_RING");
  if (setting == nullptr || std::strcmp(setting, "0") != 0) {
    EXPECT_GE(rings, 1);
  }
  for (HANDLE h : handles) {
    EXPECT_TRUE(CloseHandle(h));
  }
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

// A connection that offered its ring with the open of "\\.\D:" and writes the ring's words
// and records itself, as a program that does not play by the rules can.
class RingClient {
public:
  explicit RingClient(const TestRoot& root)
      : connection_(root.Path()), ring_(kl::MemoryFile::Create(kl::kRingSize, true)) {
    Request open = Make(Op::Open, 2);
    open.flags = kl::kOfferRing;
    Answer answer;
    taken_ = ring_.Valid() && connection_.Exchange(open, "D:", ring_.Descriptor(), &answer) &&
             answer.success == 1 && (answer.flags & kl::kRingTaken) != 0;
    ring_.CloseDescriptor();
  }
  [[nodiscard]] bool Taken() const { return taken_; }
  RawConnection& Socket() { return connection_; }
  void Store(std::size_t word, std::uint32_t value) { kl::StoreIndex(ring_.Data(), word, value); }
  void MoveHead(std::uint32_t head) {
    Store(offsetof(kl::RingIndices, requestHead), head);
    kl::WakeIndex(ring_.Data(), offsetof(kl::RingIndices, requestHead));
  }

  // Writes the record in the next slot and moves requestHead on by one, waking the host.
  void Post(const kl::RingRequest& record) {
    std::memcpy(ring_.Data() + kl::kRingRequests + (posted_ % kl::kRingSlots) * sizeof record,
                &record, sizeof record);
    MoveHead(++posted_);
  }
  // The answer to the next request, taken as a program takes it; false when none came in time.
  bool Take(Answer* answer) {
    char* base = ring_.Data();
    for (int looks = 0; looks < 100; ++looks) {
      if (kl::LoadIndex(base, offsetof(kl::RingIndices, answerHead)) != taken_answers_) {
        kl::RingAnswer posted;
        std::memcpy(&posted,
                    base + kl::kRingAnswers + (taken_answers_ % kl::kRingSlots) * sizeof posted,
                    sizeof posted);
        *answer = posted.answer;
        Store(offsetof(kl::RingIndices, answerTail), ++taken_answers_);
        return true;
      }
      Store(offsetof(kl::RingIndices, programWaiting), 1);
      kl::WaitIndex(base, offsetof(kl::RingIndices, answerHead), taken_answers_, 100'000);
    }
    return false;
  }
  [[nodiscard]] std::uint32_t Posted() const { return posted_; }
  // Answers the host posted, and those taken.
  [[nodiscard]] std::uint32_t AnswerHead() const {
    return kl::LoadIndex(ring_.Data(), offsetof(kl::RingIndices, answerHead));
  }
  [[nodiscard]] std::uint32_t AnswersTaken() const { return taken_answers_; }
  // Every slot holds the record, for a host that would take records it was not given.
  void FillSlots(const kl::RingRequest& record) {
    for (std::uint32_t i = 0; i < kl::kRingSlots; ++i) {
      std::memcpy(ring_.Data() + kl::kRingRequests + i * sizeof record, &record, sizeof record);
    }
  }

private:
  RawConnection connection_;
  kl::MemoryFile ring_;
  bool taken_ = false;
  std::uint32_t posted_ = 0;
  std::uint32_t taken_answers_ = 0;
};

kl::RingRequest InRing(Request request, std::uint32_t inOffset = 0, std::uint32_t outOffset = 0) {
  kl::RingRequest record;
  record.request = request;
  record.via = kl::RingVia::Ring;
  record.inOffset = inOffset;
  record.outOffset = outOffset;
  return record;
}

// Programs that write what they like in their rings: records of garbage, lengths past the data
// area, offsets that wrap, indices that run backwards. Each is refused on the socket and its
// connection closed with its ring; another program's reads over its own ring stay byte-exact.
TEST(HostileClient, RingsWithHostileRecordsAndIndicesAreRefusedAndTheirConnectionsClosed) {
  constexpr std::uint32_t kData = kl::kRingData;
  constexpr std::uint32_t kBlock = 64u << 10;
  TestRoot root;
  kerneltest::InstallDriver();
  std::string iso = ZeroDisc(root, 4u << 20, true);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', iso);
  Insert('E', iso);
  std::ifstream image(iso, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(image)),
                          std::istreambuf_iterator<char>());
  HANDLE other = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  std::uint64_t otherAt = 0;
  auto otherReadsWhole = [&] {
    for (int i = 0; i < 4; ++i, otherAt = (otherAt + kBlock) % bytes.size()) {
      std::vector<char> block(kBlock);
      DWORD got = 0;
      SetFilePointer(other, static_cast<LONG>(otherAt), nullptr, FILE_BEGIN);
      if (!ReadFile(other, block.data(), kBlock, &got, nullptr) || got != kBlock ||
          !std::equal(block.begin(), block.end(), bytes.begin() + static_cast<long>(otherAt))) {
        return false;
      }
    }
    return true;
  };
  Request read = Make(Op::Read, 0, kBlock);
  Request control = Make(Op::DeviceControl, 16, 8);
  control.code = IOCTL_VCD_GET_DRIVE_COUNT;
  struct Case {
    const char* name;
    std::function<void(RingClient&)> attack;
  } const kCases[] = {
      {"a record of garbage",
       [](RingClient& c) {
         char bytes[sizeof(kl::RingRequest)];
         std::memset(bytes, 0xA5, sizeof bytes);
         kl::RingRequest garbage;
         std::memcpy(&garbage, bytes, sizeof garbage);
         c.Post(garbage);
       }},
      {"a read longer than the data area",
       [&](RingClient& c) { c.Post(InRing(Make(Op::Read, 0, kData + 1))); }},
      {"a payload that ends past the data area",
       [&](RingClient& c) { c.Post(InRing(control, kData - 8)); }},
      {"a payload offset that wraps", [&](RingClient& c) { c.Post(InRing(control, 0xFFFFFFF8u)); }},
      {"an answer offset that wraps", [&](RingClient& c) { c.Post(InRing(read, 0, 0xFFFF0000u)); }},
      {"a request index that runs backwards",
       [&](RingClient& c) {
         c.Post(InRing(read));
         Answer answer;
         ASSERT_TRUE(c.Take(&answer));
         ASSERT_EQ(answer.success, 1u);
         c.FillSlots(InRing(read));
         c.MoveHead(c.Posted() - 1);
       }},
      {"a request index far past the ring",
       [&](RingClient& c) {
         c.FillSlots(InRing(read));
         c.MoveHead(kl::kRingSlots + 1);
       }},
      {"an answer index ahead of the answers",
       [&](RingClient& c) {
         c.Store(offsetof(kl::RingIndices, answerTail), 3);
         c.Post(InRing(read));
       }},
  };
  std::string line = "refused a request of the program with pid " + std::to_string(::getpid());
  std::size_t refused = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    long rings = 0;
    {
      RingClient client(root);
      ASSERT_TRUE(client.Taken());
      // The host maps it (connections that ended a moment ago may still hold theirs).
      rings = kerneltest::Figures(host.Pid()).rings;
      EXPECT_GE(rings, 1);
      c.attack(client);
      pollfd refusal{client.Socket().Fd(), POLLIN, 0};
      ASSERT_EQ(::poll(&refusal, 1, 10000), 1) << host.Log(); // bounded: a host may serve it
      Answer answer;
      ASSERT_TRUE(client.Socket().ReceivePayload(&answer, sizeof answer)) << host.Log();
      EXPECT_EQ(answer.success, 0u);
      EXPECT_EQ(answer.error, kErrorInvalidParameter);
      EXPECT_TRUE(client.Socket().ClosedByHost()) << host.Log();
      EXPECT_EQ(client.AnswerHead(), client.AnswersTaken()); // nothing served of what it wrote
    }
    ++refused;
    EXPECT_TRUE(host.WaitForLog("a client ended with \\\\.\\D: open", refused)) << host.Log();
    EXPECT_EQ(host.LogCount(line), refused) << host.Log();
    EXPECT_LT(kerneltest::Figures(host.Pid()).rings, rings); // freed with its connection
    EXPECT_TRUE(otherReadsWhole());
  }
  CloseHandle(other);
}

} // namespace
