// Arbitrary bytes as a disc's sectors from 16 on: mount, walk the tree (bounded), look up paths
// and read files, as the file calls on a CD drive would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cdfs/Cdfs.h"

namespace {

// Serves the fuzz input as a disc: every sector below 16 reads as zeros, and sector 16 onward maps
// to consecutive 2048-byte slices of the input.
class InputSource final : public cdfs::SectorSource {
public:
  InputSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Sectors are read one by one and the loop stops at the first one past the input, so a run
    // that overruns fails as a whole even though its earlier sectors were already written.
    for (std::uint32_t i = 0; i < count; ++i, out += 2048) {
      // lba is widened to 64 bits so that lba + i cannot wrap back to a low sector.
      if (!Sector(std::uint64_t{lba} + i, out)) {
        return false;
      }
    }
    return true;
  }
  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The front 24 bytes are filled with 0x55 and the user data lands 24 bytes in, so the buffer
    // must hold 2072 bytes.
    std::memset(out, 0x55, 24);
    return Sector(lba, out + 24);
  }

private:
  bool Sector(std::uint64_t lba, std::uint8_t* out) {
    if (lba < 16) {
      std::memset(out, 0, 2048);
      return true;
    }
    // For example, lba 17 gives offset 2048 and needs an input of at least 4096 bytes, since a
    // partial last sector fails.
    std::uint64_t at = (lba - 16) * 2048;
    if (at + 2048 > size_) {
      return false;
    }
    std::memcpy(out, data_ + at, 2048);
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
};

void Walk(const cdfs::Volume& volume, const cdfs::Entry& dir, int depth, int* budget) {
  // The budget is shared by the whole walk and spent once per directory visited, so at most 64
  // directories are visited and none deeper than 8.
  if (depth > 8 || --*budget < 0) {
    return;
  }
  std::optional<std::vector<cdfs::Entry>> entries = volume.List(dir);
  if (!entries) {
    return;
  }
  // At 9000 bytes, the first read of each file asks for more than four sectors' worth.
  std::vector<std::uint8_t> buffer(9000);
  for (const cdfs::Entry& e : *entries) {
    if (e.directory) {
      Walk(volume, e, depth + 1, budget);
    } else {
      // The results are ignored. The second read starts 10 bytes before the file's end and asks
      // for 100, so it always runs past the end.
      std::size_t got = 0;
      (void)volume.Read(e, 0, buffer.data(), buffer.size(), &got);
      (void)volume.Read(e, e.size > 10 ? e.size - 10 : 0, buffer.data(), 100, &got);
    }
    (void)volume.Lookup(e.name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputSource source(data, size);
  std::optional<cdfs::Volume> volume = cdfs::Volume::Mount(source);
  if (volume) {
    int budget = 64;
    Walk(*volume, volume->Root(), 0, &budget);
    (void)volume->Lookup("A\\B\\C\\D.TXT");
  }
  return 0;
}
