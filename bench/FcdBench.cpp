// The "FCD " block codec and the extended container reader against their bare counterparts, on
// text-like data (the test encoder's 32 KiB blocks of sectors that compress to about half):
//   FcdUnpack       UnpackFcdBlock of 64 blocks in memory      vs memcpy of the decoded bytes
//   FcdExtSeq       engine, sequential cooked reads of a 64 MiB subtype-1 container
//                                                              vs pread of each block + its decode
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "bench/BenchFiles.h"
#include "engine/DriveEngine.h"
#include "engine/FcdCodec.h"
#include "tests/support/FcdEncoder.h"
#include "tests/support/FcdImages.h"

namespace {

using fixtures::Bytes;

// 32768 bytes is 16 sectors of 2048.
constexpr std::uint32_t kBlockBytes = 32768;
constexpr std::uint32_t kSectors = 64u * 1024 * 1024 / 2048;
constexpr std::uint32_t kMemoryBlocks = 64;

// Holds 64 blocks in memory. Block b is 16 cooked sectors starting at sector 16 + 16·b, kept both
// decoded and packed, so the codec and the memcpy baseline handle the same bytes.
struct MemoryBlocks {
  std::vector<Bytes> packed; // streams without their headers
  std::vector<Bytes> decoded;
  MemoryBlocks() {
    for (std::uint32_t b = 0; b < kMemoryBlocks; ++b) {
      decoded.push_back(fixtures::CookedStream(16 + b * 16, 16));
      packed.push_back(fixtures::PackFcdBlock(decoded.back()));
    }
  }
};

// Built once on first use and shared by both in-memory benchmarks.
MemoryBlocks& TheBlocks() {
  static MemoryBlocks blocks;
  return blocks;
}

// Writes a subtype-1 extended container of 32768 cooked sectors starting at sector 16, stored as
// codec-packed 32 KiB blocks. It then recovers the offset table that begins at byte 512.
struct Container {
  std::string path = bench::TempPath("ext1.fcd");
  std::vector<std::uint32_t> index;
  Container() {
    fixtures::FcdExtContainer c;
    c.header = {1, 0, kBlockBytes, (16 + kSectors) * 2048u};
    c.area.firstTrack = c.area.lastTrack = 1;
    c.body = fixtures::FcdIndexedBlocks(
        c.BodyOffset(), fixtures::FcdBlocks(fixtures::CookedStream(16, kSectors), kBlockBytes,
                                            fixtures::FcdPacking::Codec));
    Bytes image = c.Write();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    std::uint32_t entry0;
    std::memcpy(&entry0, &image[512], 4);
    // The first entry is where the first block starts, so the table is taken to run from byte 512
    // up to that offset. That gives (entry0 − 512) / 4 entries.
    index.resize((entry0 - 512) / 4);
    std::memcpy(index.data(), &image[512], index.size() * 4);
  }
  ~Container() { std::remove(path.c_str()); }
};

Container& TheContainer() {
  static Container container;
  return container;
}

// Decodes all 64 packed blocks per iteration and expects each decode to return exactly 32768
// bytes. A failure flags the error but the loop still runs on.
void FcdUnpack(benchmark::State& state) {
  MemoryBlocks& blocks = TheBlocks();
  Bytes out(engine::kFcdBlockBufferBytes);
  std::vector<std::uint16_t> positions(engine::kFcdPositionEntries);
  for (auto _ : state) {
    for (const Bytes& packed : blocks.packed) {
      if (engine::UnpackFcdBlock(out.data(), packed.data(), packed.size(), positions.data()) !=
          static_cast<int>(kBlockBytes)) {
        state.SkipWithError("decode failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kMemoryBlocks} * kBlockBytes);
  std::size_t packedBytes = 0;
  for (const Bytes& packed : blocks.packed) {
    packedBytes += packed.size();
  }
  // The ratio of packed to decoded size, e.g. 1 MiB packed for 2 MiB decoded gives 0.5.
  state.counters["packed"] = static_cast<double>(packedBytes) / (kMemoryBlocks * kBlockBytes);
}

// Copies the same 64 × 32768 decoded bytes, so its byte rate can be compared directly with
// FcdUnpack.
void FcdUnpackBare(benchmark::State& state) {
  MemoryBlocks& blocks = TheBlocks();
  Bytes out(engine::kFcdBlockBufferBytes);
  for (auto _ : state) {
    for (const Bytes& decoded : blocks.decoded) {
      std::memcpy(out.data(), decoded.data(), decoded.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kMemoryBlocks} * kBlockBytes);
}

// Reads sectors 16 through 16 + 32767 through the engine, matching where the container's data
// starts. Here a return of 2048 is success.
void FcdExtSeq(benchmark::State& state) {
  bench::PreadFile file(TheContainer().path);
  engine::HeapHost host;
  engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
  engine.EngineInitTables();
  engine::VirtualDrive drive;
  drive.mount.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_FCD_EXT);
  engine.OpenImage(file, drive);
  std::vector<std::uint8_t> buffer(2048);
  for (auto _ : state) {
    for (std::uint32_t n = 16; n < 16 + kSectors; ++n) {
      if (engine.ReadImageSector(file, drive, n, buffer.data(), false) != 2048) {
        state.SkipWithError("read failed");
        break;
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kSectors} * 2048);
}

// pread of each block's span and its decode, nothing else.
void FcdExtSeqBare(benchmark::State& state) {
  Container& container = TheContainer();
  bench::PreadFile file(container.path);
  Bytes input(37932), out(engine::kFcdBlockBufferBytes);
  std::vector<std::uint16_t> positions(engine::kFcdPositionEntries);
  for (auto _ : state) {
    for (std::size_t i = 0; i + 1 < container.index.size(); ++i) {
      std::size_t span = container.index[i + 1] - container.index[i];
      (void)::pread(file.fd(), input.data(), span, container.index[i]);
      // Each block's span begins with a 16-bit word. Bit 15 set means the remaining span − 2 bytes
      // are codec-packed; otherwise header + 1 raw bytes follow, e.g. 0x7FFF gives 32768.
      std::uint16_t header;
      std::memcpy(&header, input.data(), 2);
      if ((header & 0x8000) != 0) {
        (void)engine::UnpackFcdBlock(out.data(), input.data() + 2, span - 2, positions.data());
      } else {
        std::memcpy(out.data(), input.data() + 2, header + 1u);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kSectors} * 2048);
}

BENCHMARK(FcdUnpack);
BENCHMARK(FcdUnpackBare);
// The file benchmarks report in milliseconds.
BENCHMARK(FcdExtSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(FcdExtSeqBare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
