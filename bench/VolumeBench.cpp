// Files of a virtual drive's volume through the kernel host, against the device beneath them in
// the same run: a 100 MiB file on "E:\" read in 64 KiB ReadFile calls (over the connection's
// ring, and over the socket alone with the ring turned off) against 64 KiB ReadFile calls on
// "\\.\E:" over the same sectors, and FindFirstFileA/FindNextFileA over a folder of
// 5,000 entries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 100u << 20;
constexpr DWORD kChunk = 64u << 10;
constexpr int kFolderEntries = 5000;
constexpr char kMagic[] = "QNVBENCH"; // opens every 2048-byte block of the big file

// A root with the driver installed, a host running and an xorriso image in E: that holds
// BIG.BIN and MANY\ with 5,000 files.
struct Machine {
  qnvwin32::testing::TestRoot root;
  std::unique_ptr<kerneltest::KernelHost> host;
  HANDLE drive = INVALID_HANDLE_VALUE;
  std::uint64_t fileOffset = 0; // where BIG.BIN starts on the device
  bool ready = false;

  Machine() {
    std::string tree = root.Scratch() + "/tree";
    std::string iso = root.Scratch() + "/bench.iso";
    fs::create_directories(tree + "/MANY");
    {
      std::ofstream out(tree + "/BIG.BIN", std::ios::binary);
      std::vector<char> block(2048, 'x');
      for (std::uint32_t i = 0; i < kFileSize / block.size(); ++i) {
        std::memcpy(block.data(), kMagic, 8);
        std::memcpy(block.data() + 8, &i, sizeof i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    for (int i = 0; i < kFolderEntries; ++i) {
      std::ofstream(tree + "/MANY/F" + std::to_string(i) + ".DAT") << i;
    }
    std::string command = "xorriso -as mkisofs -quiet -J -V VOLUMEBENCH -o '" + iso + "' '" +
                          tree + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      return;
    }
    fs::remove_all(tree);
    // The file's first sector: its block 0 on a sector boundary of the image.
    {
      std::ifstream in(iso, std::ios::binary);
      std::vector<char> sector(2048);
      const std::uint32_t zero = 0;
      for (std::uint64_t at = 0; in.read(sector.data(), 2048); at += 2048) {
        if (std::memcmp(sector.data(), kMagic, 8) == 0 &&
            std::memcmp(sector.data() + 8, &zero, 4) == 0) {
          fileOffset = at;
          break;
        }
      }
    }
    kerneltest::InstallDriver(); // E: is the driver's second drive (Symbol "DEF")
    host = std::make_unique<kerneltest::KernelHost>(root.Path());
    drive = CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    MountRecord record = kerneltest::PlainRecord('E', qnvwin32::WindowsPathFromHost(iso));
    DWORD returned = 0;
    ready = fileOffset != 0 &&
            DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                            &returned, nullptr) != FALSE;
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// Sequential 64 KiB reads of BIG.BIN, its handle's requests over the connection's ring or, with
// the ring turned off when it is opened, over the socket alone.
void ReadFile64K(benchmark::State& state, bool ring) {
  Machine& m = TheMachine();
  if (!ring) {
    ::setenv("QNV_KERNEL_RING", "0", 1); // looked at when a file is opened
  }
  HANDLE file =
      CreateFileA("E:\\BIG.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ::unsetenv("QNV_KERNEL_RING");
  if (!m.ready || file == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no volume");
    return;
  }
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  for (auto _ : state) {
    if (at + kChunk > kFileSize) {
      at = 0;
      SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), kChunk, &got, nullptr) || got != kChunk) {
      state.SkipWithError("file read failed");
      break;
    }
    at += kChunk;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
  CloseHandle(file);
}

void FileRead64K(benchmark::State& state) {
  ReadFile64K(state, true);
}

void FileSocketRead64K(benchmark::State& state) {
  ReadFile64K(state, false);
}

void DeviceRead64K(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ready) {
    state.SkipWithError("no volume");
    return;
  }
  std::vector<char> buffer(kChunk);
  std::uint64_t at = 0;
  auto seek = [&] {
    LONG high = static_cast<LONG>((m.fileOffset + at) >> 32);
    SetFilePointer(m.drive, static_cast<LONG>(m.fileOffset + at), &high, FILE_BEGIN);
  };
  seek();
  for (auto _ : state) {
    if (at + kChunk > kFileSize) {
      at = 0;
      seek();
    }
    DWORD got = 0;
    if (!ReadFile(m.drive, buffer.data(), kChunk, &got, nullptr) || got != kChunk) {
      state.SkipWithError("device read failed");
      break;
    }
    at += kChunk;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunk);
}

void FindOverFiveThousandEntries(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ready) {
    state.SkipWithError("no volume");
    return;
  }
  for (auto _ : state) {
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA("E:\\MANY\\*", &found);
    // A folder below the root lists "." and ".." besides its files.
    auto isFile = [&found] {
      return std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0;
    };
    int count = find != INVALID_HANDLE_VALUE && isFile() ? 1 : 0;
    bool more = find != INVALID_HANDLE_VALUE;
    while (more && (more = FindNextFileA(find, &found) != FALSE)) {
      count += isFile() ? 1 : 0;
    }
    FindClose(find);
    if (count != kFolderEntries) {
      state.SkipWithError("wrong listing");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFolderEntries);
}

} // namespace

BENCHMARK(FileRead64K)->UseRealTime();
BENCHMARK(FileSocketRead64K)->UseRealTime();
BENCHMARK(DeviceRead64K)->UseRealTime();
BENCHMARK(FindOverFiveThousandEntries)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
