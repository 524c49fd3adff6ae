/*
 * Sets up a simulated kernel for QNVDRIVE.SYS and loads the driver into it. The registry keys,
 * optional values, path map, debug log and taken drive letters are put in place before the load,
 * and an optional hook can change the kernel just before `LoadDriver` runs. `entryStatus` holds
 * `DriverEntry`'s result, `Open` reaches devices through their `\DosDevices` names, and `Unload`
 * unloads the driver.
 */
#include "tests/drivers/nt/InstalledDriver.h"
#include "tests/support/BuildTree.h"

namespace nttest {

// Packs the value least significant byte first: 0x01020304 becomes bytes 04 03 02 01.
nt::RegistryValue DriverSetup::Dword(std::uint32_t value) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<char>(value >> (8 * i));
  }
  return {REG_DWORD, data};
}

nt::RegistryValue DriverSetup::Binary(std::uint32_t value) {
  nt::RegistryValue stored = Dword(value);
  stored.type = REG_BINARY;
  return stored;
}

InstalledDriver::InstalledDriver(const DriverSetup& setup) : InstalledDriver(setup, nullptr) {}

InstalledDriver::InstalledDriver(const DriverSetup& setup,
                                 const std::function<void(nt::Kernel&)>& beforeLoad) {
  registry->CreateKey(kVcdRegistryKey);
  registry->CreateKey(kVcdServiceKey);
  if (setup.count) {
    registry->SetValue(kVcdRegistryKey, "NumOfCDROMs", *setup.count);
  }
  if (setup.symbol) {
    registry->SetString(kVcdRegistryKey, "Symbol", *setup.symbol);
  }
  kernel.SetRegistry(registry);
  kernel.SetPathMap(paths);
  kernel.SetDebugLog(setup.debugLog);
  for (char letter : setup.takenLetters) {
    (void)kernel.EnterDriveLetter(letter);
  }
  // Runs after all setup and just before the load, so faults armed here hit only `DriverEntry`'s
  // own service calls.
  if (beforeLoad) {
    beforeLoad(kernel);
  }
  entryStatus = kernel.LoadDriver(qnvtest::BinDir() + "/QNVDRIVE.SYS", kVcdServiceKey, &driverId);
}

std::unique_ptr<nt::DeviceHandle> InstalledDriver::Open(const std::string& dosName) {
  std::unique_ptr<nt::DeviceHandle> handle;
  // Any failing status comes back as nullptr, so callers can test for presence alone.
  if (!NT_SUCCESS(kernel.Open("\\DosDevices\\" + dosName, &handle))) {
    return nullptr;
  }
  return handle;
}

void InstalledDriver::Unload() {
  kernel.UnloadDriver(driverId);
}

} // namespace nttest
