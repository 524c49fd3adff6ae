// The files of a drive's disc, as "E:\dir\file" on its letter. A simulated drive's come from the
// CD file system over READ CD commands sent to the drive, so a disc's faults show in its files as
// on a real drive; a real drive's from where Linux mounted its disc.
#include <algorithm>
#include <cstring>

#include "platform/cdfs/Cdfs.h"
#include "platform/scsi/MountedDiscs.h"
#include "platform/scsi/ReadOnlyFile.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Providers.h"
#include "windows.h"

namespace scsi {

namespace {

// A file read waits no longer for a slow or hanging drive than the reader does for a command.
constexpr std::uint32_t kReadWaitMs = 8000;

// Lives on the stack of Read: it carries the destination buffer to DeliverRead and brings back
// whether the command delivered usable data.
struct ReadCall {
  void* buffer = nullptr;
  bool good = false;
};

// Success needs a good status and a non-empty payload; the payload is copied whole, so the buffer
// must hold as many bytes as the command asked for.
void DeliverRead(void* context, const CommandResult& result, std::span<const std::uint8_t> data) {
  auto* call = static_cast<ReadCall*>(context);
  call->good = result.status == CommandResult::kGood && !data.empty();
  if (call->good) {
    std::memcpy(call->buffer, data.data(), data.size());
  }
}

class DriveSectors : public cdfs::SectorSource {
public:
  explicit DriveSectors(std::shared_ptr<CdDrive> drive) : drive_(std::move(drive)) {}
  // Splits the request into commands of at most 32 sectors, since the CDB carries the count in one
  // byte. For example, count 70 reads 32 at lba, 32 at lba + 32 and 6 at lba + 64. It stops at the
  // first failed chunk, leaving earlier chunks already written to the buffer.
  bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) override {
    for (std::uint32_t done = 0; done < count;) {
      std::uint32_t n = std::min<std::uint32_t>(count - done, 32);
      if (!Read(lba + done, n, 0x10, cdfs::kSectorSize,
                static_cast<std::uint8_t*>(buffer) + std::size_t{done} * cdfs::kSectorSize)) {
        return false;
      }
      done += n;
    }
    return true;
  }
  // Same command as ReadSectors, but with a different fields byte and the raw sector size, one
  // sector at a time.
  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    return Read(lba, 1, 0xF8, cdfs::kRawSectorSize, buffer);
  }

private:
  bool Read(std::uint32_t lba, std::uint32_t count, std::uint8_t fields, std::size_t sectorSize,
            void* buffer) {
    // Builds a 12-byte READ CD (opcode 0xBE) CDB with the LBA big-endian in bytes 2-5, the count
    // in byte 8 and the fields selector in byte 9.
    const std::uint8_t cdb[12] = {0xBE,
                                  0,
                                  static_cast<std::uint8_t>(lba >> 24),
                                  static_cast<std::uint8_t>(lba >> 16),
                                  static_cast<std::uint8_t>(lba >> 8),
                                  static_cast<std::uint8_t>(lba),
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(count),
                                  fields,
                                  0,
                                  0};
    std::size_t length = count * sectorSize;
    ReadCall call{buffer, false};
    auto command = PendingCommand::Start(drive_, cdb, {}, length, DataDirection::In, DeliverRead,
                                         &call);
    // The read fails without consulting call when the wait times out and Abandon returns true.
    // Otherwise, delivered in time or not abandoned, the result stored by DeliverRead decides.
    if (!command->WaitDelivered(kReadWaitMs) && command->Abandon()) {
      return false;
    }
    return call.good;
  }

  std::shared_ptr<CdDrive> drive_;
};

// DiscFile holds the Disc by shared_ptr, so the sector source and the volume mounted over it stay
// alive together for as long as any opened file.
struct Disc {
  explicit Disc(std::shared_ptr<CdDrive> drive) : sectors(std::move(drive)) {}
  DriveSectors sectors;
  std::optional<cdfs::Volume> volume;
};

// Mounts afresh on every call, so each open, listing or volume query rereads the disc through the
// drive. A failed mount reports ERROR_NOT_READY.
std::shared_ptr<Disc> MountDisc(const LiveDrive& drive, DWORD* error) {
  auto disc = std::make_shared<Disc>(drive.drive);
  disc->volume = cdfs::Volume::Mount(disc->sectors);
  if (!disc->volume) {
    *error = ERROR_NOT_READY;
    return nullptr;
  }
  return disc;
}

