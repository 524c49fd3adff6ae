// The files of a simulated drive's disc, as "E:\dir\file" on its letter: the CD file system over
// READ CD commands sent to the drive, so a disc's faults show in its files as on a real drive.
#include <algorithm>
#include <cstring>

#include "platform/cdfs/Cdfs.h"
#include "platform/scsi/ScsiDrives.h"
#include "qnvwin32/Providers.h"
#include "windows.h"

namespace scsi {

namespace {

// A file read waits no longer for a slow or hanging drive than the reader does for a command.
constexpr std::uint32_t kReadWaitMs = 8000;

struct ReadCall {
  void* buffer = nullptr;
  bool good = false;
};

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
  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    return Read(lba, 1, 0xF8, cdfs::kRawSectorSize, buffer);
  }

private:
  bool Read(std::uint32_t lba, std::uint32_t count, std::uint8_t fields, std::size_t sectorSize,
            void* buffer) {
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
    if (!command->WaitDelivered(kReadWaitMs) && command->Abandon()) {
      return false;
    }
    return call.good;
  }

  std::shared_ptr<CdDrive> drive_;
};

struct Disc {
  explicit Disc(std::shared_ptr<CdDrive> drive) : sectors(std::move(drive)) {}
  DriveSectors sectors;
  std::optional<cdfs::Volume> volume;
};

std::shared_ptr<Disc> MountDisc(const LiveDrive& drive, DWORD* error) {
  auto disc = std::make_shared<Disc>(drive.drive);
  disc->volume = cdfs::Volume::Mount(disc->sectors);
  if (!disc->volume) {
    *error = ERROR_NOT_READY;
    return nullptr;
  }
  return disc;
}

class DiscFile : public qnvwin32::Device {
public:
  DiscFile(std::shared_ptr<Disc> disc, cdfs::Entry entry)
      : disc_(std::move(disc)), entry_(std::move(entry)) {}
  DWORD IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*) override {
    return ERROR_INVALID_FUNCTION;
  }
  DWORD Read(void* buffer, DWORD size, DWORD* read) override {
    std::size_t got = 0;
    if (!disc_->volume->Read(entry_, position_, buffer, size, &got)) {
      *read = 0;
      return ERROR_CRC;
    }
    position_ += got;
    *read = static_cast<DWORD>(got);
    return ERROR_SUCCESS;
  }
  DWORD Write(const void*, DWORD, DWORD* written) override {
    *written = 0;
    return ERROR_ACCESS_DENIED;
  }
  DWORD Seek(std::int64_t distance, DWORD method, std::uint64_t* position) override {
    std::int64_t base = method == FILE_BEGIN     ? 0
                        : method == FILE_CURRENT ? static_cast<std::int64_t>(position_)
                                                 : static_cast<std::int64_t>(entry_.size);
    if (base + distance < 0) {
      return ERROR_NEGATIVE_SEEK;
    }
    position_ = static_cast<std::uint64_t>(base + distance);
    *position = position_;
    return ERROR_SUCCESS;
  }
  DWORD Size(std::uint64_t* size) override {
    *size = entry_.size;
    return ERROR_SUCCESS;
  }

private:
  std::shared_ptr<Disc> disc_;
  cdfs::Entry entry_;
  std::uint64_t position_ = 0;
};

class DiscFiles : public qnvwin32::DriveProvider {
public:
  UINT DriveType(char letter) override {
    return DriveWithLetter(letter) ? DRIVE_CDROM : DRIVE_UNKNOWN;
  }
  std::unique_ptr<qnvwin32::Device> OpenFile(char letter, const std::string& inner, DWORD access,
                                             DWORD disposition, DWORD* error) override {
    std::optional<LiveDrive> drive = DriveWithLetter(letter);
    if (!drive) {
      *error = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    if ((access & (GENERIC_WRITE | GENERIC_ALL)) != 0 ||
        (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return nullptr;
    }
    std::optional<cdfs::Entry> entry = disc->volume->Lookup(inner);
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
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return false;
    }
    std::optional<cdfs::Entry> folder = disc->volume->Lookup(inner);
    std::optional<std::vector<cdfs::Entry>> listed;
    if (folder && folder->directory) {
      listed = disc->volume->List(*folder);
    }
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
    std::shared_ptr<Disc> disc = MountDisc(*drive, error);
    if (!disc) {
      return false;
    }
    const cdfs::Volume& volume = *disc->volume;
    *info = qnvwin32::CdVolumeInfo(volume.Label(), volume.SerialNumber(), volume.Joliet(),
                                   std::uint64_t{volume.VolumeSectors()} * cdfs::kSectorSize);
    return true;
  }
};

[[maybe_unused]] const bool kRegistered = [] {
  qnvwin32::RegisterDriveProvider(new DiscFiles);
  return true;
}();

} // namespace

} // namespace scsi
