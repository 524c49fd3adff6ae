// The reader's open image as the engine sees it: reads through the host's callbacks.
#pragma once

#include <cstdint>

#include "engine/EngineHost.h"
#include "reader/QniSource.h"

namespace reader {

class CallbackFile final : public engine::ImageFile {
public:
  CallbackFile(const ImageFileCallbacks& callbacks, std::uintptr_t handle)
      : callbacks_(callbacks), handle_(handle) {}

  // The callback takes a 32-bit offset: a position beyond it fails instead of wrapping to the
  // start of the file.
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset > UINT32_MAX || size > UINT32_MAX || callbacks_.read == nullptr) {
      return 0;
    }
    std::uint32_t got = callbacks_.read(handle_, static_cast<std::uint32_t>(size),
                                        static_cast<std::uint32_t>(offset), buffer);
    return got > size ? 0 : got;
  }

  std::uint64_t Length() override {
    return callbacks_.length != nullptr ? callbacks_.length(handle_) : 0;
  }

private:
  const ImageFileCallbacks& callbacks_;
  std::uintptr_t handle_;
};

} // namespace reader
