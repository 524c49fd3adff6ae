// The reader object and the library's two exports.
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "records/QniFormat.h"
#include "reader/CallbackFile.h"
#include "reader/FarStoneImageSource.h"
#include "reader/IsoImageSource.h"
#include "reader/QniImageSource.h"
#include "reader/QniSource.h"

namespace reader {
namespace {

// Owns the callbacks, the open handle, the file view over it and the format source chosen at Open;
// Close tears these down in the reverse order.
class DiscImageReaderImpl final : public DiscImageReader {
public:
  ~DiscImageReaderImpl() { Close(); }

  void SetFileCallbacks(ImageOpenCallback open, ImageLengthCallback length, ImageReadCallback read,
                        ImageCloseCallback close) override {
    callbacks_ = {open, length, read, close};
  }

  // Any earlier image is closed first; all four callbacks and a path are required, and a zero
  // handle from open counts as failure.
  int Open(const char* path) override {
    Close();
    if (callbacks_.open == nullptr || callbacks_.length == nullptr ||
        callbacks_.read == nullptr || callbacks_.close == nullptr || path == nullptr) {
      return 0;
    }
    handle_ = callbacks_.open(path);
    if (handle_ == 0) {
      return 0;
    }
    // file_ refers to callbacks_ rather than holding its own copy, so it reads through whatever
    // callbacks_ holds.
    file_.emplace(callbacks_, handle_);
    // FarStone before plain: an unblocked FarStone image holds a volume descriptor at 32768.
    if (TryQni() || TryFarStone() || TryPlainImage()) {
      return 1;
    }
    Close();
    return 0;
  }

  // Returns 1 even when the source has no TOC or session info; the results of those two calls are
  // ignored.
  int GetInfo(DiscImageInfo* info) override {
    if (handle_ == 0 || !source_ || info == nullptr) {
      return 0;
    }
    info->kind = static_cast<std::uint32_t>(source_->GetKind());
    info->sectorSize = source_->GetSectorSize();
    info->sectorCount = source_->GetSectorCount();
    (void)source_->GetToc(&info->toc);
    (void)source_->GetSessionInfo(&info->sessionInfo);
    return 1;
  }

  // Splits the byte range at cooked sector boundaries: with sector size S, offset S + 10 and count
  // S read S - 10 bytes from sector 1 through bounce_, then 10 bytes from sector 2.
  int ReadBytes(std::uint32_t count, std::uint32_t byteOffset, void* buffer) override {
    if (handle_ == 0 || !source_) {
      return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t offset = byteOffset;
    while (count > 0) {
      auto sector = static_cast<std::uint32_t>(offset / kCookedSectorSize);
      std::uint32_t within = static_cast<std::uint32_t>(offset % kCookedSectorSize);
      std::uint32_t take = std::min(count, kCookedSectorSize - within);
      // A full sector is taken only when within is 0 and at least a sector is left.
      if (take == kCookedSectorSize) {
        // Whole sectors go straight to the caller.
        if (source_->ReadSector(sector, out, false) <= 0) {
          return 0;
        }
      } else {
        if (source_->ReadSector(sector, bounce_, false) <= 0) {
          return 0;
        }
        std::memcpy(out, bounce_ + within, take);
      }
      out += take;
      offset += take;
      count -= take;
    }
    return 1;
  }

  // Raw reads need a source whose sector size is kRawSectorSize; sector i goes straight to the
  // caller's buffer at i times that size.
  int ReadRaw(std::uint32_t count, std::uint32_t firstSector, void* buffer) override {
    if (handle_ == 0 || !source_ || source_->GetSectorSize() != kRawSectorSize) {
      return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t sector = std::uint64_t{firstSector} + i;
      // The 64-bit sum ends a run that would pass sector UINT32_MAX instead of wrapping to sector
      // 0.
      if (sector > UINT32_MAX ||
          source_->ReadSector(static_cast<std::uint32_t>(sector), out + i * kRawSectorSize,
                              true) <= 0) {
        return 0;
      }
    }
    return 1;
  }

  // source_ goes before file_ and file_ before the handle, since each reads through the next; with
  // no handle open only the resets happen.
  void Close() override {
    source_.reset();
    file_.reset();
    if (handle_ != 0) {
      callbacks_.close(handle_);
      handle_ = 0;
    }
  }

private:
  // A QNI image starts with kQniMagic in its first four bytes.
  bool TryQni() {
    char magic[4];
    if (!engine::ReadExact(*file_, 0, magic, sizeof magic) ||
        std::memcmp(magic, kQniMagic, sizeof magic) != 0) {
      return false;
    }
    source_.reset(new (std::nothrow) QniImageSource(host_, *file_));
    return source_ != nullptr;
  }

  // The magic is checked within a 256-byte head, so a file shorter than 256 bytes is never taken
  // as FarStone.
  bool TryFarStone() {
    char head[256];
    if (!engine::ReadExact(*file_, 0, head, sizeof head) ||
        std::memcmp(head, engine::kFarStoneMagic, sizeof engine::kFarStoneMagic) != 0) {
      return false;
    }
    source_.reset(new (std::nothrow) FarStoneImageSource(host_, *file_));
    return source_ != nullptr;
  }

  // The last format tried; accepted only if FindPrimaryVolume finds a layout.
  bool TryPlainImage() {
    std::optional<engine::PlainLayout> layout = engine::FindPrimaryVolume(*file_);
    if (!layout) {
      return false;
    }
    source_.reset(new (std::nothrow) IsoImageSource(*file_, *layout));
    return source_ != nullptr;
  }

  engine::HeapHost host_;
  ImageFileCallbacks callbacks_;
  std::uintptr_t handle_ = 0;
  std::optional<CallbackFile> file_;
  std::unique_ptr<ImageSource> source_;
  // Holds one cooked sector for the partial reads of ReadBytes.
  std::uint8_t bounce_[kCookedSectorSize];
};

} // namespace
} // namespace reader

// Returns 1 with a new reader, and 0 for a null out or a failed allocation.
QNISOURCE_API int RD_CreateInstance(DiscImageReader** out) {
  if (out == nullptr) {
    return 0;
  }
  *out = new (std::nothrow) reader::DiscImageReaderImpl();
  return *out != nullptr ? 1 : 0;
}

QNISOURCE_API void RD_DeleteInstance(DiscImageReader* reader) {
  // The only place a reader is freed; the object has no destructor slot of its own.
  delete static_cast<reader::DiscImageReaderImpl*>(reader);
}
