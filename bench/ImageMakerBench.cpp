// Making a QNI image of a 200 MiB simulated data disc through the control library (drive reads,
// user data, compression, the writes), against the bare compression of the same blocks and the
// bare drive read followed by compression of each block in turn.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/Qnvdctrl.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/BuildTree.h"

namespace {

// 200 × 512 = 102400 sectors of 2048 bytes each.
constexpr std::uint32_t kSectors = 200 * 512; // 200 MiB of 2048-byte sectors
// 24 sectors, 49152 bytes. This matches the 24-sector reads of DriveReadThenCompression, so both
// bare benchmarks compress identical chunks.
constexpr std::size_t kBlock = 24 * 2048;

// Symlinks three built binaries into the resolved system folder. It then writes an ISO whose first
// 18 sectors are zero and whose rest are cooked sectors, and saves drive H as a simulated cooked
// 2048-byte disc of it; failing to save the drive aborts the run.
struct Disc {
  qnvwin32::testing::TestRoot root;
  std::string iso = root.Scratch() + "/bench.iso";
  Disc() {
    std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
    for (const char* name : {"librawsectr.so", "libWNASPI32.so", "Discprobe"}) {
      std::filesystem::create_symlink(qnvtest::BinDir() + "/" + name, system + "/" + name);
    }
    std::FILE* f = std::fopen(iso.c_str(), "wb");
    fixtures::Bytes sector;
    for (std::uint32_t n = 0; n < kSectors; ++n) {
      sector = n < 18 ? fixtures::Bytes(2048, 0) : fixtures::CookedSector(n);
      std::fwrite(sector.data(), 1, sector.size(), f);
    }
    std::fclose(f);
    scsi::DriveConfig drive;
    drive.letter = 'H';
    drive.disc = scsi::SimulatedDisc{iso, scsi::ImageFormat::Cooked2048, {}};
    if (!scsi::SaveDrives({drive})) {
      std::abort();
    }
  }
};

// Built once on first use. Each benchmark that touches the disc shares it.
Disc& TheDisc() {
  static Disc disc;
  return disc;
}

// Loads the whole 200 MiB ISO into memory and aborts if fewer bytes come back.
std::vector<std::uint8_t> ReadIso() {
  std::vector<std::uint8_t> bytes(std::size_t{kSectors} * 2048);
  std::FILE* f = std::fopen(TheDisc().iso.c_str(), "rb");
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::abort();
  }
  std::fclose(f);
  return bytes;
}

// A compression of 1 uses LZO1X-1 with the caller's work memory; any other value uses zlib's
// compress2 at level 9. Only the compressed length is returned; the libraries' status codes are
// not checked.
std::size_t Compress(int compression, const std::uint8_t* in, std::size_t size,
                     std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& work) {
  if (compression == 1) {
    lzo_uint length = out.size();
    lzo1x_1_compress(in, size, out.data(), &length, work.data());
    return length;
  }
  uLongf length = out.size();
  compress2(out.data(), &length, in, size, 9);
  return length;
}

// Each iteration runs a full image job in the order the control library takes it: GetCDROMInfo on
// H, MakeImageStart, MakeImageSection for every block index in turn, then MakeImageComplete. A
// failed section leaves the section loop, but the job is still completed.
void MakeImage(benchmark::State& state) {
  int compression = static_cast<int>(state.range(0));
  Disc& disc = TheDisc();
  std::string target = qnvwin32::WindowsPathFromHost(disc.root.Scratch()) + "\\made.qni";
  for (auto _ : state) {
    CDROMINFO info{};
    if (GetCDROMInfo('H', &info) != 1) {
      state.SkipWithError("no disc");
      return;
    }
    info.type = 1;
    info.compression = compression;
    ImageMakeJob* job = nullptr;
    if (MakeImageStart('H', target.c_str(), &info, &job) != 0) {
      state.SkipWithError("not started");
      return;
    }
    for (unsigned b = 0; b < info.blockCount; ++b) {
      if (MakeImageSection(job, static_cast<int>(b), 0) != 1) {
        state.SkipWithError("section failed");
        break;
      }
    }
    MakeImageComplete(job);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2048);
}

// The ISO is loaded once, as a static, for both arguments. The output buffer is twice kBlock,
// above the worst-case expansion of either library on 49152 bytes.
void BareCompression(benchmark::State& state) {
  int compression = static_cast<int>(state.range(0));
  static const std::vector<std::uint8_t> iso = ReadIso();
  std::vector<std::uint8_t> out(kBlock * 2);
  std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t at = 0; at < iso.size(); at += kBlock) {
      // 102400 sectors make 4266 full 24-sector chunks. std::min trims the last one to 102400 −
      // 4266·24 = 16 sectors.
      total += Compress(compression, iso.data() + at, std::min(kBlock, iso.size() - at), out, work);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2048);
}

// The drive's READ CD of each block, then its user data compressed.
void DriveReadThenCompression(benchmark::State& state) {
  // Issues READ CD (0xBE) to a simulated drive over the same ISO. Bytes 2–5 carry the LBA
  // big-endian, byte 8 the sector count, and 0xF8 in byte 9 asks for whole 2352-byte sectors.
  int compression = static_cast<int>(state.range(0));
  scsi::SimulatedCdDrive drive(
      "Q", "BENCH", scsi::SimulatedDisc{TheDisc().iso, scsi::ImageFormat::Cooked2048, {}});
  std::vector<std::uint8_t> raw(24 * 2352), data(kBlock), out(kBlock * 2);
  std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::uint32_t lba = 0; lba < kSectors; lba += 24) {
      // The count is normally 24, and 16 on the final read.
      auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(24, kSectors - lba));
      std::uint8_t cdb[12] = {0xBE,
                              0,
                              static_cast<std::uint8_t>(lba >> 24),
                              static_cast<std::uint8_t>(lba >> 16),
                              static_cast<std::uint8_t>(lba >> 8),
                              static_cast<std::uint8_t>(lba),
                              0,
                              0,
                              n,
                              0xF8,
                              0,
                              0};
      if (drive.Execute(cdb, std::span(raw.data(), std::size_t{n} * 2352), scsi::DataDirection::In)
              .status != 0) {
        state.SkipWithError("READ CD failed");
        return;
      }
      // With full raw sectors, the 2048 user bytes begin after the 16 bytes of sync and header.
      // Each sector's user bytes are packed contiguously before compressing.
      for (int i = 0; i < n; ++i) {
        std::memcpy(data.data() + i * 2048, raw.data() + i * 2352 + 16, 2048);
      }
      total += Compress(compression, data.data(), std::size_t{n} * 2048, out, work);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2048);
}

} // namespace

// One iteration per argument, measured in wall time so that file I/O waits count toward the
// result.
BENCHMARK(MakeImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BareCompression)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(DriveReadThenCompression)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv) {
  // LZO requires lzo_init before any of its compressors run.
  lzo_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
