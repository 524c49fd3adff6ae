// Small disc images made in code for the engine and reader tests, and the test doubles of the
// engine's host (an image file in memory, a host that counts its allocations).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "records/CdToc.h"
#include "records/QniFormat.h"
#include "engine/EngineHost.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// An image file held in memory. A read past the end delivers what there is (as a file does).
class MemoryFile final : public engine::ImageFile {
public:
  explicit MemoryFile(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override;
  std::uint64_t Length() override { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }
  int reads = 0;

private:
  Bytes bytes_;
};

// The host of a driver engine that keeps every allocation it handed out, so a test can see that
// all were given back, and can be told to refuse allocations above a size. Its engine-wide lock
// is a real mutex, and it may be used from several threads.
class CountingHost final : public engine::EngineHost {
public:
  ~CountingHost() override;
  void* Alloc(std::size_t bytes) override;
  void Free(void* p) override;
  void Lock() override {
    engineLock_.lock();
    ++locks;
  }
  void Unlock() override {
    --locks;
    engineLock_.unlock();
  }

  std::size_t Outstanding() const;
  std::size_t largest = 0;
  std::size_t refuseAbove = SIZE_MAX;
  std::atomic<int> locks{0}; // how deep the engine-wide lock is held

private:
  std::mutex engineLock_;
  mutable std::mutex liveLock_; // guards live_ and largest
  std::map<void*, std::size_t> live_;
};

// The user data of cooked sector n: bytes unique to the sector that compress to about half, like
// text, so that neither stored nor trivial blocks dominate.
Bytes CookedSector(std::uint32_t n);
// Random bytes that no compressor shortens.
Bytes NoiseSector(std::uint32_t n, std::size_t size);
// A raw 2352-byte sector around CookedSector(n): sync, header with the M/S/F address, the mode
// byte (1 or 2), for mode 2 form 1 an 8-byte subheader, then the user data; the rest zero.
Bytes RawSector(std::uint32_t n, std::uint8_t mode);

// The TOC a drive reports (big-endian LBA addresses) for tracks starting at the given LBAs, with
// the given control bytes, and the lead-out at leadOut.
CdToc DriveToc(const std::vector<std::uint32_t>& starts, const std::vector<std::uint8_t>& controls,
               std::uint32_t leadOut);
CdSessionInfo SessionInfo(std::uint32_t lastSessionStart);

// A plain ISO image of sectorCount 2048-byte sectors: the system area zero, a primary volume
// descriptor at 16, a set terminator at 17, CookedSector(n) from 18 on. `systemAreaId` puts a
// stray "CD001" into sector 3.
Bytes PlainIso(std::uint32_t sectorCount, bool systemAreaId = false);
// The same disc as raw sectors of mode 1 or 2.
Bytes RawBin(std::uint32_t sectorCount, std::uint8_t mode);

// A description of a QNI image to write, and its sectors.
struct QniImage {
  std::uint32_t imageType = kQniDataCd;
  std::uint32_t compression = kQniStored;
  std::uint32_t sectorCount = 0;
  std::vector<std::uint32_t> badSectors;
  struct Track {
    std::uint32_t number, start, end;
    std::string fileName;
  };
  std::vector<Track> tracks;
  std::vector<std::uint32_t> noiseSectors; // sectors filled with incompressible noise
  std::string title = "Fixture";
  std::string password;    // UTF-8, as the header keeps it
  std::string description; // UTF-8
  // The drive's TOC; when left empty, a data track from 0 (audio for type 3) followed by the
  // tracks above, with the lead-out at sectorCount.
  CdToc driveToc{};
};

// The stored bytes of sector n of such an image (cooked for type 1, raw of mode 1 for even and
// mode 2 for odd n otherwise).
Bytes QniSectorBytes(const QniImage& image, std::uint32_t n);
// The user data a cooked read of sector n returns.
Bytes QniCookedBytes(const QniImage& image, std::uint32_t n);
// Writes the image with the control library's QNI writer.
Bytes WriteQni(const QniImage& image);

// A FarStone container image. Unblocked: sectors from file offset 0, the header written over the
// start of sector 0. Blocked: blocks of sectorsPerBlock sectors, imploded unless listed as stored,
// then the index. The sectors are CookedSector(n), or for an unblocked image with a volume those of
// PlainIso.
struct FarStoneSpec {
  std::uint32_t sectorTotal = 0;
  std::uint32_t sectorsPerBlock = 0;
  std::vector<std::uint32_t> storedBlocks;
  int literalMode = 1;
  int dictionaryBits = 6;
  std::uint32_t noData = 0;
  std::uint32_t trackCount = 0;
  std::uint32_t noTrackTable = 0;
  bool withVolume = false;          // unblocked: a primary volume descriptor at sector 16
  std::uint32_t shortLastBlock = 0; // the last block holds this many sectors fewer
};
Bytes FarStoneSector(const FarStoneSpec& spec, std::uint32_t n);
Bytes FarStoneImage(const FarStoneSpec& spec);
// The track table a FarStone fixture carries at 4096 when it has one.
Bytes FarStoneTrackTable();

// Writes bytes into a file of the test's temporary folder and returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);
Bytes ReadWholeFile(const std::string& path);

// What a shell command (xorriso, as the tests' oracle) printed; throws when it failed.
std::string RunCommand(const std::string& command);

} // namespace fixtures
