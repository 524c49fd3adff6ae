// The letter lookup under every path: FindFirstFileA and GetFileAttributesA of one file on a
// host-folder drive (C:) and on a virtual drive (E: of the driver, a disc inserted), against a
// bare stat of the host file in the same run. The letters come from the kernel host's table; a
// call must cost no more than it did when they came from the machine configuration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <windows.h>

#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"

namespace {

namespace fs = std::filesystem;

struct Machine {
  qnvwin32::testing::TestRoot root;
  std::unique_ptr<kerneltest::KernelHost> host;
  std::string hostFile = root.DriveC("Bench/FILE.DAT");
  bool ready = false;

  Machine() {
    fs::create_directories(root.DriveC("Bench"));
    std::ofstream(hostFile) << "on the host folder";
    std::string tree = root.Scratch() + "/tree";
    std::string iso = root.Scratch() + "/bench.iso";
    fs::create_directories(tree + "/DIR");
    std::ofstream(tree + "/DIR/FILE.DAT") << "on the disc";
    std::string command =
        "xorriso -as mkisofs -quiet -J -V LETTERS -o '" + iso + "' '" + tree + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      return;
    }
    kerneltest::InstallDriver(); // E: is the driver's second drive (Symbol "DEF")
    host = std::make_unique<kerneltest::KernelHost>(root.Path());
    HANDLE drive =
        CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    MountRecord record = kerneltest::PlainRecord('E', qnvwin32::WindowsPathFromHost(iso));
    DWORD returned = 0;
    ready = host->Ready() && drive != INVALID_HANDLE_VALUE &&
            DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                            &returned, nullptr) &&
            GetFileAttributesA("E:\\DIR\\FILE.DAT") != INVALID_FILE_ATTRIBUTES;
    CloseHandle(drive);
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void Find(benchmark::State& state, const char* path) {
  if (!TheMachine().ready) {
    state.SkipWithError("no machine");
    return;
  }
  for (auto _ : state) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) {
      state.SkipWithError("find failed");
      return;
    }
    FindClose(find);
  }
}

void Attributes(benchmark::State& state, const char* path) {
  if (!TheMachine().ready) {
    state.SkipWithError("no machine");
    return;
  }
  for (auto _ : state) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      state.SkipWithError("attributes failed");
      return;
    }
    benchmark::DoNotOptimize(attributes);
  }
}

void BareStat(benchmark::State& state) {
  const std::string& file = TheMachine().hostFile;
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(::stat(file.c_str(), &st));
  }
}

void HostFolderFind(benchmark::State& state) {
  Find(state, "C:\\Bench\\FILE.DAT");
}
void HostFolderAttributes(benchmark::State& state) {
  Attributes(state, "C:\\Bench\\FILE.DAT");
}
void VirtualDriveFind(benchmark::State& state) {
  Find(state, "E:\\DIR\\FILE.DAT");
}
void VirtualDriveAttributes(benchmark::State& state) {
  Attributes(state, "E:\\DIR\\FILE.DAT");
}

} // namespace

BENCHMARK(BareStat);
BENCHMARK(HostFolderFind);
BENCHMARK(HostFolderAttributes);
BENCHMARK(VirtualDriveFind);
BENCHMARK(VirtualDriveAttributes);
BENCHMARK_MAIN();
