// The provider lists behind the public seam in qnvwin32/Providers.h.
#pragma once

#include <mutex>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Providers.h"

namespace qnvwin32 {

// A snapshot, newest first.
std::vector<DeviceProvider*> DeviceProviders();
// The provider that claims the letter, with the drive type it answered, or nullptr.
DriveProvider* DriveProviderFor(char letter, UINT* type);

// Handles of devices and of files on provider drives.
class DeviceObject : public KernelObject {
public:
  explicit DeviceObject(std::unique_ptr<Device> device) : device(std::move(device)) {}
  std::unique_ptr<Device> device;
};

} // namespace qnvwin32
