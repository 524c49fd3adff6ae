// A CD-ROM drive simulated from an image file, answering the SCSI commands the system sends to
// physical drives: INQUIRY, TEST UNIT READY, READ TOC (formats 0 and 1), READ CD (whole raw
// sectors or user data), SET CD SPEED and MODE SELECT. Sectors of a 2048-byte image are returned
// as a drive reads them, with sync, header, EDC and ECC computed; a raw 2352-byte image returns
// its stored sectors. Faults can be injected for the retry paths of the programs: unreadable
// sectors, failing the first N medium commands, a slow drive, a hanging one and one that
// completes late, after the caller gave up.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scsi {

enum class ImageFormat { Cooked2048, Raw2352 };

struct SimulatedTrack {
  std::uint32_t startLba = 0;
  bool audio = false;
};

struct SimulatedDisc {
  std::string imagePath;
  ImageFormat format = ImageFormat::Cooked2048;
  std::vector<SimulatedTrack> tracks; // empty: one data track from 0
};

struct DriveFaults {
  std::vector<std::uint32_t> unreadableSectors;
  std::uint32_t failFirstCommands = 0; // READ TOC and READ CD fail this many times first
  std::uint32_t delayMs = 0;           // every medium command takes this long
  bool hang = false;                   // medium commands never end unless aborted
  bool noSessionInfo = false;          // READ TOC format 1 is refused, as older drives do
  // Medium commands take this long and then end with their data whether or not they were
  // aborted, as a drive that cannot stop a command once it runs: a late completion.
  std::uint32_t lateMs = 0;
};

enum class DataDirection { None, In, Out };

// Set by whoever gives up on a command; a command waiting in a slow or hanging drive ends at once.
class AbortSignal {
public:
  void Abort();
  bool Aborted() const;
  // Waits up to ms milliseconds or until aborted; true when aborted.
  bool WaitFor(std::uint32_t ms) const;
  // Waits until aborted.
  void Wait() const;

private:
  mutable std::mutex mutex_; // guards aborted_
  mutable std::condition_variable changed_;
  bool aborted_ = false;
};

struct CommandResult {
  static constexpr std::uint8_t kGood = 0;
  static constexpr std::uint8_t kCheckCondition = 2;
  std::uint8_t status = kGood;
  bool aborted = false;
  std::array<std::uint8_t, 18> sense{}; // fixed format: key at 2, ASC at 12, ASCQ at 13
  std::size_t transferred = 0;
};

class SimulatedCdDrive {
public:
  SimulatedCdDrive(std::string vendor, std::string product, std::optional<SimulatedDisc> disc,
                   DriveFaults faults = {});
  ~SimulatedCdDrive();
  SimulatedCdDrive(const SimulatedCdDrive&) = delete;
  SimulatedCdDrive& operator=(const SimulatedCdDrive&) = delete;

  // Runs one command; data is the caller's buffer in the command's direction.
  CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                        DataDirection direction, const AbortSignal* abort = nullptr);

  bool HasDisc() const { return fd_ >= 0; }
  std::uint32_t SectorCount() const { return sectorCount_; }
  std::uint16_t ReadSpeed() const { return speed_; }
  // Every CDB this drive received, in order.
  std::vector<std::vector<std::uint8_t>> CommandLog() const;

private:
  CommandResult Inquiry(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
  CommandResult ReadToc(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
  CommandResult ReadCd(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
  bool ReadRaw(std::uint32_t lba, std::uint8_t* raw) const;
  bool IsAudio(std::uint32_t lba) const;

  std::string vendor_;
  std::string product_;
  std::optional<SimulatedDisc> disc_;
  DriveFaults faults_;
  int fd_ = -1;
  std::uint32_t sectorCount_ = 0;
  std::uint16_t speed_ = 0xFFFF;

  mutable std::mutex mutex_; // guards log_ and failuresLeft_
  std::vector<std::vector<std::uint8_t>> log_;
  std::uint32_t failuresLeft_ = 0;
};

} // namespace scsi
