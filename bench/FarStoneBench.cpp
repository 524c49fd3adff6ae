// FarStone images: explode throughput, and a sequential blocked read of a 64 MiB image through
// the engine against the bare ExplodeBuffer of the same blocks (pread of each block and its
// explode) in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "engine/DriveEngine.h"
#include "engine/Explode.h"
#include "engine/FarStoneReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/ImplodeEncoder.h"

namespace {

// 64 MiB of 2048-byte sectors, i.e. 32768 sectors.
constexpr std::uint32_t kSectors = 64u * 1024 * 1024 / 2048;
// With 16 sectors per block, the image holds 32768 / 16 = 2048 blocks.
constexpr std::uint32_t kSectorsPerBlock = 16; // 32 KiB blocks

using bench::PreadFile;

// Builds the fixture image once, writes it to a temporary file and keeps its block index for the
// bare benchmark. The index gets one extra entry equal to indexOffset, so entry b+1 minus entry b
// gives block b's packed length for every block, including the last.
struct Image {
  std::string path = bench::TempPath("farstone.img");
  std::vector<std::uint32_t> index;
  Image() {
    fixtures::FarStoneSpec spec;
    spec.sectorTotal = kSectors;
    spec.sectorsPerBlock = kSectorsPerBlock;
    fixtures::Bytes bytes = fixtures::FarStoneImage(spec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    engine::FarStoneHeader header;
    // The header is read straight from the front of the image bytes, so its in-memory layout must
    // match the image's.
    std::memcpy(&header, bytes.data(), sizeof header);
    std::uint32_t count = kSectors / kSectorsPerBlock;
    index.resize(count + 1);
    // Copies the 2048 four-byte index entries as stored, without converting them.
    std::memcpy(index.data(), bytes.data() + header.indexOffset, count * 4ull);
    index[count] = header.indexOffset;
  }
  ~Image() { std::remove(path.c_str()); }
};

// A function-local static is built on first use, shared by both file benchmarks, and destroyed at
// exit, which removes the file.
Image& TheImage() {
  static Image image;
  return image;
}

// Packs one 32 KiB block of 16 cooked sectors with the test encoder, then times ExplodeBuffer on
// it alone. The byte rate counts decoded bytes.
void ExplodeThroughput(benchmark::State& state) {
  fixtures::Bytes data;
  for (std::uint32_t n = 0; n < kSectorsPerBlock; ++n) {
    fixtures::Bytes s = fixtures::CookedSector(n);
    data.insert(data.end(), s.begin(), s.end());
  }
  fixtures::Bytes packed = fixtures::Implode(data, 1, 6);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    std::size_t length = 0;
    benchmark::DoNotOptimize(
        engine::ExplodeBuffer(packed.data(), packed.size(), out.data(), out.size(), &length));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The engine opens the image as a FarStone container and reads all 32768 sectors in order on each
// iteration. A return of 1 is taken as success.
void FarStoneSeq(benchmark::State& state) {
  PreadFile file(TheImage().path);
  engine::HeapHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
  engine.EngineInitTables();
  engine::VirtualDrive drive;
  drive.mount.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_FARSTONE);
  engine.OpenImage(file, drive);
  std::vector<std::uint8_t> buffer(2048);
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < kSectors; ++n) {
      if (engine.ReadImageSector(file, drive, n, buffer.data(), false) != 1) {
        state.SkipWithError("read failed");
        return;
      }
    }
  }
  // Each iteration counts 32768 × 2048 bytes, i.e. 64 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2048);
}

void FarStoneSeqBare(benchmark::State& state) {
  PreadFile file(TheImage().path);
  const std::vector<std::uint32_t>& index = TheImage().index;
  std::vector<std::uint8_t> input(engine::kFarStoneInputSize);
  std::vector<std::uint8_t> block(kSectorsPerBlock * 2048);
  for (auto _ : state) {
    for (std::size_t b = 0; b + 1 < index.size(); ++b) {
      // Bit 31 is masked off before use, e.g. 0x80001000 gives offset 0x1000.
      std::uint32_t start = index[b] & 0x7FFFFFFF;
      std::uint32_t length = (index[b + 1] & 0x7FFFFFFF) - start;
      (void)::pread(file.fd(), input.data(), length, start);
      std::size_t written = 0;
      benchmark::DoNotOptimize(
          engine::ExplodeBuffer(input.data(), length, block.data(), block.size(), &written));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2048);
}

BENCHMARK(ExplodeThroughput);
BENCHMARK(FarStoneSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(FarStoneSeqBare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