// A real drive without a mount has no disc this process can read.
std::optional<std::string> MountOf(const LiveDrive& drive, DWORD* error) {
  std::optional<std::string> mount = MountPointOfDevice(drive.config.device);
  if (!mount) {
    *error = ERROR_NOT_READY;
  }
  return mount;
}

// The file's size is fixed from the directory entry when it is opened; every read goes through the
// shared volume.
class DiscFile final : public ReadOnlyFile {
public:
  DiscFile(std::shared_ptr<Disc> disc, cdfs::Entry entry)
      : ReadOnlyFile(entry.size), disc_(std::move(disc)), entry_(std::move(entry)) {}

private:
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) override {
    return disc_->volume->Read(entry_, offset, buffer, size, got);
  }

  std::shared_ptr<Disc> disc_;
  cdfs::Entry entry_;
};

// Each operation first resolves the letter; an unknown letter gives ERROR_PATH_NOT_FOUND. A drive
// with a configured device is served from its Linux mount, and one without from the CD file system
// over its own commands.
class DiscFiles : public qnvwin32::DriveProvider {
public:
  UINT DriveType(char letter) override {
    return DriveWithLetter(letter) ? DRIVE_CDROM : DRIVE_UNKNOWN;
  }
  // Opened for reading only: the file calls refuse anything else on a CD drive.
  std::unique_ptr<qnvwin32::Device> OpenFile(char letter, const std::string& inner,
                                             DWORD /*access*/, DWORD /*disposition*/,
                                             DWORD* error) override {
    std::optional<LiveDrive> drive = DriveWithLetter(letter);
    if (!drive) {
      *error = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    if (!drive->config.device.empty()) {
      std::optional<std::string> mount = MountOf(*drive, error);
      return mount ? OpenMountedFile(*mount, inner, error) : nullptr;
    }
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return nullptr;
    }
    std::optional<cdfs::Entry> entry = disc->volume->Lookup(inner);
    // A directory cannot be opened as a file and gives ERROR_ACCESS_DENIED; a missing path gives
    // ERROR_FILE_NOT_FOUND.
    if (!entry || entry->directory) {
      *error = entry ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<DiscFile>(std::move(disc), std::move(*entry));
  }
  bool ListFolder(char letter, const std::string& inner, std::vector<qnvwin32::DeviceEntry>* entries,
                  DWORD* error) override {
    std::optional<LiveDrive> drive = DriveWithLetter(letter);
    if (!drive) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (!drive->config.device.empty()) {
      std::optional<std::string> mount = MountOf(*drive, error);
      return mount && ListMountedFolder(*mount, inner, entries, error);
    }
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return false;
    }
    std::optional<cdfs::Entry> folder = disc->volume->Lookup(inner);
    std::optional<std::vector<cdfs::Entry>> listed;
    if (folder && folder->directory) {
      listed = disc->volume->List(*folder);
    }
    // A missing path, a path naming a file, or a failed listing all report ERROR_PATH_NOT_FOUND.
    if (!listed) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    for (const cdfs::Entry& e : *listed) {
      entries->push_back(qnvwin32::CdDeviceEntry(e.name, e.directory, e.size));
    }
    return true;
  }
  bool Volume(char letter, qnvwin32::VolumeInfo* info, DWORD* error) override {
    std::optional<LiveDrive> drive = DriveWithLetter(letter);
    if (!drive) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (!drive->config.device.empty()) {
      std::optional<std::string> mount = MountOf(*drive, error);
      return mount && MountedVolume(*mount, info, error);
    }
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return false;
    }
    // The total size is widened to 64 bits before multiplying, so a large sector count cannot
    // overflow 32 bits.
    const cdfs::Volume& volume = *disc->volume;
    *info = qnvwin32::CdVolumeInfo(volume.Label(), volume.SerialNumber(), volume.Joliet(),
                                   std::uint64_t{volume.VolumeSectors()} * cdfs::kSectorSize);
    return true;
  }
};

// Registers the provider once during static initialisation; the flag exists only to run the
// lambda.
[[maybe_unused]] const bool kRegistered = [] {
  qnvwin32::RegisterDriveProvider(new DiscFiles);
  return true;
}();

} // namespace

} // namespace scsi
