// Plain ISO and BIN images in the reader library (kind 5), located by their primary volume
// descriptor, anchored at sector 16. The sectors before it (the system area) read as zeros.
#pragma once

#include "engine/PlainReader.h"
#include "reader/ImageSource.h"

namespace reader {

class IsoImageSource final : public ImageSource {
public:
  IsoImageSource(engine::ImageFile& file, const engine::PlainLayout& layout)
      : file_(file), layout_(layout) {}

  ReaderKind GetKind() const override { return ReaderKind::Plain; }
  std::uint32_t GetSectorSize() const override { return layout_.sectorSize; }
  std::uint32_t GetSectorCount() const override;
  int ReadSector(std::uint32_t sector, void* buffer, bool raw) override;
  bool GetToc(CdToc*) const override { return false; }
  bool GetSessionInfo(CdSessionInfo*) const override { return false; }

private:
  engine::ImageFile& file_;
  engine::PlainLayout layout_;
};

} // namespace reader
