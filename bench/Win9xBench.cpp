// The two personalities of the kernel host side by side, in one run: an NT root and a Windows 9x
// root with the same 200 MiB ISO in E:. Sequential 64 KiB ReadFile of one 100 MiB file of the
// disc through each (the 9x road: cdfs over I/O requests on the DCB, under the VMM lock, through
// the port driver's queue and the engine), both against the bare pread server on the same
// channel; and 64 KiB reads of the 9x DCB through the tests' door against ReadFile on NT's
// "\\.\E:". The process switches its root between the two hosts' opens; the handles stay with
// their host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "bench/BareServer.h"
#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Root.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/IosDoor.h"

namespace {

using qnvwin32::Platform;
using qnvwin32::testing::TestRoot;

constexpr DWORD kChunk = 64u << 10;
constexpr std::uint64_t kFileSize = 100u << 20;
constexpr std::uint64_t kFillerSize = 100u << 20; // the rest of the 200 MiB
constexpr char kFile[] = "E:\\BIG.BIN";

void WriteData(const std::string& path, std::uint64_t size, char seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1u << 20);
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    for (std::size_t j = 0; j < block.size(); j += 512) {
      block[j] = static_cast<char>(seed + (at >> 20) + j);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// Through a drive of the NT driver, and the VxD on Windows 9x, which opens no drive by name.
bool Insert(const char* device, const std::string& image) {
  HANDLE control =
      CreateFileA(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  MountRecord record{};
  record.driveLetter = 'E';
  record.plainImage = 1;
  record.sectorSize = 2048;
  DWORD returned = 0;
  bool ok = control != INVALID_HANDLE_VALUE &&
            protocol::StorePathField(record.imagePath, qnvwin32::WindowsPathFromHost(image)) &&
            DeviceIoControl(control, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                            &returned, nullptr);
  CloseHandle(control);
  return ok;
}

HANDLE Open(const char* name, const char* root, std::string* failure) {
  HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *failure +=
        std::string(root) + " " + name + " did not open (" + std::to_string(GetLastError()) + ") ";
  }
  return h;
}

// Both roots with their hosts, the ISO in E: of each, and the handles of the runs.
struct Machines {
  TestRoot nt;
  std::string image = nt.Scratch() + "/bench.iso";
  std::unique_ptr<kerneltest::KernelHost> ntHost;
  HANDLE ntFile = INVALID_HANDLE_VALUE;
  HANDLE ntDrive = INVALID_HANDLE_VALUE;
  std::unique_ptr<TestRoot> win9x;
  std::unique_ptr<kerneltest::KernelHost> win9xHost;
  HANDLE win9xFile = INVALID_HANDLE_VALUE;
  std::unique_ptr<iosdoor::Door> door;
  int imageFd = -1;
  std::string failure;

  Machines() {
    std::string tree = nt.Scratch() + "/tree";
    std::filesystem::create_directories(tree);
    WriteData(tree + "/BIG.BIN", kFileSize, 'b');
    WriteData(tree + "/FILLER.BIN", kFillerSize, 'f');
    if (std::system(("xorriso -as mkisofs -quiet -V BENCH -o '" + image + "' '" + tree +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0) {
      failure = "xorriso failed";
      return;
    }
    std::filesystem::remove_all(tree);
    imageFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);

    kerneltest::InstallDriver();
    ntHost = std::make_unique<kerneltest::KernelHost>(nt.Path());
    if (!ntHost->Ready() || !Insert("\\\\.\\E:", image)) {
      failure = "no NT host with the image: " + ntHost->Log();
      return;
    }
    ntFile = Open(kFile, "NT", &failure);
    ntDrive = Open("\\\\.\\E:", "NT", &failure);

    win9x = std::make_unique<TestRoot>(Platform::Win9x); // the process's root from here on
    kerneltest::InstallPortDriver();
    win9xHost = std::make_unique<kerneltest::KernelHost>(win9x->Path());
    if (!win9xHost->Ready() || !Insert("\\\\.\\QNVDRIVE", image)) {
      failure = "no 9x host with the image: " + win9xHost->Log();
      return;
    }
    win9xFile = Open(kFile, "9x", &failure);
    door = std::make_unique<iosdoor::Door>(win9x->Path());
    // For a profiler: the two hosts.
    std::fprintf(stderr, "NT host pid %d, 9x host pid %d\n", ntHost->Pid(), win9xHost->Pid());
  }
};

Machines& TheMachines() {
  static Machines machines;
  return machines;
}

bool Ready(benchmark::State& state) {
  Machines& m = TheMachines();
  if (!m.failure.empty()) {
    state.SkipWithError(m.failure.c_str());
    return false;
  }
  return true;
}

// Sequential 64 KiB ReadFile from the start of the file or drive, again from the start at its end.
void ReadRun(benchmark::State& state, HANDLE h, std::uint64_t size) {
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  for (auto _ : state) {
    if (at + kChunk > size) {
      at = 0;
      SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    }
    DWORD got = 0;
    if (!ReadFile(h, buffer.data(), kChunk, &got, nullptr) || got != kChunk) {
      state.SkipWithError("read failed");
      return;
    }
    at += got;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void NtFileRead64K(benchmark::State& state) {
  if (Ready(state)) {
    ReadRun(state, TheMachines().ntFile, kFileSize);
  }
}

void Win9xFileRead64K(benchmark::State& state) {
  if (Ready(state)) {
    ReadRun(state, TheMachines().win9xFile, kFileSize);
  }
}

void NtDriveRead64K(benchmark::State& state) {
  if (Ready(state)) {
    ReadRun(state, TheMachines().ntDrive, kFileSize + kFillerSize);
  }
}

// The same run of sectors as cooked I/O requests on the 9x DCB, 32 sectors each.
void Win9xDoorRead64K(benchmark::State& state) {
  if (!Ready(state)) {
    return;
  }
  Machines& m = TheMachines();
  std::vector<char> buffer(kChunk);
  constexpr std::uint32_t kSectors = kChunk / 2048;
  constexpr auto kLast = static_cast<std::uint32_t>((kFileSize + kFillerSize) / 2048);
  std::uint32_t sector = 16;
  iosdoor::Reply reply;
  for (auto _ : state) {
    if (sector + kSectors > kLast) {
      sector = 16;
    }
    if (!m.door->Submit(iosdoor::Read('E', sector, kSectors), buffer.data(), kChunk, &reply) ||
        reply.error != 0 || reply.answer.status != 0 || reply.answer.bytesMoved != kChunk) {
      state.SkipWithError("door read failed");
      return;
    }
    sector += kSectors;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void BareServerRead64K(benchmark::State& state) {
  if (!Ready(state)) {
    return;
  }
  bench::BareServer server(TheMachines().imageFd);
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  for (auto _ : state) {
    if (at + kChunk > kFileSize) {
      at = 0;
    }
    at += server.Exchange(kChunk, at, buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

BENCHMARK(NtFileRead64K)->UseRealTime();
BENCHMARK(Win9xFileRead64K)->UseRealTime();
BENCHMARK(BareServerRead64K)->UseRealTime();
BENCHMARK(NtDriveRead64K)->UseRealTime();
BENCHMARK(Win9xDoorRead64K)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
