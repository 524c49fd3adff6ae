// Sector reads through the image engine against the bare cost of the same work, on a 64 MiB
// synthetic disc whose data compresses to about half, like text:
//   plain ISO           engine ReadPlainSector     vs pread of the same 2048 bytes
//   QNI stored          engine QNI reader          vs pread of the same 2048 bytes
//   QNI LZO / zlib      engine QNI reader          vs pread of each compressed block + its decode
// Sequential passes read every sector in order; random reads pick sectors anywhere.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lzo/lzo1x.h>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "bench/BenchFiles.h"
#include "control/QniWriter.h"
#include "engine/DriveEngine.h"
#include "engine/PlainReader.h"

namespace {

using bench::PreadFile;
using bench::TempPath;

// 32,768 sectors of 2048 bytes.
constexpr std::uint32_t kSectors = 64u * 1024 * 1024 / 2048; // 64 MiB of user data

// Text-like sector contents: words from a small vocabulary with numbers between them.
void FillSector(std::uint32_t n, std::uint8_t* out) {
  static const char* const kWords[] = {"the ", "disc ", "image ", "sector ", "of ", "and ",
                                       "track ", "data ", "volume ", "audio ", "file ", "read "};
  // The starting state depends only on n, so a sector's contents are the same however often and in
  // whatever order it is generated. This is what lets the ISO and all three QNI images hold
  // identical data.
  std::uint32_t state = n * 2654435761u + 7;
  std::size_t at = 0;
  while (at < 2048) {
    state = state * 1103515245u + 12345;
    const char* word = kWords[(state >> 16) % 12];
    char number[16];
    // A number follows the word on about one step in three. snprintf returns its length, for
    // example 4 for "417 ". A length of 0 means no number.
    int len = (state >> 8) % 3 == 0 ? std::snprintf(number, sizeof number, "%u ", state % 9973) : 0;
    // Both copies stop at 2048, so a word or number that runs over the sector's end is cut off.
    for (const char* p = word; *p != '\0' && at < 2048; ++p) {
      out[at++] = static_cast<std::uint8_t>(*p);
    }
    for (int i = 0; i < len && at < 2048; ++i) {
      out[at++] = static_cast<std::uint8_t>(number[i]);
    }
  }
}

struct Images {
  std::string iso = TempPath("disc.iso");
  std::string qni[3] = {TempPath("stored.qni"), TempPath("lzo.qni"), TempPath("zlib.qni")};

  Images() {
    // Room for 24 sectors, one QNI block as numbered by b * 24 below. The ISO pass uses only its
    // first sector.
    std::vector<std::uint8_t> block(24 * 2048);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> isoFile(std::fopen(iso.c_str(), "wb"),
                                                            std::fclose);
    for (std::uint32_t n = 0; n < kSectors; ++n) {
      FillSector(n, block.data());
      std::fwrite(block.data(), 1, 2048, isoFile.get());
    }
    // Three images with the same sectors and table of contents, which differ only in their
    // compression.
    const std::uint32_t compressions[3] = {kQniStored, kQniLzo1x, kQniZlib};
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<qni::FileSink> sink = qni::FileSink::Create(qni[i]);
      qni::QniWriter writer(*sink);
      qni::QniImageSpec spec;
      spec.compression = compressions[i];
      spec.sectorCount = kSectors;
      spec.driveToc.firstTrack = spec.driveToc.lastTrack = 1;
      // One track starting at address 0, and an entry numbered 0xAA whose big-endian address is
      // kSectors, so the table covers the whole image.
      spec.driveToc.entries[0] = {0, 0x14, 1, 0, {0, 0, 0, 0}};
      spec.driveToc.entries[1] = {0, 0x14, 0xAA, 0, {}};
      bytes::StoreBe32(spec.driveToc.entries[1].address, kSectors);
      if (!writer.Start(spec)) {
        std::abort();
      }
      // With the b * 24 numbering, 32,768 sectors make 1,365 full blocks and one last block of 8,
      // which is why each block asks SectorsInBlock for its count.
      for (std::uint32_t b = 0; b < qni::BlockCount(kSectors); ++b) {
        std::uint32_t count = qni::SectorsInBlock(kSectors, b);
        for (std::uint32_t k = 0; k < count; ++k) {
          // Sector b * 24 + k gets the same bytes as that sector of the ISO.
          FillSector(b * 24 + k, block.data() + k * 2048);
        }
        if (!writer.WriteBlock({block.data(), count * 2048u})) {
          std::abort();
        }
      }
      // Any failure aborts the run, so no benchmark ever reads a partly written image.
      if (!writer.Finish() || !sink->Close()) {
        std::abort();
      }
    }
  }
  // The images are removed when the static Images is destroyed at program exit.
  ~Images() {
    std::remove(iso.c_str());
    for (const std::string& p : qni) {
      std::remove(p.c_str());
    }
  }
};

