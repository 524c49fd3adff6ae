// The CD-ROM drives of a root, as the ASPI stand-in and the NT pass-through see them. They are
// configured in the root's "scsi.conf" (the machine configuration has no room for images and
// faults), each named by the letter it has in the machine configuration, where it is declared
// as a PhysicalCd drive, so every process of the root finds the same drives; the letter it
// answers on is the kernel's (MountedDevices may move it). Each process makes its own drive objects
// from the file: fault counters ("fail the first N commands") count per process. Every command a
// drive receives is appended to the root's log, which tests read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/scsi/SimulatedCdDrive.h"

namespace scsi {

struct DriveConfig {
  char letter = 0; // in the machine configuration: the drive's name, its letter until moved
  // Empty: a simulated drive; else the host node of a real drive ("/dev/sr0", "/dev/sg1").
  std::string device;
  std::optional<SimulatedDisc> disc; // simulated drives; none: an empty drive
  DriveFaults faults;
  bool failGetAddress = false; // the pass-through's IOCTL_SCSI_GET_ADDRESS fails
  // The ASPI manager cannot abort a command the drive runs (SS_ABORT_FAIL): the command ends
  // when the drive ends it, and only then gives its SRB back.
  bool failAbort = false;
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::string vendor = "QNV";
  std::string product = "CD-ROM";
};

// Writes the root's drive file and declares the letters as PhysicalCd drives (replacing what
// was configured before). False when a file cannot be written.
[[nodiscard]] bool SaveDrives(const std::vector<DriveConfig>& drives);
std::vector<DriveConfig> LoadDrives();

// A command as a drive received it.
struct LoggedCommand {
  std::string via; // "aspi", "spt" (pass-through) or "abort"
  int pid = 0;     // the sending process: AppendLog writes its own
  std::uint8_t flags = 0;
  std::uint32_t bufLen = 0;
  std::uint8_t senseLen = 0;
  std::uint8_t cdbLen = 0;
  std::vector<std::uint8_t> cdb;
};
std::vector<LoggedCommand> CommandLog(char letter);
// One line for the command, with the calling process's id whatever command.pid holds.
void AppendLog(char letter, const LoggedCommand& command);

// A drive behind the stand-ins: simulated or real.
class CdDrive {
public:
  virtual ~CdDrive() = default;
  virtual CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                                DataDirection direction, const AbortSignal* abort) = 0;
  // True when no command ever waits in the drive (a simulated one without a delay or a hang).
  virtual bool EndsAtOnce() const { return false; }
};

struct LiveDrive {
  DriveConfig config;
  std::shared_ptr<CdDrive> drive;
};

// This process's drives of the current root, made on first use.
std::vector<LiveDrive> Drives();
std::optional<LiveDrive> DriveAt(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
// The drive the kernel's table links at letter now.
std::optional<LiveDrive> DriveWithLetter(char letter);
// The letter the kernel's table gives a drive now, 0 when it has none.
char CurrentLetter(const DriveConfig& drive);

// A real drive through Linux SG_IO.
std::shared_ptr<CdDrive> MakeSgIoDrive(const std::string& node);

// Waits up to ms until no command of this process runs any more (each one delivered or
// dropped); false when one still runs.
[[nodiscard]] bool WaitCommandsEnded(std::uint32_t ms);

// One command run on a worker thread into a buffer of its own. deliver runs once, under the
// commands' lock, unless the command was abandoned first; it gets the result and the data.
// A drive that never ends (a real one hanging in SG_IO) keeps only its worker. A drive that ends
// every command at once runs it on the caller's thread, delivered before Start returns: nobody
// can give up on it, and a hand-over to a worker and back would cost more than the command.
class PendingCommand {
public:
  using Deliver = void (*)(void* context, const CommandResult& result,
                           std::span<const std::uint8_t> data);
  static std::shared_ptr<PendingCommand> Start(std::shared_ptr<CdDrive> drive,
                                               std::span<const std::uint8_t> cdb,
                                               std::span<const std::uint8_t> dataOut,
                                               std::size_t dataInLength, DataDirection direction,
                                               Deliver deliver, void* context);
  // Stops the command: deliver will not run any more. False when it had already run.
  bool Abandon();
  // Waits up to ms for the end; true when deliver ran.
  bool WaitDelivered(std::uint32_t ms);
  // Ends a wait in a slow or hanging drive; the result is still delivered (process end).
  void StopDrive() { abort_.Abort(); }
  // Delivered or abandoned.
  bool Ended();

private:
  void Run();
  std::shared_ptr<CdDrive> drive_;
  std::vector<std::uint8_t> cdb_;
  std::vector<std::uint8_t> buffer_;
  DataDirection direction_ = DataDirection::None;
  Deliver deliver_ = nullptr;
  void* context_ = nullptr;
  AbortSignal abort_;
  bool abandoned_ = false; // guarded by the commands' lock
  bool delivered_ = false; // guarded by the commands' lock
};

} // namespace scsi
