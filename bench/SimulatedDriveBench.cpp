// READ CD of a simulated drive in 24-sector requests, as the image maker reads, for a 2048-byte
// ISO (sync, header, EDC and ECC computed for every sector) and for a raw BIN (stored sectors),
// against memcpy of the same bytes, so that the drive's share of image making can be told apart.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi/SimulatedCdDrive.h"
#include "tests/support/ImageFixtures.h"

namespace {

constexpr std::uint32_t kSectors = 4800; // 24 x 200 blocks

struct Images {
  fixtures::Bytes iso = fixtures::PlainIso(kSectors);
  fixtures::Bytes bin = fixtures::RawBin(kSectors, 1);
  std::string isoPath = fixtures::WriteTempFile("bench-drive.iso", iso);
  std::string binPath = fixtures::WriteTempFile("bench-drive.bin", bin);
  ~Images() {
    std::remove(isoPath.c_str());
    std::remove(binPath.c_str());
  }
};

Images& TheImages() {
  static Images images;
  return images;
}

void ReadCd(benchmark::State& state, const std::string& path, scsi::ImageFormat format) {
  scsi::SimulatedCdDrive drive("Q", "BENCH", scsi::SimulatedDisc{path, format, {}});
  std::vector<std::uint8_t> buffer(24 * 2352);
  for (auto _ : state) {
    for (std::uint32_t lba = 0; lba < kSectors; lba += 24) {
      std::uint8_t cdb[12] = {0xBE, 0, static_cast<std::uint8_t>(lba >> 24),
                              static_cast<std::uint8_t>(lba >> 16), static_cast<std::uint8_t>(lba >> 8),
                              static_cast<std::uint8_t>(lba), 0, 0, 24, 0xF8, 0, 0};
      if (drive.Execute(cdb, buffer, scsi::DataDirection::In).status != 0) {
        state.SkipWithError("READ CD failed");
        return;
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2352);
}

void Memcpy(benchmark::State& state, const fixtures::Bytes& source, std::size_t sectorBytes) {
  std::vector<std::uint8_t> buffer(24 * 2352);
  for (auto _ : state) {
    for (std::uint32_t lba = 0; lba < kSectors; lba += 24) {
      std::memcpy(buffer.data(), source.data() + std::size_t{lba} * sectorBytes, 24 * sectorBytes);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2352);
}

void ReadCdIso(benchmark::State& s) { ReadCd(s, TheImages().isoPath, scsi::ImageFormat::Cooked2048); }
void ReadCdBin(benchmark::State& s) { ReadCd(s, TheImages().binPath, scsi::ImageFormat::Raw2352); }
void MemcpyIso(benchmark::State& s) { Memcpy(s, TheImages().iso, 2048); }
void MemcpyBin(benchmark::State& s) { Memcpy(s, TheImages().bin, 2352); }

BENCHMARK(ReadCdIso)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyIso)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCdBin)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyBin)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
