/*
 * Keeps process-wide lists of device and drive providers under one mutex, with the newest
 * registration first. Lookups copy a list while holding the lock and then ask the providers
 * without it. Device lookups put the physical drives' loader ahead of the registered providers
 * whenever PhysicalDriveLoaderProvider returns one. If no provider claims a drive letter, the
 * lookup calls LoadPhysicalDriveProviders and, when that succeeds, searches once more.
 */
#include "Providers.h"

#include <algorithm>

namespace qnvwin32 {

namespace {

struct ProviderLists {
  std::mutex mutex; // guards both lists
  std::vector<DeviceProvider*> devices;
  std::vector<DriveProvider*> drives;
};

ProviderLists& Lists() {
  // Heap-allocated and never freed, so the lists are not destroyed at exit while late callers may
  // still use them.
  static auto* lists = new ProviderLists;
  return *lists;
}

template <typename T> void Remove(std::vector<T*>& list, T* provider) {
  list.erase(std::remove(list.begin(), list.end(), provider), list.end());
}

} // namespace

void RegisterDeviceProvider(DeviceProvider* provider) {
  std::lock_guard lock(Lists().mutex);
  // Inserting at the front lets the newest registration win lookups. Registering the same pointer
  // twice keeps two entries, and Remove drops both.
  Lists().devices.insert(Lists().devices.begin(), provider);
}

void UnregisterDeviceProvider(DeviceProvider* provider) {
  std::lock_guard lock(Lists().mutex);
  Remove(Lists().devices, provider);
}

void RegisterDriveProvider(DriveProvider* provider) {
  std::lock_guard lock(Lists().mutex);
  Lists().drives.insert(Lists().drives.begin(), provider);
}

void UnregisterDriveProvider(DriveProvider* provider) {
  std::lock_guard lock(Lists().mutex);
  Remove(Lists().drives, provider);
}

std::vector<DeviceProvider*> RegisteredDeviceProviders() {
  std::lock_guard lock(Lists().mutex);
  return Lists().devices;
}

std::vector<DeviceProvider*> DeviceProviders() {
  std::vector<DeviceProvider*> devices = RegisteredDeviceProviders();
  if (DeviceProvider* loader = PhysicalDriveLoaderProvider()) {
    devices.insert(devices.begin(), loader);
  }
  return devices;
}

namespace {

DriveProvider* ClaimingProvider(char letter, UINT* type) {
  std::vector<DriveProvider*> drives;
  {
    std::lock_guard lock(Lists().mutex);
    // Copy under the lock, then call DriveType without it, so a provider can register or
    // unregister providers during that call without deadlocking on the mutex.
    drives = Lists().drives;
  }
  for (DriveProvider* provider : drives) {
    UINT t = provider->DriveType(letter);
    if (t != DRIVE_UNKNOWN) {
      if (type != nullptr) {
        *type = t;
      }
      return provider;
    }
  }
  return nullptr;
}

} // namespace

DriveProvider* DriveProviderFor(char letter, UINT* type) {
  DriveProvider* provider = ClaimingProvider(letter, type);
  // Loading is tried only after a miss. The second search sees whatever the load left in the
  // lists.
  if (provider == nullptr && LoadPhysicalDriveProviders(letter)) {
    provider = ClaimingProvider(letter, type);
  }
  return provider;
}

} // namespace qnvwin32
