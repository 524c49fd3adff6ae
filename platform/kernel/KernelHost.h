// The kernel host of one root: boot (the machine's drive letters, then the kernel drivers the
// registry's service keys name) and the server that gives programs of the root their devices.
#pragma once

#include <string>
#include <vector>

#include "qnvnt/Kernel.h"

namespace qnvkernel {

class DriveLetters;
class VolumeTable;
class Win9xPersonality;
// A driver that boot loaded: its id for UnloadDriver and its service key's name.
struct LoadedDriver {
  int id = 0;
  std::string service;
};

// Enters the machine's drive letters as "\DosDevices\X:" (anew at every boot, so that a
// MountedDevices value renamed since moves its drive), then, in NT mode, loads every
// service key under HKLM "System\CurrentControlSet\Services" with Type 1 and Start 0, 1 or 2
// and runs its DriverEntry. A missing file or a failing entry is logged and skipped. The letters
// are published once the drivers made theirs. Returns the drivers that loaded, in load order.
std::vector<LoadedDriver> Boot(nt::Kernel& kernel, DriveLetters& letters);

// The host file of a service's driver: ImagePath when there is one, else
// "<system folder>\drivers\<key>.sys"; found without regard to case. Empty when it does not exist.
std::string DriverFile(const std::string& keyName, const std::string& imagePath);

// Serves one connection until the peer closes it: opens at most one device and answers its
// requests on the calling thread. The device is closed when the connection ends.
// The files of virtual drives come from the volumes. On a Windows 9x root the devices are the
// personality's VxDs.
void ServeConnection(nt::Kernel& kernel, VolumeTable& volumes, int fd,
                     Win9xPersonality* win9x = nullptr);

// A line of the host's log (stderr).
void Log(const std::string& line);

} // namespace qnvkernel
