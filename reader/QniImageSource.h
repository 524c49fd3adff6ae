// QNI images in the reader library (kind 1): the engine's QNI reader without the audio tracks.
#pragma once

#include "engine/QniReader.h"
#include "reader/ImageSource.h"

namespace reader {

class QniImageSource final : public ImageSource {
public:
  // Opens the state at once; a source exists once the magic matched, even when later reads fail.
  QniImageSource(engine::EngineHost& host, engine::ImageFile& file);

  ReaderKind GetKind() const override { return ReaderKind::Qni; }
  std::uint32_t GetSectorSize() const override { return state_.SectorSize(); }
  std::uint32_t GetSectorCount() const override { return state_.SectorCount(file_.Length()); }
  int ReadSector(std::uint32_t sector, void* buffer, bool raw) override {
    return state_.ReadSector(file_, sector, buffer, raw);
  }
  bool GetToc(CdToc* toc) const override;
  bool GetSessionInfo(CdSessionInfo* session) const override;

private:
  engine::ImageFile& file_;
  engine::QniReader state_;
};

} // namespace reader
