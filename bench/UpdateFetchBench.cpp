// The update's downloads against curl, the same transfers in one process: four random files of
// 64 MiB from the loopback file server, fetched by the curl program (the peer), by
// URLDownloadToFileA, and by DownloadPackages end to end (the size and CRC checks included);
// and FileCrc32 against zlib's crc32 over the same bytes in memory.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <zlib.h>

#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/support/LocalHttpServer.h"
#include "update/PackageFetch.h"
#include "update/untCommon.h"
#include "urlmon.h"

namespace {

namespace fs = std::filesystem;
// Each of the download benchmarks moves all four files per iteration, so one iteration is 4 ×
// 67,108,864 bytes, or 256 MiB.
constexpr int kFiles = 4;
constexpr std::size_t kFileBytes = std::size_t{64} << 20;

// Built once, on the first call to TheSite. It writes four random files and an index into site and
// serves that folder over loopback. Downloads land in out, and Clean empties out again between
// iterations.
struct Site {
  // root is declared first, so it is built before site and out, whose paths come from its DriveC.
  qnvwin32::testing::TestRoot root;
  fs::path site = fs::path(root.DriveC("site"));
  fs::path out = fs::path(root.DriveC("suite/Update/Update"));
  std::string firstFile;
  std::string index;
  std::unique_ptr<qnvtest::LocalHttpServer> server;

  Site() {
    fs::create_directories(site);
    fs::create_directories(out);
    // A fixed seed gives the same four files, and so the same CRCs in the index, on every run.
    std::mt19937_64 random(7);
    // The index has a section P with an empty *checkfile entry, then one line per file of the form
    // name;CRC;size=, such as f0.bin;<8 hex digits>;67108864=.
    index = "[P]\r\n*checkfile=\r\n";
    for (int i = 0; i < kFiles; ++i) {
      std::string bytes(kFileBytes, '\0');
      // kFileBytes is a multiple of 8, so every 8-byte copy stays inside the string.
      for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t v = random();
        std::memcpy(&bytes[at], &v, 8);
      }
      std::string name = "f" + std::to_string(i) + ".bin";
      std::ofstream(site / name, std::ios::binary) << bytes;
      // There are eight uppercase hex digits from %08lX, plus the terminator.
      char crc[9];
      std::snprintf(
          crc, sizeof crc, "%08lX",
          crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
      index += name + ";" + crc + ";" + std::to_string(bytes.size()) + "=\r\n";
      // Only f0.bin's bytes stay in memory, so BareCrc32InMemory hashes the same bytes that
      // FileCrc32 reads from disk.
      if (i == 0) {
        firstFile = std::move(bytes);
      }
    }
    std::ofstream(site / "index.ini", std::ios::binary) << index;
    // The server starts only after every file and the index are on disk.
    server = std::make_unique<qnvtest::LocalHttpServer>(site.string());
  }
  // Removes only the downloaded copies in out; the served files in site stay.
  void Clean() const {
    for (int i = 0; i < kFiles; ++i) {
      fs::remove(out / ("f" + std::to_string(i) + ".bin"));
    }
  }
};

// Benchmarks call this before their timed loop, so building the site is never timed.
Site& TheSite() {
  static Site site;
  return site;
}

void CurlProgram(benchmark::State& state) {
  Site& s = TheSite();
  // One curl process fetches all four files, with one -o per URL; the single quotes keep the paths
  // whole for the shell.
  std::string command = "curl -s";
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + ".bin";
    command += " -o '" + (s.out / name).string() + "' " + s.server->Url(name);
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    // Deleting the copies is left out of the timing, and each iteration then writes fresh files.
    state.PauseTiming();
    s.Clean();
    state.ResumeTiming();
  }
  // iterations × 4 × 67,108,864 bytes; the cast keeps the product in 64 bits.
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileBytes));
}

void UrlDownloadToFile(benchmark::State& state) {
  Site& s = TheSite();
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "f" + std::to_string(i) + ".bin";
      if (URLDownloadToFileA(nullptr, s.server->Url(name).c_str(), (s.out / name).c_str(), 0,
                             nullptr) != S_OK) {
        state.SkipWithError("download failed");
        return;
      }
    }
    state.PauseTiming();
    s.Clean();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileBytes));
}

// Every callback does nothing, and Owner gives no window, so the timing holds only the fetch and
// its size and CRC checks.
class QuietView : public update::UpdateView {
public:
  HWND Owner() override { return nullptr; }
  void ShowStatus(const std::string&) override {}
  void ShowProgressText(const std::string&) override {}
  void SetProgress(std::uint64_t, std::uint64_t) override {}
  void MarkPackageFetched(std::size_t) override {}
  void ShowPackages(const std::vector<std::string>&) override {}
  void ShowResult(const std::string&, bool) override {}
  void SetBackupLine(const std::string&) override {}
  void MakeExitDefault(const std::string&) override {}
  void ShowPackageLog(const std::string&) override {}
  void CloseSuitePrograms(bool) override {}
  void CloseWizard() override {}
  void ProcessMessages() override {}
};

void DownloadPackages(benchmark::State& state) {
  Site& s = TheSite();
  QuietView view;
  update::UpdateTexts texts;
  update::PackageFetch fetch("C:\\suite\\Update\\", view, texts);
  std::string url = s.server->Url("index.ini");
  // The index is fetched once, outside the loop; any failure skips the benchmark before it times
  // anything.
  if (!fetch.DownloadIndex(url)) {
    state.SkipWithError("no index");
    return;
  }
  for (auto _ : state) {
    // Each iteration repeats the size total and then the download for P, the one section the index
    // defines.
    fetch.ComputeTotalSize({"P"});
    fetch.DownloadPackages(url, {"P"});
    if (!fetch.AllFetched()) {
      state.SkipWithError("not fetched");
      return;
    }
    state.PauseTiming();
    s.Clean();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileBytes));
}

void FileCrc32(benchmark::State& state) {
  Site& s = TheSite();
  std::string path = (s.site / "f0.bin").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(update::FileCrc32(path));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

void BareCrc32InMemory(benchmark::State& state) {
  Site& s = TheSite();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(s.firstFile.data()),
                                   static_cast<uInt>(s.firstFile.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// Five fixed iterations of 256 MiB each. Real time is used because the work of the curl process
// and the server does not show in this process's CPU time.
BENCHMARK(CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(UrlDownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DownloadPackages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(FileCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareCrc32InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
