// The kernel host's drive letters: the machine's own, entered at every boot as the mount manager
// enters them, and the table of every "\DosDevices\X:" link, published for the programs of the
// root whenever a link changes (a driver's IoCreateSymbolicLink at any time included).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "qnvnt/Kernel.h"
#include "qnvwin32/DriveLetters.h"

namespace qnvkernel {

class DriveLetters {
public:
  // Observes the kernel's links from now on.
  explicit DriveLetters(nt::Kernel& kernel);
  ~DriveLetters();
  DriveLetters(const DriveLetters&) = delete;
  DriveLetters& operator=(const DriveLetters&) = delete;

  // Enters the host folders' letters and the physical CD-ROM drives' (where MountedDevices puts
  // them, writing the value of a drive seen for the first time), in place of an earlier boot's.
  // A letter that cannot be entered is logged.
  void EnterMachineLetters();
  // While held, link changes wait for the next Publish: a boot or a restart makes many.
  void Hold();
  // Releases the hold and publishes the links as they are now.
  void Publish();
  // The host ends: the table keeps only the machine's letters, and nothing is published after.
  void Stop();
  // The letters of the machine's own drives, as entered.
  [[nodiscard]] std::string MachineLetterSet();
  // Letters of devices that are no "\DosDevices\" link (the Windows 9x DCBs), published with
  // the links from now on.
  void SetExtraLetters(std::vector<qnvwin32::DriveLetter> letters);

private:
  void PublishLocked();
  nt::Kernel& kernel_;
  std::atomic<bool> held_{false};
  std::mutex lock_; // guards everything below; never held while the kernel calls back
  std::vector<qnvwin32::DriveLetter> machine_;
  std::vector<qnvwin32::DriveLetter> extra_;
  std::vector<qnvwin32::DriveLetter> published_;
  bool anyPublished_ = false;
  bool stopped_ = false;
};

} // namespace qnvkernel
