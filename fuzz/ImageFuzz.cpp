// Arbitrary bytes as an image: opened and read through the reader library's object and through
// both drivers' engines, with the insert request's kind (plain, QNI, FCD basic or extended),
// plain-image fields and the audio requests' frame and track taken from the input too (any local
// process can send an insert).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/DriveEngine.h"
#include "fuzz/ImageFuzzInput.h"
#include "reader/QniSource.h"

namespace {

// The image bytes that follow the prefix. Its address also serves as the library's path.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

class InputFile final : public engine::ImageFile {
public:
  explicit InputFile(Input in) : in_(in) {}
  // Reads are clamped to the input's end. For example, with a 100-byte input, 20 bytes at offset
  // 90 yield 10, and any offset at or past 100 yields 0.
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset >= in_.size) {
      return 0;
    }
    std::size_t n = size < in_.size - offset ? size : in_.size - offset;
    std::memcpy(buffer, in_.data + offset, n);
    return n;
  }
  std::uint64_t Length() override { return in_.size; }

private:
  Input in_;
};

// The path is really an Input pointer and becomes the handle as it is, so no file is opened and
// CloseInput has nothing to release.
std::uintptr_t OpenInput(const char* path) {
  return reinterpret_cast<std::uintptr_t>(reinterpret_cast<const Input*>(path));
}
std::uint32_t InputLength(std::uintptr_t handle) {
  // The size is truncated to 32 bits.
  return static_cast<std::uint32_t>(reinterpret_cast<const Input*>(handle)->size);
}
std::uint32_t ReadInput(std::uintptr_t handle, std::uint32_t size, std::uint32_t offset,
                        void* buffer) {
  InputFile file(*reinterpret_cast<const Input*>(handle));
  return static_cast<std::uint32_t>(file.Read(offset, buffer, size));
}
void CloseInput(std::uintptr_t) {}

// The prefix's sector sets the read positions: sector 3 reads 3000 bytes from 6244 and four raw
// sectors from 3.
void ThroughLibrary(Input image, std::uint8_t sector) {
  DiscImageReader* reader = nullptr;
  // Only a return of 1 goes on.
  if (RD_CreateInstance(&reader) != 1) {
    return;
  }
  reader->SetFileCallbacks(OpenInput, InputLength, ReadInput, CloseInput);
  // The "path" is the input itself; the callbacks above know.
  if (reader->Open(reinterpret_cast<const char*>(&image)) == 1) {
    DiscImageInfo info{};
    (void)reader->GetInfo(&info);
    // 8 × 2352 = 18816 bytes, enough for 5000 bytes or four raw sectors.
    std::vector<std::uint8_t> buffer(8 * 2352);
    (void)reader->ReadBytes(5000, 0, buffer.data());
    (void)reader->ReadBytes(2048, 16 * 2048, buffer.data());
    (void)reader->ReadBytes(3000, sector * 2048u + 100, buffer.data());
    (void)reader->ReadRaw(4, sector, buffer.data());
    (void)reader->ReadRaw(2, info.sectorCount > 0 ? info.sectorCount - 1 : 0, buffer.data());
  }
  // Runs whether or not Open succeeded.
  RD_DeleteInstance(reader);
}

void ThroughDriver(Input image, const fuzzinput::ImagePrefix& prefix,
                   engine::EnginePersonality personality) {
  engine::HeapHost host;
  engine::DriveEngine engine(host, personality);
  engine.EngineInitTables();
  InputFile file(image);
  engine::VirtualDrive drive;
  // The drive index is 0 to 25, one per letter.
  drive.driveIndex = prefix.sector % 26;
  if (prefix.plain == fuzzinput::kMountPlain) {
    drive.mount.plainImage = 1;
    drive.mount.typeOrOffset = prefix.typeOrOffset;
    drive.mount.anchorSector = prefix.anchorSector;
    // 0 and 1 stand for 2048 and 2352; any other value passes through unchanged, so odd sizes
    // reach OpenImage.
    drive.mount.sectorSize = prefix.sectorSize == 0   ? 2048
                             : prefix.sectorSize == 1 ? 2352
                                                      : prefix.sectorSize;
  } else {
    drive.mount.typeOrOffset = static_cast<std::int32_t>(fuzzinput::MountedContainer(prefix));
  }
  engine.OpenImage(file, drive);
  std::uint8_t buffer[2352];
  // The first 60 sectors are read both cooked and raw, then the audio frame is read as a sector
  // number.
  for (std::uint32_t n = 0; n < 60; ++n) {
    (void)engine.ReadImageSector(file, drive, n, buffer, false);
    (void)engine.ReadImageSector(file, drive, n, buffer, true);
  }
  (void)engine.ReadImageSector(file, drive, prefix.frame, buffer, false);
  CdToc toc;
  (void)engine.GetImageToc(drive, &toc);
  CdSessionInfo session;
  (void)engine.GetImageSessionInfo(drive, &session);
  char name[128];
  std::uint32_t offset = 0, track = 0;
  // If a track is found, there must be a zero byte among the 128, or the run traps.
  if (engine.QniFindAudioTrack(drive, prefix.frame, name, &offset, &track) &&
      std::memchr(name, 0, sizeof name) == nullptr) {
    __builtin_trap(); // a track name is always terminated
  }
  std::uint8_t q[16];
  (void)engine.QniFillSubQ(drive, prefix.track, q);
  (void)engine.GetAudioTrackTable(drive);
  (void)engine.GetFarStoneTrackTable(drive);
  (void)engine.GetAudioTableBuilder(drive);
  // After the close, a read of sector 1 runs on the closed drive.
  engine.CloseImage(drive);
  (void)engine.ReadImageSector(file, drive, 1, buffer, false);
  engine.OpenImage(file, drive); // re-insert over a closed state
  engine.EngineFreeTables();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzinput::ImagePrefix prefix{};
  if (size < sizeof prefix) {
    return 0;
  }
  // The prefix is copied out so its fields are read without alignment demands on the input.
  std::memcpy(&prefix, data, sizeof prefix);
  Input image{data + sizeof prefix, size - sizeof prefix};
  ThroughLibrary(image, prefix.sector);
  // Both personalities get the same bytes and prefix.
  ThroughDriver(image, prefix, engine::EnginePersonality::Nt);
  ThroughDriver(image, prefix, engine::EnginePersonality::Win9x);
  return 0;
}
