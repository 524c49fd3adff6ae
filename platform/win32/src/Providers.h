// The provider lists behind the public seam in qnvwin32/Providers.h.
#pragma once

#include <mutex>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Providers.h"

namespace qnvwin32 {

// The providers to ask for a device, newest first (the physical drives' loader before them
// while it has not run).
std::vector<DeviceProvider*> DeviceProviders();
// The registered ones only, newest first.
std::vector<DeviceProvider*> RegisteredDeviceProviders();
// The provider that claims the letter, with the drive type it answered, or nullptr. A physical
// CD-ROM letter that none claims loads the physical drives' providers (once) and asks again.
DriveProvider* DriveProviderFor(char letter, UINT* type);

// The physical CD-ROM letters' providers (PhysicalDrives.cpp). True when the letter is a
// physical CD-ROM drive of the machine and their library is loaded, loading it the first time.
bool LoadPhysicalDriveProviders(char letter);
// The provider that opens "\\.\X:" of a physical letter after loading the library, while the
// library has not been looked for; nullptr afterwards.
DeviceProvider* PhysicalDriveLoaderProvider();

// Handles of devices and of files on provider drives.
class DeviceObject : public KernelObject {
public:
  explicit DeviceObject(std::unique_ptr<Device> device) : device(std::move(device)) {}
  std::unique_ptr<Device> device;
};

} // namespace qnvwin32
