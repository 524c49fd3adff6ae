// The editor's engine against the tools that do the same work, in one run: making an image of a
// seeded tree of about 400 MB (2,000 incompressible files of 1 KB to 4 MB in 80 folders), loading
// an image of 20,000 files, extracting the large image, and the buffered output file against
// bare write loops. QNV_BENCH_KEEP=1 keeps the trees, the images and the extractions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "isoeditor/BufferedFile.h"
#include "isoeditor/DataTree.h"
#include "isoeditor/IsoImage.h"
#include "tests/support/RunTool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every path of the bench hangs off this folder under TMPDIR (or /tmp when it is unset); the
// stream runs use a sibling folder with "-stream" appended, so removing this one leaves theirs
// alone.
std::string Base() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/qnv-bench-isoeditor";
}

// The progress callback handed to Make, Load and Expand: it ignores its arguments and answers 1 to
// every report.
int GoOn(int, const char*, void*) {
  return 1;
}

// The fixed seed 400 gives the same tree on every run; every file is a slice of one shared buffer
// of random bytes, and the returned total of file sizes is what the extraction benches count as
// bytes processed.
std::uint64_t MakeBigTree(const std::string& root) {
  std::mt19937_64 random(400);
  std::vector<char> bytes(4 << 20);
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  std::uint64_t total = 0;
  for (int f = 0; f < 2000; ++f) {
    // f % 80 spreads the 2,000 files over 80 folders, 25 in each.
    std::string folder = root + "/folder" + std::to_string(f % 80);
    fs::create_directories(folder);
    // Log-uniform sizes from 1 KB to 4 MB average about 200 KB each.
    double exponent = std::uniform_real_distribution<double>(10.0, 22.0)(random);
    // For example, an exponent of 17.3 gives 2^17.3, about 161,000 bytes.
    auto size = static_cast<std::size_t>(std::pow(2.0, exponent));
    std::size_t offset = random() % (bytes.size() - size + 1);
    std::ofstream(folder + "/file" + std::to_string(f) + ".bin", std::ios::binary)
        .write(bytes.data() + offset, static_cast<std::streamsize>(size));
    total += size;
  }
  return total;
}

// There are 200 files in each of 100 folders, each holding only its own decimal number: 20,000
// files and 100 folders, the 20,100 items that the load benches report.
void MakeManyFiles(const std::string& root) {
  for (int f = 0; f < 20000; ++f) {
    std::string folder = root + "/d" + std::to_string(f % 100);
    fs::create_directories(folder);
    std::ofstream(folder + "/small" + std::to_string(f) + ".txt") << f;
  }
}

// Built once by Shared(): it makes both trees and both images before any timing starts, and it
// removes everything at exit unless QNV_BENCH_KEEP is exactly "1".
struct Fixture {
  std::string base = Base();
  std::string big = base + "/big";
  std::string many = base + "/many";
  std::string bigIso = base + "/big.iso";
  std::string manyIso = base + "/many.iso";
  std::uint64_t bigBytes = 0;

  Fixture() {
    // Clearing first keeps files left by an earlier kept run out of the new trees.
    fs::remove_all(base);
    fs::create_directories(base);
    bigBytes = MakeBigTree(big);
    MakeManyFiles(many);
    Make(many, manyIso);
    // Warm the page cache with one full pass over the tree.
    Make(big, bigIso);
  }
  ~Fixture() {
    const char* keep = std::getenv("QNV_BENCH_KEEP");
    if (keep == nullptr || std::string(keep) != "1") {
      fs::remove_all(base);
    }
  }
  // Reads the whole src folder into a fresh DataTree and writes the image through a CBufferedFile.
  // It aborts unless Make returns 1, so a failed build stops the run instead of being timed.
  static void Make(const std::string& src, const std::string& iso) {
    DataTree tree;
    tree.AddFolderContents(src, tree.GetRoot(), tree.GetRoot());
    CIsoImage image;
    CBufferedFile sink;
    if (image.Make(&tree, iso.c_str(), &sink, GoOn, nullptr) != 1) {
      std::abort();
    }
  }
};

// This is a function-local static, so the first benchmark that calls it pays the setup outside its
// timed region, because Timed reads the clock only inside the loop.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// With UseManualTime only work() is counted. The bytes are multiplied by the iteration count, so
// with Iterations(3) an image of N bytes reports 3N.
template <typename F> void Timed(benchmark::State& state, std::uint64_t bytes, F&& work) {
  for (auto _ : state) {
    auto start = Clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

std::uint64_t FileSize(const std::string& path) {
  return fs::file_size(path);
}

void MakeBuffered(benchmark::State& state) {
  Fixture& f = Shared();
  // The output goes to ours.iso, so big.iso, which the load and extract benches read, is never
  // rewritten. All three make benches share its size as their byte count.
  Timed(state, FileSize(f.bigIso), [&] { Fixture::Make(f.big, f.base + "/ours.iso"); });
}

void MakeGenisoimage(benchmark::State& state) {
  Fixture& f = Shared();
  Timed(state, FileSize(f.bigIso), [&] {
    qnvtest::RunTool(
        {"genisoimage", "-quiet", "-J", "-joliet-long", "-o", f.base + "/g.iso", f.big});
  });
}

void MakeXorriso(benchmark::State& state) {
  Fixture& f = Shared();
  Timed(state, FileSize(f.bigIso), [&] {
    qnvtest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o",
                      f.base + "/x.iso", f.big});
  });
}

