#include "Volumes.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <shared_mutex>
#include <string>
#include <unistd.h>

#include "ntddcdrm.h"
#include "winerror.h"

namespace qnvkernel {

namespace {

// The Win32 errors the volume's calls answer with (the header holds only its #defines).
constexpr std::uint32_t kErrorSuccess = ERROR_SUCCESS;
constexpr std::uint32_t kErrorFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr std::uint32_t kErrorPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr std::uint32_t kErrorAccessDenied = ERROR_ACCESS_DENIED;
constexpr std::uint32_t kErrorNotReady = ERROR_NOT_READY;
constexpr std::uint32_t kErrorCrc = ERROR_CRC;
constexpr std::uint32_t kErrorUnrecognizedVolume = ERROR_UNRECOGNIZED_VOLUME;
constexpr std::uint32_t kErrorFileInvalid = ERROR_FILE_INVALID;
constexpr std::uint32_t kErrorDeviceNotConnected = ERROR_DEVICE_NOT_CONNECTED;

// What the driver made of a request: a dispatch routine may return success for a request it
// completed with STATUS_VERIFY_REQUIRED, which only the completion tells.
NTSTATUS Outcome(const nt::IoResult& result) {
  return NT_SUCCESS(result.status) ? result.completion : result.status;
}

// The last read of this thread through a volume, so a failed file read can tell a media change
// from a damaged disc.
thread_local NTSTATUS tLastRead = STATUS_SUCCESS;

// A test's hold on a file read, for a media change in the middle of one: in a host started with
// QNV_TEST_PARK_READ naming a folder with the FIFOs "parked" and "released", the first file read
// of more than one sector stops after its first sector, writes a byte to "parked" and goes on
// once a byte comes from "released" (or after a minute). With QNV_TEST_PARK_AT=mount it is the
// first mount instead, after the drive was verified and before the mount's first read.
thread_local bool tParkThisRead = false;
thread_local bool tParkThisMount = false;

const char* ParkFolder() {
  static const char* folder = std::getenv("QNV_TEST_PARK_READ");
  return folder;
}

bool ParkAtMount() {
  static const bool atMount = [] {
    const char* at = std::getenv("QNV_TEST_PARK_AT");
    return at != nullptr && std::string_view(at) == "mount";
  }();
  return atMount;
}

void ParkRead() {
  static std::atomic<bool> parkedOnce{false};
  if (parkedOnce.exchange(true)) {
    return;
  }
  std::string folder = ParkFolder();
  // The release is opened first, so that a test that saw the park can always write to it.
  int released = ::open((folder + "/released").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int parked = ::open((folder + "/parked").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  char byte = 1;
  if (released >= 0 && parked >= 0 && ::write(parked, &byte, 1) == 1) {
    pollfd p{released, POLLIN, 0};
    while (::poll(&p, 1, 60000) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {parked, released}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

// The control library's own codes (function numbers of 0x800 and up) concern the drive, not
// the medium: they pass the file system untouched.
bool PrivateCode(std::uint32_t code) {
  return ((code >> 2) & 0xFFF) >= 0x800;
}

class DeviceSectors final : public cdfs::SectorSource {
public:
  explicit DeviceSectors(std::shared_ptr<nt::DeviceHandle> io) : io_(std::move(io)) {}

  bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) override {
    if (tParkThisMount) {
      tParkThisMount = false;
      ParkRead();
    }
    if (tParkThisRead && count > 1) {
      tParkThisRead = false;
      if (!ReadSectors(lba, 1, buffer)) {
        return false;
      }
      ParkRead();
      return ReadSectors(lba + 1, count - 1,
                         static_cast<std::uint8_t*>(buffer) + cdfs::kSectorSize);
    }
    std::uint64_t bytes = std::uint64_t{count} * cdfs::kSectorSize;
    if (bytes > 0xFFFFFFFFu) {
      return false;
    }
    nt::IoResult result =
        io_->Read(buffer, static_cast<ULONG>(bytes), std::uint64_t{lba} * cdfs::kSectorSize);
    tLastRead = Outcome(result);
    return NT_SUCCESS(tLastRead) && result.information == bytes;
  }

  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    RAW_READ_INFO info{};
    info.DiskOffset.QuadPart = static_cast<LONGLONG>(lba) * cdfs::kSectorSize;
    info.SectorCount = 1;
    info.TrackMode = XAForm2;
    nt::IoResult result =
        io_->DeviceControl(IOCTL_CDROM_RAW_READ, &info, sizeof info, buffer, cdfs::kRawSectorSize);
    tLastRead = Outcome(result);
    return NT_SUCCESS(tLastRead) && result.information == cdfs::kRawSectorSize;
  }

private:
  std::shared_ptr<nt::DeviceHandle> io_;
};

} // namespace

struct MountedDisc : std::enable_shared_from_this<MountedDisc> {
  MountedDisc(std::shared_ptr<nt::DeviceHandle> io, PDEVICE_OBJECT device, std::shared_mutex* media)
      : sectors(std::move(io)), device(device), media(media) {}
  DeviceSectors sectors;
  PDEVICE_OBJECT device;              // lives as long as the handle beneath the sectors
  std::shared_mutex* media;           // the drive's: drives live as long as the table
  std::optional<cdfs::Volume> volume; // none: the medium holds no ISO 9660 volume
  std::atomic<bool> current{true};    // false once the medium left the drive
};

struct VolumeTable::Drive {
  std::mutex lock;         // guards everything below; held across a verify
  std::shared_mutex media; // exclusive for a verify, shared while a medium is being read
  std::shared_ptr<nt::DeviceHandle> io; // the file system's own open of the device
  PDEVICE_OBJECT device = nullptr;
  bool mounted = false; // a medium was present at the last verify
  ULONG changeCount = 0;
  std::shared_ptr<MountedDisc> disc;

  void Forget() {
    if (disc) {
      disc->current = false;
      disc.reset();
    }
    mounted = false;
  }
};

VolumeTable::VolumeTable(nt::Kernel& kernel) : kernel_(kernel) {}

VolumeTable::~VolumeTable() = default;

VolumeTable::Drive& VolumeTable::DriveFor(char letter) {
  std::lock_guard guard(lock_);
  std::unique_ptr<Drive>& drive = drives_[letter];
  if (!drive) {
    drive = std::make_unique<Drive>();
  }
  return *drive;
}

void VolumeTable::Verify(Drive& drive) {
  std::unique_lock still(drive.media);
  std::atomic_ref<ULONG> flags(drive.device->Flags);
  ULONG count = 0;
  nt::RequestOptions options;
  options.stackFlags = SL_OVERRIDE_VERIFY_VOLUME;
  bool changed = !drive.mounted;
  NTSTATUS status = STATUS_VERIFY_REQUIRED;
  // A verify-required answer says the medium changed but not its count: ask again for it.
  for (int attempt = 0; attempt < 3 && status == STATUS_VERIFY_REQUIRED; ++attempt) {
    status = Outcome(drive.io->DeviceControl(IOCTL_CDROM_CHECK_VERIFY, nullptr, 0, &count,
                                             sizeof count, options));
    changed = changed || status == STATUS_VERIFY_REQUIRED;
  }
  flags.fetch_and(~static_cast<ULONG>(DO_VERIFY_VOLUME));
  PVPB vpb = drive.device->Vpb;
  if (!NT_SUCCESS(status) && status != STATUS_VERIFY_REQUIRED) {
    // No medium (or a drive that cannot tell): nothing is mounted.
    drive.Forget();
    if (vpb != nullptr) {
      std::atomic_ref<USHORT>(vpb->Flags).fetch_and(static_cast<USHORT>(~VPB_MOUNTED));
    }
    return;
  }
  if (!changed && count == drive.changeCount && drive.disc) {
    return; // the same medium
  }
  drive.Forget();
  drive.mounted = true;
  drive.changeCount = count;
  if (vpb != nullptr) {
    std::atomic_ref<USHORT>(vpb->Flags).fetch_or(static_cast<USHORT>(VPB_MOUNTED));
  }
  drive.disc = std::make_shared<MountedDisc>(drive.io, drive.device, &drive.media);
  tParkThisMount = ParkFolder() != nullptr && ParkAtMount();
  drive.disc->volume = cdfs::Volume::Mount(drive.disc->sectors);
  tParkThisMount = false;
}

std::shared_ptr<MountedDisc> VolumeTable::Current(char letter, std::uint32_t* error) {
  char name[] = {'\\', '?', '?', '\\', letter, ':', '\0'};
  Drive& drive = DriveFor(letter);
  std::lock_guard guard(drive.lock);
  PDEVICE_OBJECT device = kernel_.ResolveDevice(name);
  if (device == nullptr) {
    drive.Forget();
    drive.io.reset();
    *error = kErrorNotReady;
    return nullptr;
  }
  if (!drive.io || drive.io->Device() != device) {
    // A device this table has not met yet (first use, or the driver was loaded again).
    drive.Forget();
    drive.io.reset();
    drive.device = nullptr;
    std::unique_ptr<nt::DeviceHandle> io;
    if (!NT_SUCCESS(kernel_.Open(name, &io))) {
      *error = kErrorNotReady;
      return nullptr;
    }
    drive.io = std::move(io);
    drive.device = device;
  }
  auto verifyRequested = [device] {
    return (std::atomic_ref<ULONG>(device->Flags).load() & DO_VERIFY_VOLUME) != 0;
  };
  if (!drive.mounted || verifyRequested()) {
    Verify(drive);
    // A medium that changed again while it was being mounted failed its reads for the change,
    // not for its format: look at the drive again rather than call it an unknown volume.
    for (int again = 0; again < 2 && drive.mounted && verifyRequested(); ++again) {
      Verify(drive);
    }
  }
  if (!drive.mounted || (!drive.disc->volume && verifyRequested())) {
    *error = kErrorNotReady;
    return nullptr;
  }
  if (!drive.disc->volume) {
    *error = kErrorUnrecognizedVolume;
    return nullptr;
  }
  *error = kErrorSuccess;
  return drive.disc;
}

std::uint32_t VolumeTable::UseMedium(char letter, const std::shared_ptr<MountedDisc>& pinned,
                                     FunctionRef<std::uint32_t(MountedDisc&)> use) {
  std::shared_mutex& media = pinned ? *pinned->media : DriveFor(letter).media;
  auto verifyRequested = [](const MountedDisc& disc) {
    return (std::atomic_ref<ULONG>(disc.device->Flags).load() & DO_VERIFY_VOLUME) != 0;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint32_t error = kErrorSuccess;
    std::shared_ptr<MountedDisc> current;
    // A file on a medium that nothing asked to verify reads at once; everything else looks
    // at the drive first (mounting, or verifying a change).
    if (!pinned || !pinned->current || verifyRequested(*pinned)) {
      current = Current(letter, &error);
    }
    if (pinned && !pinned->current) {
      if (!current && error == kErrorSuccess) {
        current = Current(letter, &error);
      }
      return current || error == kErrorUnrecognizedVolume ? kErrorFileInvalid : kErrorNotReady;
    }
    // Held shared while the medium is used: a verify (and with it a remount) waits, and a
    // change that arrives meanwhile fails the driver's reads with STATUS_VERIFY_REQUIRED.
    std::shared_lock hold(media);
    std::shared_ptr<MountedDisc> disc = pinned ? pinned : current;
    if (!disc) {
      return error;
    }
    if (!disc->current || verifyRequested(*disc)) {
      continue; // the medium changed since: verify first
    }
    tLastRead = STATUS_SUCCESS;
    std::uint32_t result = use(*disc);
    if (result == kErrorSuccess || tLastRead != STATUS_VERIFY_REQUIRED) {
      return result;
    }
  }
  return kErrorNotReady; // the medium keeps changing
}

std::uint32_t VolumeTable::OpenFile(char letter, std::string_view inner,
                                    std::unique_ptr<VolumeFile>* file) {
  auto use = [&](MountedDisc& disc) {
    std::optional<cdfs::Entry> entry = disc.volume->Lookup(inner);
    if (!entry) {
      return kErrorFileNotFound;
    }
    if (entry->directory) {
      return kErrorAccessDenied;
    }
    *file = std::make_unique<VolumeFile>(
        VolumeFile{letter, disc.shared_from_this(), std::move(*entry), nullptr});
    return kErrorSuccess;
  };
  return UseMedium(letter, nullptr, use);
}

std::uint32_t VolumeTable::ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer,
                                    std::size_t size, std::size_t* got) {
  *got = 0;
  auto use = [&](MountedDisc& disc) {
    tParkThisRead = ParkFolder() != nullptr && !ParkAtMount();
    bool read = disc.volume->Read(file.entry, offset, buffer, size, got);
    tParkThisRead = false;
    if (read) {
      return kErrorSuccess;
    }
    // The driver unloaded beneath the file (a restart): the file's drive is gone, not damaged.
    return tLastRead == STATUS_DEVICE_NOT_CONNECTED ? kErrorDeviceNotConnected : kErrorCrc;
  };
  return UseMedium(file.letter, file.disc, use);
}

std::uint32_t VolumeTable::ListFolder(char letter, std::string_view inner,
                                      std::vector<cdfs::Entry>* entries) {
  auto use = [&](MountedDisc& disc) {
    std::optional<cdfs::Entry> folder = disc.volume->Lookup(inner);
    std::optional<std::vector<cdfs::Entry>> listed;
    if (folder && folder->directory) {
      listed = disc.volume->List(*folder);
    }
    if (!listed) {
      return kErrorPathNotFound;
    }
    *entries = std::move(*listed);
    return kErrorSuccess;
  };
  return UseMedium(letter, nullptr, use);
}

std::uint32_t VolumeTable::Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) {
  auto use = [&](MountedDisc& disc) {
    const cdfs::Volume& volume = *disc.volume;
    facts->label = volume.Label();
    facts->serialNumber = volume.SerialNumber();
    facts->joliet = volume.Joliet();
    facts->totalBytes = std::uint64_t{volume.VolumeSectors()} * cdfs::kSectorSize;
    return kErrorSuccess;
  };
  return UseMedium(letter, nullptr, use);
}

nt::IoResult VolumeTable::Resend(char letter, PDEVICE_OBJECT device,
                                 FunctionRef<nt::IoResult()> send) {
  std::uint32_t error = kErrorSuccess;
  if ((std::atomic_ref<ULONG>(device->Flags).load() & DO_VERIFY_VOLUME) != 0) {
    (void)Current(letter, &error); // verifies, and mounts the medium when there is one
  }
  nt::IoResult result = send();
  if (Outcome(result) == STATUS_VERIFY_REQUIRED) {
    (void)Current(letter, &error);
    result = send();
  }
  return result;
}

nt::IoResult VolumeTable::DeviceRequest(char letter, PDEVICE_OBJECT device, std::uint32_t code,
                                        FunctionRef<nt::IoResult()> send) {
  if (PrivateCode(code)) {
    return send();
  }
  return Resend(letter, device, send);
}

nt::IoResult VolumeTable::DeviceRead(char letter, PDEVICE_OBJECT device,
                                     FunctionRef<nt::IoResult()> send) {
  return Resend(letter, device, send);
}

} // namespace qnvkernel
