// The Win32 stand-in's file lookup against the bare system calls on the same 10,000 files:
// CreateFileA + CloseHandle by the exact name and by a name in the wrong case (the case-folded
// lookup under every path of the programs), and a FindFirstFileA walk against readdir.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include "testing/TestRoot.h"

namespace {

// Files are named file00000.dat through file09999.dat.
constexpr int kFiles = 10000;

struct Folder {
  qnvwin32::testing::TestRoot root;
  // This member depends on root, which is declared first and so initialised first.
  std::string host = root.DriveC("Bench");
  Folder() {
    ::mkdir(host.c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      // For i = 42 this gives /file00042.dat; each file is created empty and closed at once.
      std::snprintf(name, sizeof name, "/file%05d.dat", i);
      ::close(::open((host + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
  }
};

// Made once for the run and removed at its end.
Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// format takes one int; a single failed open ends the whole benchmark with an error.
void OpenAll(benchmark::State& state, const char* format) {
  TheFolder();
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      char path[64];
      // For i = 42, the wrong-case format gives C:\BENCH\FILE00042.DAT, which only a case-folded
      // lookup matches to file00042.dat.
      std::snprintf(path, sizeof path, format, i);
      HANDLE h =
          CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        state.SkipWithError("open failed");
        return;
      }
      CloseHandle(h);
    }
  }
  // Items are counted per file opened, not per iteration.
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void CreateFileExactName(benchmark::State& state) {
  OpenAll(state, "C:\\Bench\\file%05d.dat");
}
void CreateFileWrongCase(benchmark::State& state) {
  OpenAll(state, "C:\\BENCH\\FILE%05d.DAT");
}

void BareOpen(benchmark::State& state) {
  const std::string& host = TheFolder().host;
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/file%05d.dat", i);
      // The host path is used directly with no name translation, and the descriptor is not
      // checked.
      int fd = ::open((host + name).c_str(), O_RDONLY | O_CLOEXEC);
      benchmark::DoNotOptimize(fd);
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void FindFirstFileWalk(benchmark::State& state) {
  TheFolder();
  for (auto _ : state) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("C:\\Bench\\*", &data);
    int count = 0;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        ++count;
      } while (FindNextFileA(find, &data));
      FindClose(find);
    }
    // The count is only kept alive; the items figure is reckoned from kFiles.
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BareReaddir(benchmark::State& state) {
  const std::string& host = TheFolder().host;
  for (auto _ : state) {
    DIR* dir = ::opendir(host.c_str());
    int count = 0;
    // readdir also returns "." and "..", so count exceeds kFiles.
    while (::readdir(dir) != nullptr) {
      ++count;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

BENCHMARK(BareOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFileExactName)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFileWrongCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BareReaddir)->Unit(benchmark::kMillisecond);
BENCHMARK(FindFirstFileWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
