// A file on a disc behind its drive letter, as both kinds of drive serve it: read-only, with a
// position and a size, its bytes from wherever the disc keeps them.
#pragma once

#include <cstdint>

#include "qnvwin32/Providers.h"
#include "windows.h"

namespace scsi {

class ReadOnlyFile : public qnvwin32::Device {
public:
  explicit ReadOnlyFile(std::uint64_t size) : size_(size) {}

  DWORD IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*, bool) override {
    return ERROR_INVALID_FUNCTION;
  }
  DWORD Read(void* buffer, DWORD size, DWORD* read) final {
    std::size_t got = 0;
    if (!ReadAt(position_, buffer, size, &got)) {
      *read = 0;
      return ERROR_CRC; // as Windows reports a sector the drive could not read
    }
    position_ += got;
    *read = static_cast<DWORD>(got);
    return ERROR_SUCCESS;
  }
  DWORD Write(const void*, DWORD, DWORD* written) final {
    *written = 0;
    return ERROR_ACCESS_DENIED;
  }
  DWORD Seek(std::int64_t distance, DWORD method, std::uint64_t* position) final {
    std::int64_t base = method == FILE_BEGIN     ? 0
                        : method == FILE_CURRENT ? static_cast<std::int64_t>(position_)
                                                 : static_cast<std::int64_t>(size_);
    if (base + distance < 0) {
      return ERROR_NEGATIVE_SEEK;
    }
    position_ = static_cast<std::uint64_t>(base + distance);
    *position = position_;
    return ERROR_SUCCESS;
  }
  DWORD Size(std::uint64_t* size) final {
    *size = size_;
    return ERROR_SUCCESS;
  }

protected:
  // Up to size bytes from offset (fewer only at the end of the file); false when the disc could
  // not be read.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) = 0;

private:
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

} // namespace scsi
