/*
 * Keeps the published drive-letter table in step with the kernel's "\DosDevices\X:" links. The
 * constructor registers an observer that republishes on each link change unless Hold is in effect,
 * and Publish ends the hold. PublishLocked builds the table from the links, adds extra letters not
 * already present, sorts it by letter, and publishes only when it differs from the last table.
 * Stop publishes the machine letters one last time and makes every later publish return early.
 */
#include "Letters.h"

#include <algorithm>

#include "KernelHost.h"

namespace qnvkernel {

DriveLetters::DriveLetters(nt::Kernel& kernel) : kernel_(kernel) {
  // The observer takes lock_, which is why the kernel must never call back while lock_ is held.
  // held_ is atomic so it can be read without the lock.
  kernel_.SetDriveLetterObserver([this] {
    if (!held_.load()) {
      std::lock_guard lock(lock_);
      PublishLocked();
    }
  });
}

DriveLetters::~DriveLetters() {
  kernel_.SetDriveLetterObserver(nullptr);
}

void DriveLetters::EnterMachineLetters() {
  qnvwin32::MachineConfig machine = qnvwin32::Machine();
  for (char letter : machine.ignoredVirtual) {
    Log(std::string("machine.ini: \"") + letter +
        "=virtual\" ignored: a virtual drive's letter is its driver's (Symbol)");
  }
  std::vector<qnvwin32::DriveLetter> refused;
  std::vector<qnvwin32::DriveLetter> letters =
      qnvwin32::MachineDriveLetters(machine, true, &refused);
  std::vector<qnvwin32::DriveLetter> old;
  {
    std::lock_guard lock(lock_);
    // The old letters are taken under the lock and removed outside it, because RemoveDriveLetter
    // can run the observer, which takes lock_.
    old = std::move(machine_);
    machine_.clear();
  }
  for (const qnvwin32::DriveLetter& d : old) {
    kernel_.RemoveDriveLetter(d.letter);
  }
  for (const qnvwin32::DriveLetter& d : refused) {
    Log(std::string("drive letter ") + d.letter + ": is taken; the CD-ROM drive " + d.target +
        " has no letter");
  }
  std::vector<qnvwin32::DriveLetter> entered;
  for (qnvwin32::DriveLetter& d : letters) {
    // A letter the kernel refuses is logged and left out of machine_, so MachineLetterSet and Stop
    // never list it.
    if (!NT_SUCCESS(kernel_.EnterDriveLetter(d.letter))) {
      Log(std::string("drive letter ") + d.letter + ": could not be entered");
      continue;
    }
    entered.push_back(std::move(d));
  }
  // Between the removal above and this point machine_ is empty, so an unheld publish in that
  // window would omit the machine letters. Boot holds publishing for this reason.
  std::lock_guard lock(lock_);
  machine_ = std::move(entered);
}

void DriveLetters::Hold() {
  held_.store(true);
}

void DriveLetters::Publish() {
  // The hold ends before the lock is taken, so an observer call in between may publish too. The
  // comparison in PublishLocked then skips the duplicate table.
  held_.store(false);
  std::lock_guard lock(lock_);
  PublishLocked();
}

void DriveLetters::Stop() {
  std::lock_guard lock(lock_);
  if (stopped_) {
    return;
  }
  stopped_ = true;
  // Without the host the drivers' devices are gone; the machine's drives are still there.
  if (!qnvwin32::PublishDriveLetters(machine_)) {
    Log("the drive letters could not be published");
  }
}

std::string DriveLetters::MachineLetterSet() {
  std::lock_guard lock(lock_);
  std::string letters;
  for (const qnvwin32::DriveLetter& d : machine_) {
    letters += d.letter;
  }
  return letters;
}

void DriveLetters::SetExtraLetters(std::vector<qnvwin32::DriveLetter> letters) {
  std::lock_guard lock(lock_);
  extra_ = std::move(letters);
  if (!held_.load()) {
    PublishLocked();
  }
}

void DriveLetters::PublishLocked() {
  if (stopped_) {
    return;
  }
  std::vector<qnvwin32::DriveLetter> table;
  for (const nt::Kernel::DriveLetterLink& link : kernel_.DriveLetterLinks()) {
    if (link.device != nullptr) {
      // Uses the device name, or the link target when the name is empty.
      table.push_back({link.letter, qnvwin32::LetterKind::Device,
                       link.deviceName.empty() ? link.target : link.deviceName, 0,
                       link.deviceType});
      continue;
    }
    // A link without a device is kept only when its letter is one of the machine's.
    auto machine = std::find_if(machine_.begin(), machine_.end(),
                                [&link](const auto& d) { return d.letter == link.letter; });
    if (machine != machine_.end()) {
      table.push_back(*machine);
    }
    // Else a link whose device is gone: it names nothing a program could open.
  }
  for (const qnvwin32::DriveLetter& d : extra_) {
    // A link takes precedence over an extra letter with the same letter.
    if (std::none_of(table.begin(), table.end(),
                     [&d](const auto& t) { return t.letter == d.letter; })) {
      table.push_back(d);
    }
  }
  std::sort(table.begin(), table.end(),
            [](const auto& a, const auto& b) { return a.letter < b.letter; });
  // anyPublished_ makes sure the first table is published even when it is empty.
  if (anyPublished_ && table == published_) {
    return;
  }
  // On failure published_ keeps the last table that was published, so the next change tries again.
  if (!qnvwin32::PublishDriveLetters(table)) {
    Log("the drive letters could not be published");
    return;
  }
  published_ = std::move(table);
  anyPublished_ = true;
}

} // namespace qnvkernel
