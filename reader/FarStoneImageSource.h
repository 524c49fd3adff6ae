// FarStone container images in the reader library (kind 4), with an input buffer of their own.
#pragma once

#include "engine/FarStoneReader.h"
#include "reader/ImageSource.h"

namespace reader {

class FarStoneImageSource final : public ImageSource {
public:
  // state_ takes input_, which member order builds first; Open reads the file without its track
  // table.
  FarStoneImageSource(engine::EngineHost& host, engine::ImageFile& file)
      : file_(file), input_(host), state_(input_) {
    state_.Open(file_, /*withTrackTable=*/false);
  }

  ReaderKind GetKind() const override { return ReaderKind::FarStone; }
  std::uint32_t GetSectorSize() const override { return 2048; }
  // The count follows the file's length, read again on each call.
  std::uint32_t GetSectorCount() const override { return state_.SectorCount(file_.Length()); }
  int ReadSector(std::uint32_t sector, void* buffer, bool raw) override {
    return state_.ReadSector(file_, sector, buffer, raw);
  }
  // Both queries return false: this source offers no TOC or session data.
  bool GetToc(CdToc*) const override { return false; }
  bool GetSessionInfo(CdSessionInfo*) const override { return false; }

private:
  // A reference only: the file must outlive this source, which the reader's Close order keeps.
  engine::ImageFile& file_;
  engine::FarStoneInput input_;
  engine::FarStoneReader state_;
};

} // namespace reader
