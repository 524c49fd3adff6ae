// The reader library's per-format reader, one per image kind, over the reader's open file.
#pragma once

#include <cstdint>

#include "records/CdToc.h"
#include "records/ImageKinds.h"
#include "engine/EngineHost.h"

namespace reader {

class ImageSource {
public:
  virtual ~ImageSource() = default;
  virtual ReaderKind GetKind() const = 0;
  virtual std::uint32_t GetSectorSize() const = 0;
  virtual std::uint32_t GetSectorCount() const = 0;
  // One sector, cooked (2048 bytes) or raw (2352); positive on success, 0 on failure.
  virtual int ReadSector(std::uint32_t sector, void* buffer, bool raw) = 0;
  // Copies of the table of contents and session information; false, nothing written, when the
  // kind has none.
  virtual bool GetToc(CdToc* toc) const = 0;
  virtual bool GetSessionInfo(CdSessionInfo* session) const = 0;
};

} // namespace reader
