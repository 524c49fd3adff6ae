// QNVDRIVE.SYS installed in a fresh in-process kernel: the registry values the installer and
// the drive setup write, the letters the machine already has, then the load and DriverEntry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qnvnt/Kernel.h"

namespace nttest {

inline constexpr char kVcdRegistryKey[] = R"(\Registry\Machine\SOFTWARE\!Velm\QNVDRIVE)";
inline constexpr char kVcdServiceKey[] =
    R"(\Registry\Machine\System\CurrentControlSet\Services\QNVDRIVE)";

struct DriverSetup {
  // NumOfCDROMs as stored (REG_DWORD by the installer, REG_BINARY by the drive setup); none
  // leaves the value out.
  std::optional<nt::RegistryValue> count = Dword(2);
  std::optional<std::string> symbol = std::string("DEF");
  std::string takenLetters; // entered before the driver loads
  bool debugLog = false;

  static nt::RegistryValue Dword(std::uint32_t value);
  static nt::RegistryValue Binary(std::uint32_t value);
};

class InstalledDriver {
public:
  explicit InstalledDriver(const DriverSetup& setup = {});
  // The same, with beforeLoad run on the fresh kernel just before the driver loads (a test's
  // faults for DriverEntry).
  InstalledDriver(const DriverSetup& setup, const std::function<void(nt::Kernel&)>& beforeLoad);

  // "\DosDevices\NAME" opened, or null.
  std::unique_ptr<nt::DeviceHandle> Open(const std::string& dosName);
  void Unload();

  nt::Kernel kernel;
  std::shared_ptr<nt::MemoryRegistry> registry = std::make_shared<nt::MemoryRegistry>();
  std::shared_ptr<nt::FolderPathMap> paths = std::make_shared<nt::FolderPathMap>();
  NTSTATUS entryStatus = STATUS_UNSUCCESSFUL;
  int driverId = 0;
};

} // namespace nttest
