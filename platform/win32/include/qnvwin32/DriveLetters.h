// The drive letters of a root, as Windows has them: a letter is a drive because a
// "\DosDevices\X:" link of the kernel names something. The kernel host publishes its links
// after every change ("<root>/drive-letters", written atomically, with a generation number that
// it also stores in the small mapped file "<root>/drive-letters.generation"), and every Win32
// call of every program resolves letters through that table: a call costs no system call while
// the table has not changed. Before anything was published the table is the machine's own
// letters (its host folders, and its physical CD-ROM drives where "SYSTEM\MountedDevices" puts
// them), taken once per machine configuration: like a boot, it does not follow later renames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qnvwin32/Root.h"

namespace qnvwin32 {

// FILE_DEVICE_CD_ROM: a driver's device of this type is a CD-ROM drive.
constexpr std::uint32_t kCdRomDeviceType = 2;

enum class LetterKind : std::uint8_t {
  HostFolder, // a fixed disk whose files are a host folder
  PhysicalCd, // a physical CD-ROM drive, served in the calling process by its provider
  Device,     // a device of a loaded driver (the kernel host serves it)
};

struct DriveLetter {
  char letter = 0; // 'A'..'Z'
  LetterKind kind = LetterKind::HostFolder;
  // HostFolder: the absolute host folder. PhysicalCd: the drive's id (its MountedDevices data).
  // Device: the NT name of the device the link names.
  std::string target;
  char home = 0;                // PhysicalCd: the drive's letter in the machine configuration
  std::uint32_t deviceType = 0; // Device: FILE_DEVICE_*
  bool operator==(const DriveLetter&) const = default;
};

struct DriveLetterTable {
  std::uint64_t generation = 0;     // 0: nothing was published; the machine's own letters
  std::vector<DriveLetter> letters; // in letter order, each letter once
  [[nodiscard]] const DriveLetter* Find(char letter) const;
};

// The current root's table, as cheap to ask as a pointer copy while it did not change.
std::shared_ptr<const DriveLetterTable> CurrentDriveLetters();

// Where a physical CD-ROM drive of the machine is linked: the "\DosDevices\X:" value of
// "SYSTEM\MountedDevices" whose data is its id, else its configured letter. Host folders keep
// their letters; a CD-ROM drive whose letter a host folder (or an earlier CD-ROM drive) holds
// has none, and is listed in `refused`. With `record`, a drive that had no value gets one (the
// mount manager's first sight of a drive). Windows 9x has no MountedDevices: its physical
// drives stay at their configured letters.
std::vector<DriveLetter> MachineDriveLetters(const MachineConfig& machine, bool record,
                                             std::vector<DriveLetter>* refused = nullptr);

// The kernel host's side: replaces the current root's table (the letters in any order).
[[nodiscard]] bool PublishDriveLetters(std::vector<DriveLetter> letters);

// The MountedDevices value name of a letter ("\DosDevices\E:").
std::string MountedDevicesName(char letter);

} // namespace qnvwin32
