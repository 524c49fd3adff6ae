// The system root: the one folder where everything Windows keeps machine-wide lives (registry
// hives, the machine configuration with its disks and drives, drive C:'s folder). QNV_ROOT names
// it; without it the root is $XDG_DATA_HOME/qnvdrive. A root is made on first use, mode 0700, with
// the folders and registry keys that a fresh Windows has.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qnvwin32 {

enum class Platform { Nt, Win9x };

// What the machine has. Its letters are the kernel's (qnvwin32/DriveLetters.h): a host folder
// keeps the letter given here, a physical CD-ROM drive starts there until "SYSTEM\MountedDevices"
// moves it, and the virtual drives' letters are their driver's.
enum class DriveKind {
  HostFolder, // a fixed disk whose files are a host folder
  PhysicalCd, // a real or simulated CD-ROM drive, served in the calling process by its provider
};

struct DriveEntry {
  char letter = 0; // 'A'..'Z'
  DriveKind kind = DriveKind::HostFolder;
  // HostFolder: absolute host folder; PhysicalCd: the drive's id, unique in the machine (its
  // provider's name for it, and its MountedDevices data)
  std::string target;
};

struct ShareEntry {
  std::string name;       // "\\server\share", compared without regard to ASCII case
  std::string hostFolder; // absolute
};

struct MachineConfig {
  Platform platform = Platform::Nt;
  std::vector<DriveEntry> drives;
  std::vector<ShareEntry> shares;
  // Modules ("Shlwapi.dll") and exports ("USER32!BroadcastSystemMessage") that this machine does
  // not have: the one switch behind every "is it installed" path of the system.
  std::vector<std::string> hidden;
  // Letters of "virtual" lines of an older configuration: ignored (the kernel host says so).
  std::vector<char> ignoredVirtual;

  [[nodiscard]] const DriveEntry* Drive(char letter) const;
  [[nodiscard]] bool IsHidden(const std::string& moduleName, const char* exportName) const;
};

// The root folder of this process (absolute host path), made on first use.
std::string RootPath();

// The machine configuration of the current root, read once per root and kept.
MachineConfig Machine();
// The same, shared, so that hot paths do not copy it; a change or a switch of the root puts a
// new object in its place, so that what was derived from an older one can tell.
std::shared_ptr<const MachineConfig> CurrentMachine();

// Replaces the machine configuration of the current root (written atomically); the change is
// seen by this process at once and by processes that start afterwards.
[[nodiscard]] bool SaveMachine(const MachineConfig& config);

// Makes a fresh root at path (which must not hold one yet) for the given platform.
[[nodiscard]] bool CreateRoot(const std::string& path, Platform platform);

// Switches this process to another root: QNV_ROOT is set (children inherit it) and everything
// cached from the previous root is dropped. An empty path goes back to the default root. Handles
// opened under the previous root stay valid.
void UseRoot(const std::string& path);

// Counts root switches, so that modules holding cached root state know when to drop it.
unsigned RootGeneration();

// The Windows folder and the system folder in Windows form ("C:\WINDOWS", "C:\WINDOWS\System32").
std::string WindowsFolder();
std::string SystemFolder();

} // namespace qnvwin32