// The images are built on the first call. That call happens before a benchmark's timing loop, so
// building them is never timed.
Images& TheImages() {
  static Images images;
  return images;
}

// The fixed seed gives every benchmark the same 4,096 sector numbers, so engine and bare runs read
// identical sectors.
std::vector<std::uint32_t> RandomSectors() {
  std::mt19937 random(42);
  std::vector<std::uint32_t> sectors(4096);
  for (auto& s : sectors) {
    s = random() % kSectors;
  }
  return sectors;
}

// --- through the engine ---

void EngineQni(benchmark::State& state, int image, bool sequential) {
  PreadFile file(TheImages().qni[image]);
  engine::HeapHost host;
  // The engine, its tables and the opened image are set up before the timing loop, so only the
  // sector reads are timed.
  engine::DriveEngine engine(host, engine::EnginePersonality::Nt);
  engine.EngineInitTables();
  engine::VirtualDrive drive;
  // The container type is set before OpenImage, which reads the drive's mount record.
  drive.mount.typeOrOffset = static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  engine.OpenImage(file, drive);
  std::vector<std::uint8_t> buffer(2048);
  std::vector<std::uint32_t> random = RandomSectors();
  std::int64_t sectors = 0;
  for (auto _ : state) {
    if (sequential) {
      for (std::uint32_t n = 0; n < kSectors; ++n) {
        // Sequential passes check every read for 1. Random passes ignore the results.
        if (engine.ReadImageSector(file, drive, n, buffer.data(), false) != 1) {
          state.SkipWithError("read failed");
        }
      }
      sectors += kSectors;
    } else {
      for (std::uint32_t n : random) {
        (void)engine.ReadImageSector(file, drive, n, buffer.data(), false);
      }
      sectors += static_cast<std::int64_t>(random.size());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  // Each sector counts as 2048 bytes of user data, whatever the image's compression, so all pairs
  // report comparable rates.
  state.SetBytesProcessed(sectors * 2048);
}

void EnginePlain(benchmark::State& state, bool sequential) {
  PreadFile file(TheImages().iso);
  engine::PlainLayout layout{2048, 0, 0};
  std::vector<std::uint8_t> buffer(2048);
  std::vector<std::uint32_t> random = RandomSectors();
  std::int64_t sectors = 0;
  for (auto _ : state) {
    if (sequential) {
      for (std::uint32_t n = 0; n < kSectors; ++n) {
        (void)engine::ReadPlainSector(file, layout, n, buffer.data(), false);
      }
      sectors += kSectors;
    } else {
      for (std::uint32_t n : random) {
        (void)engine::ReadPlainSector(file, layout, n, buffer.data(), false);
      }
      sectors += static_cast<std::int64_t>(random.size());
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(sectors * 2048);
}

// --- the bare work ---

void BarePread(benchmark::State& state, const std::string& path, std::uint64_t base,
               bool sequential) {
  PreadFile file(path);
  std::vector<std::uint8_t> buffer(2048);
  std::vector<std::uint32_t> random = RandomSectors();
  std::int64_t sectors = 0;
  for (auto _ : state) {
    if (sequential) {
      for (std::uint32_t n = 0; n < kSectors; ++n) {
        // The sector's offset is base + n x 2048. For example, sector 3 of the ISO is at 6,144.
        // The ull keeps the sum in 64 bits.
        benchmark::DoNotOptimize(
            ::pread(file.fd(), buffer.data(), 2048, static_cast<off_t>(base + n * 2048ull)));
      }
      sectors += kSectors;
    } else {
      for (std::uint32_t n : random) {
        benchmark::DoNotOptimize(
            ::pread(file.fd(), buffer.data(), 2048, static_cast<off_t>(base + n * 2048ull)));
      }
      sectors += static_cast<std::int64_t>(random.size());
    }
  }
  state.SetBytesProcessed(sectors * 2048);
}

// pread of each compressed block (its length word, then its bytes) and its decode.
void BareDecode(benchmark::State& state, int image, bool sequential) {
  PreadFile file(TheImages().qni[image]);
  // A 32-bit block count follows the header, then one 32-bit file offset per block. index[b] is
  // where block b's length word starts.
  std::uint32_t count = 0;
  (void)file.Read(kQniHeaderSize, &count, 4);
  std::vector<std::uint32_t> index(count);
  (void)file.Read(kQniHeaderSize + 4, index.data(), count * 4ull);
  std::vector<std::uint8_t> packed(24 * 2048), block(24 * 2048 + 1024);
  // Only image 1 is LZO; the zlib image needs no set-up.
  if (image == 1) {
    (void)lzo_init();
  }
  std::vector<std::uint32_t> random = RandomSectors();
  auto decode = [&](std::uint32_t b) {
    std::uint32_t word = 0;
    (void)::pread(file.fd(), &word, 4, index[b]);
    // The low bits give the block's stored length; the stored flag means the bytes are copied, not
    // decoded.
    std::uint32_t length = word & kQniBlockLengthMask;
    (void)::pread(file.fd(), packed.data(), length, index[b] + 4);
    if (word & kQniBlockStoredFlag) {
      std::memcpy(block.data(), packed.data(), length);
    } else if (image == 1) {
      // out goes in as the room for one block and comes back as the decoded size.
      lzo_uint out = 24 * 2048;
      (void)lzo1x_decompress_safe(packed.data(), length, block.data(), &out, nullptr);
    } else {
      uLongf out = 24 * 2048;
      (void)uncompress(block.data(), &out, packed.data(), length);
    }
    benchmark::DoNotOptimize(block.data());
  };
  std::int64_t sectors = 0;
  for (auto _ : state) {
    if (sequential) {
      for (std::uint32_t b = 0; b + 1 < count; ++b) {
        decode(b);
      }
      sectors += kSectors;
    } else {
      for (std::uint32_t n : random) {
        // A random sector reads and decodes its whole block, n / 24. For example, sector 100 is in
        // block 4.
        decode(n / 24);
      }
      sectors += static_cast<std::int64_t>(random.size());
    }
  }
  state.SetBytesProcessed(sectors * 2048);
}

// Each engine benchmark is registered next to its bare twin over the same image and access
// pattern.
void PlainSeq(benchmark::State& s) { EnginePlain(s, true); }
void PlainSeqBare(benchmark::State& s) { BarePread(s, TheImages().iso, 0, true); }
void PlainRandom(benchmark::State& s) { EnginePlain(s, false); }
void PlainRandomBare(benchmark::State& s) { BarePread(s, TheImages().iso, 0, false); }
void QniStoredSeq(benchmark::State& s) { EngineQni(s, 0, true); }
void QniStoredSeqBare(benchmark::State& s) {
  // The bare twin of the stored QNI starts its sectors right after the header.
  BarePread(s, TheImages().qni[0], kQniHeaderSize, true);
}
void QniStoredRandom(benchmark::State& s) { EngineQni(s, 0, false); }
void QniStoredRandomBare(benchmark::State& s) {
  BarePread(s, TheImages().qni[0], kQniHeaderSize, false);
}
void QniLzoSeq(benchmark::State& s) { EngineQni(s, 1, true); }
void QniLzoSeqBare(benchmark::State& s) { BareDecode(s, 1, true); }
void QniLzoRandom(benchmark::State& s) { EngineQni(s, 1, false); }
void QniLzoRandomBare(benchmark::State& s) { BareDecode(s, 1, false); }
void QniZlibSeq(benchmark::State& s) { EngineQni(s, 2, true); }
void QniZlibSeqBare(benchmark::State& s) { BareDecode(s, 2, true); }
void QniZlibRandom(benchmark::State& s) { EngineQni(s, 2, false); }
void QniZlibRandomBare(benchmark::State& s) { BareDecode(s, 2, false); }

BENCHMARK(PlainSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSeqBare)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRandomBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniStoredSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(QniStoredSeqBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniStoredRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(QniStoredRandomBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniLzoSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(QniLzoSeqBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniLzoRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(QniLzoRandomBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniZlibSeq)->Unit(benchmark::kMillisecond);
BENCHMARK(QniZlibSeqBare)->Unit(benchmark::kMillisecond);
BENCHMARK(QniZlibRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(QniZlibRandomBare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
