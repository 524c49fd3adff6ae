// Requests to the kernel host's devices from a program, against their bare counterparts in the
// same run: sequential 64 KiB ReadFile on "\\.\E:" of a mounted 200 MiB image (over the
// connection's ring, and over the socket alone with the ring turned off) against a read-only loop
// device of the same image (made when the bench runs as root), against a server
// process that answers the same messages with a pread over the same channel (and against a local
// pread, and the channel alone: the server answering with bytes it writes without reading,
// which with the pread splits a request into transport, sector reads and what the host adds,
// its image open and close), and a small DeviceIoControl round trip against a bare 8-byte round
// trip (over the ring and over the socket alone), with the control library's pattern (open, one
// code, close) beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "bench/BareServer.h"
#include "records/DriveProtocol.h"
#include "qnvwin32/KernelLink.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace {

using qnvwin32::kernellink::Answer;
using qnvwin32::kernellink::Request;

constexpr std::size_t kImageSize = 200u << 20;
constexpr DWORD kChunk = 64u << 10;

// A root with the driver installed, a host running and a 200 MiB image inserted in E:.
struct Machine {
  qnvwin32::testing::TestRoot root;
  std::string image = root.Scratch() + "/bench.iso";
  std::unique_ptr<kerneltest::KernelHost> host;
  HANDLE drive = INVALID_HANDLE_VALUE;
  HANDLE control = INVALID_HANDLE_VALUE;
  // The same devices opened with the ring turned off: their requests go on the socket.
  HANDLE socketDrive = INVALID_HANDLE_VALUE;
  HANDLE socketControl = INVALID_HANDLE_VALUE;
  int imageFd = -1;
  std::string loopDevice; // the image as a read-only loop device, when one could be made
  int loopFd = -1;
  Machine() {
    {
      std::ofstream out(image, std::ios::binary);
      std::vector<char> block(1u << 20);
      for (std::size_t i = 0; i < kImageSize / block.size(); ++i) {
        for (std::size_t j = 0; j < block.size(); j += 4096) {
          block[j] = static_cast<char>(i + j);
        }
        if (i == 0) {
          // A primary volume descriptor at sector 16 with the image's size, as the engine reads
          // the size of a plain image.
          char* pvd = block.data() + 16 * 2048;
          std::fill(pvd, pvd + 2048, '\0');
          pvd[0] = 1;
          std::memcpy(pvd + 1, "CD001", 5);
          pvd[6] = 1;
          auto sectors = static_cast<std::uint32_t>(kImageSize / 2048);
          for (int b = 0; b < 4; ++b) {
            pvd[80 + b] = static_cast<char>(sectors >> (8 * b));
            pvd[87 - b] = static_cast<char>(sectors >> (8 * b));
          }
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    imageFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    kerneltest::InstallDriver();
    host = std::make_unique<kerneltest::KernelHost>(root.Path());
    drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    control = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ::setenv("QNV_KERNEL_RING", "0", 1); // looked at when a device is opened
    socketDrive =
        CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    socketControl = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ::unsetenv("QNV_KERNEL_RING");
    if (::geteuid() == 0) {
      std::string command = "losetup -r -f --show '" + image + "' 2>/dev/null";
      if (FILE* out = ::popen(command.c_str(), "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, out) != nullptr) {
          loopDevice = std::string(name, std::strcspn(name, "\n"));
        }
        ::pclose(out);
      }
      loopFd = loopDevice.empty() ? -1 : ::open(loopDevice.c_str(), O_RDONLY | O_CLOEXEC);
      // Read once whole, so that its page cache is as warm as the image file's.
      std::vector<char> warm(1u << 20);
      for (off_t at = 0; loopFd >= 0 && ::pread(loopFd, warm.data(), warm.size(), at) > 0;
           at += static_cast<off_t>(warm.size())) {
      }
      if (!loopDevice.empty()) {
        // Detached while open, the device goes away with the last descriptor: with the bench's
        // end, however it ends.
        (void)std::system(("losetup -d '" + loopDevice + "'").c_str());
      }
    }
    MountRecord record{};
    record.driveLetter = 'E';
    record.plainImage = 1;
    record.sectorSize = 2048;
    (void)protocol::StorePathField(record.imagePath, qnvwin32::WindowsPathFromHost(image));
    DWORD returned = 0;
    if (!DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                         &returned, nullptr)) {
      CloseHandle(drive);
      drive = INVALID_HANDLE_VALUE;
    }
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Sequential 64 KiB reads of the image through a handle of "\\.\E:".
void ReadDrive64K(benchmark::State& state, HANDLE drive) {
  if (drive == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no mounted drive");
    return;
  }
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  SetFilePointer(drive, 0, nullptr, FILE_BEGIN); // each run of the function starts over
  for (auto _ : state) {
    if (at + kChunk > kImageSize) {
      at = 0;
      SetFilePointer(drive, 0, nullptr, FILE_BEGIN);
    }
    DWORD got = 0;
    if (!ReadFile(drive, buffer.data(), kChunk, &got, nullptr) || got != kChunk) {
      state.SkipWithError("read failed");
      return;
    }
    at += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void KernelRead64K(benchmark::State& state) {
  ReadDrive64K(state, TheMachine().drive);
}

void KernelSocketRead64K(benchmark::State& state) {
  ReadDrive64K(state, TheMachine().socketDrive);
}

void LoopDeviceRead64K(benchmark::State& state) {
  Machine& m = TheMachine();
  if (m.loopFd < 0) {
    state.SkipWithError("no loop device: losetup -r needs root");
    return;
  }
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  for (auto _ : state) {
    if (at + kChunk > kImageSize) {
      at = 0;
    }
    ssize_t n = ::pread(m.loopFd, buffer.data(), kChunk, static_cast<off_t>(at));
    if (n != static_cast<ssize_t>(kChunk)) {
      state.SkipWithError("loop device read failed");
      return;
    }
    at += kChunk;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void BareServerRead64K(benchmark::State& state, bool readImage) {
  Machine& m = TheMachine();
  bench::BareServer server(m.imageFd, readImage);
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  for (auto _ : state) {
    if (at + kChunk > kImageSize) {
      at = 0;
    }
    at += server.Exchange(kChunk, at, buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void LocalPread64K(benchmark::State& state) {
  Machine& m = TheMachine();
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  for (auto _ : state) {
    if (at + kChunk > kImageSize) {
      at = 0;
    }
    at += static_cast<std::uint64_t>(
        ::pread(m.imageFd, buffer.data(), kChunk, static_cast<off_t>(at)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

// Median and 99th percentile of each call, in microseconds, beside the mean.
template <typename Call> void Timed(benchmark::State& state, Call call) {
  std::vector<double> us;
  us.reserve(1u << 20);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!call()) {
      state.SkipWithError("request failed");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                           start)
                     .count());
  }
  if (us.empty()) {
    return;
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void SmallIoctl(benchmark::State& state, HANDLE control) {
  Timed(state, [&] {
    DWORD count = 0;
    DWORD returned = 0;
    return DeviceIoControl(control, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                           &returned, nullptr) != FALSE;
  });
}

void KernelSmallIoctl(benchmark::State& state) {
  SmallIoctl(state, TheMachine().control);
}

void KernelSocketSmallIoctl(benchmark::State& state) {
  SmallIoctl(state, TheMachine().socketControl);
}

void BareRoundTrip8(benchmark::State& state) {
  Machine& m = TheMachine();
  bench::BareServer server(m.imageFd);
  char out[8];
  Timed(state, [&] { return server.Exchange(8, 0, out) == 8; });
}

void ControlLibraryPattern(benchmark::State& state) {
  TheMachine();
  Timed(state, [&] {
    HANDLE h = CreateFileA("\\\\.\\QNVDRIVE", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return false;
    }
    DWORD count = 0;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count,
                              &returned, nullptr);
    CloseHandle(h);
    return ok != FALSE;
  });
}

BENCHMARK(KernelRead64K)->UseRealTime();
BENCHMARK(KernelSocketRead64K)->UseRealTime();
BENCHMARK(LoopDeviceRead64K)->UseRealTime();
BENCHMARK_CAPTURE(BareServerRead64K, pread, true)->UseRealTime();
BENCHMARK_CAPTURE(BareServerRead64K, channel_alone, false)->UseRealTime();
BENCHMARK(LocalPread64K)->UseRealTime();
BENCHMARK(KernelSmallIoctl)->UseRealTime();
BENCHMARK(KernelSocketSmallIoctl)->UseRealTime();
BENCHMARK(BareRoundTrip8)->UseRealTime();
BENCHMARK(ControlLibraryPattern)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
