// Reader of basic "FCD " containers (container type 1): sectors from 16 on, stored plainly from
// offset 512 (mode 0) or as blocks behind an index at 512 (mode 1). The container holds no raw
// sectors and nothing below sector 16.
#pragma once

#include <cstdint>

#include "engine/EngineHost.h"
#include "engine/FcdBlockLayer.h"
#include "engine/FcdFormat.h"

namespace engine {

class FcdBasicState {
public:
  explicit FcdBasicState(EngineHost& host) : blocks_(host) {}

  // Never fails as such: a header that cannot be read or fails its checks leaves a state whose
  // reads fail.
  void Open(ImageFile& file);
  // 2048 on success, 0 on failure.
  [[nodiscard]] int ReadSector(ImageFile& file, FcdSharedBuffers& shared, std::uint32_t sector,
                               void* buffer, bool raw);

private:
  FcdBasicHeader header_{};
  bool readable_ = false;
  FcdBlockLayer blocks_;
};

} // namespace engine