// A plain 64 KiB read/write copy of the same image, as the floor that the image writers are
// measured against; a short write aborts the run.
void CopyBare64K(benchmark::State& state) {
  Fixture& f = Shared();
  Timed(state, FileSize(f.bigIso), [&] {
    int in = ::open(f.bigIso.c_str(), O_RDONLY);
    int out = ::open((f.base + "/copy.iso").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(65536);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
        std::abort();
      }
    }
    ::close(in);
    ::close(out);
  });
}

// The tree and the image are constructed inside the timed span, so their setup is part of each
// load.
void LoadManyFiles(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    auto start = Clock::now();
    DataTree tree;
    CIsoImage image;
    image.Load(&tree, f.manyIso.c_str(), GoOn, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["items"] = tree.fileCount + tree.folderCount;
  }
  state.SetItemsProcessed(20100 * state.iterations());
}

void LoadXorrisoFind(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    auto start = Clock::now();
    qnvtest::RunTool({"xorriso", "-indev", f.manyIso, "-find", "/"});
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(20100 * state.iterations());
}

// The image is loaded once, outside Timed, so only Expand is measured. Each iteration empties xo
// first, so every extraction starts from an empty folder.
void ExpandOurs(benchmark::State& state) {
  Fixture& f = Shared();
  DataTree tree;
  CIsoImage image;
  image.Load(&tree, f.bigIso.c_str(), GoOn, nullptr);
  Timed(state, f.bigBytes, [&] {
    fs::remove_all(f.base + "/xo");
    fs::create_directories(f.base + "/xo");
    image.Expand(&tree, tree.GetRoot(), (f.base + "/xo").c_str(), GoOn, nullptr);
  });
}

void ExpandXorriso(benchmark::State& state) {
  Fixture& f = Shared();
  Timed(state, f.bigBytes, [&] {
    // Restoring the owner's write and search rights first lets remove_all delete whatever the
    // previous extraction left. On the first pass the folder does not exist yet, and the result is
    // not checked.
    qnvtest::RunTool({"chmod", "-R", "u+rwX", f.base + "/xx"});
    fs::remove_all(f.base + "/xx");
    qnvtest::RunTool(
        {"xorriso", "-osirrox", "on", "-indev", f.bigIso, "-extract", "/", f.base + "/xx"});
  });
}

void ExpandBsdtar(benchmark::State& state) {
  Fixture& f = Shared();
  Timed(state, f.bigBytes, [&] {
    qnvtest::RunTool({"chmod", "-R", "u+rwX", f.base + "/xb"});
    fs::remove_all(f.base + "/xb");
    fs::create_directories(f.base + "/xb");
    // -C needs an existing folder, which is why it is recreated just above.
    qnvtest::RunTool({"bsdtar", "-xf", f.bigIso, "-C", f.base + "/xb"});
  });
}

// This is 268,435,456 bytes, a multiple of both 2048 and 65536, so the write loops end exactly at
// the size: 131,072 writes of 2 KB or 4,096 of 64 KB.
constexpr std::uint64_t kStream = 256ULL << 20;

// The stream runs need no tree, so they can run alone (--benchmark_filter) without making one.
struct StreamFiles {
  // It is kept apart from the fixture's folder, which the fixture clears with remove_all.
  std::string folder = Base() + "-stream";
  StreamFiles() { fs::create_directories(folder); }
  ~StreamFiles() {
    const char* keep = std::getenv("QNV_BENCH_KEEP");
    if (keep == nullptr || std::string(keep) != "1") {
      fs::remove_all(folder);
    }
  }
};

std::string StreamFolder() {
  static StreamFiles files;
  return files.folder;
}

// The file is sized with SetLength before rewinding, and then filled in 2,048-byte sectors, the
// same way BareWrite truncates its file to the full size before its loop.
void BufferedFile2K(benchmark::State& state) {
  std::string folder = StreamFolder();
  std::vector<char> sector(2048, 'b');
  Timed(state, kStream, [&] {
    CBufferedFile file;
    file.Open((folder + "/stream.bin").c_str(),
              CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary, nullptr);
    file.SetLength(kStream);
    file.SeekToBegin();
    for (std::uint64_t at = 0; at < kStream; at += sector.size()) {
      file.Write(sector.data(), static_cast<UINT>(sector.size()));
    }
    file.Close(1);
  });
}

void BareWrite(benchmark::State& state) {
  std::string folder = StreamFolder();
  auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<char> buffer(chunk, 'b');
  Timed(state, kStream, [&] {
    int out = ::open((folder + "/bare.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Setting the final length first matches SetLength in BufferedFile2K, so both write into a
    // file that is already full-sized.
    if (::ftruncate(out, static_cast<off_t>(kStream)) != 0) {
      std::abort();
    }
    for (std::uint64_t at = 0; at < kStream; at += chunk) {
      if (::write(out, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) {
        std::abort();
      }
    }
    ::close(out);
  });
}

// Each case runs its work exactly three times, and only the span measured in Timed is reported, in
// milliseconds.
BENCHMARK(MakeBuffered)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeGenisoimage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeXorriso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyBare64K)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadManyFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadXorrisoFind)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandOurs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandXorriso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandBsdtar)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BufferedFile2K)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareWrite)->Arg(65536)->Arg(2048)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
