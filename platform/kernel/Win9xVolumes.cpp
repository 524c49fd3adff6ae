#include "Win9xVolumes.h"

#include <optional>

namespace qnvkernel {

namespace {

constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorNotReady = 21;
constexpr std::uint32_t kErrorCrc = 23;
constexpr std::uint32_t kErrorUnrecognizedVolume = 1005;
constexpr std::uint32_t kErrorFileInvalid = 1006;

// The sectors of a DCB's medium, read as IOS requests: cooked runs, or one raw sector.
class DcbSectors final : public cdfs::SectorSource {
public:
  DcbSectors(vxd::Vmm& vmm, DCB* dcb) : vmm_(vmm), dcb_(dcb) {}

  bool ReadSectors(std::uint32_t lba, std::uint32_t count, void* buffer) override {
    IOR ior{};
    ior.IOR_func = IOR_READ;
    ior.IOR_start_addr[0] = lba;
    ior.IOR_xfer_count = count;
    ior.IOR_buffer_ptr = buffer;
    vxd::RequestResult result = vmm_.SubmitRequest(dcb_, &ior);
    return result.completed && result.status == IORS_SUCCESS;
  }

  bool ReadRawSector(std::uint32_t lba, void* buffer) override {
    IOR ior{};
    ior.IOR_func = IOR_READ;
    ior.IOR_flags = IORF_CHAR_COMMAND;
    ior.IOR_start_addr[0] = lba;
    ior.IOR_xfer_count = cdfs::kRawSectorSize;
    ior.IOR_buffer_ptr = buffer;
    vxd::RequestResult result = vmm_.SubmitRequest(dcb_, &ior);
    return result.completed && result.status == IORS_SUCCESS;
  }

private:
  vxd::Vmm& vmm_;
  DCB* dcb_;
};

} // namespace

struct Win9xVolumes::Disc {
  Disc(vxd::Vmm& vmm, DCB* dcb) : sectors(vmm, dcb), dcb(dcb) {}
  DcbSectors sectors;
  DCB* dcb;
  std::optional<cdfs::Volume> volume; // none: the medium holds no ISO 9660 volume
  bool current = true;                // false once a notice dropped it
};

void Win9xVolumes::Drop(DCB* dcb) {
  for (auto it = discs_.begin(); it != discs_.end();) {
    if (it->second->dcb == dcb) {
      it->second->current = false;
      it = discs_.erase(it);
    } else {
      ++it;
    }
  }
}

void Win9xVolumes::Clear() {
  vmm_.Enter([&] {
    for (auto& [letter, disc] : discs_) {
      disc->current = false;
    }
    discs_.clear();
  });
}

std::shared_ptr<Win9xVolumes::Disc> Win9xVolumes::Current(char letter, std::uint32_t* error) {
  DCB* dcb = vmm_.DcbOfLetter(letter);
  if (dcb == nullptr) {
    *error = kErrorNotReady;
    return nullptr;
  }
  auto it = discs_.find(letter);
  if (it == discs_.end() || it->second->dcb != dcb) {
    IOR check{};
    check.IOR_func = IOR_MEDIA_CHECK;
    check.IOR_start_addr[0] = 16;
    vxd::RequestResult result = vmm_.SubmitRequest(dcb, &check);
    if (!result.completed ||
        (result.status != IORS_SUCCESS && result.status != IORS_MEDIA_CHANGED)) {
      *error = kErrorNotReady; // an empty drive, or one that serves nothing
      return nullptr;
    }
    auto disc = std::make_shared<Disc>(vmm_, dcb);
    disc->volume = cdfs::Volume::Mount(disc->sectors);
    it = discs_.insert_or_assign(letter, std::move(disc)).first;
  }
  if (!it->second->volume) {
    *error = kErrorUnrecognizedVolume;
    return nullptr;
  }
  *error = kErrorSuccess;
  return it->second;
}

std::uint32_t Win9xVolumes::OpenFile(char letter, std::string_view inner,
                                     std::unique_ptr<VolumeFile>* file) {
  std::uint32_t error = kErrorSuccess;
  vmm_.Enter([&] {
    std::shared_ptr<Disc> disc = Current(letter, &error);
    if (!disc) {
      return;
    }
    std::optional<cdfs::Entry> entry = disc->volume->Lookup(inner);
    if (!entry) {
      error = kErrorFileNotFound;
    } else if (entry->directory) {
      error = kErrorAccessDenied;
    } else {
      *file = std::make_unique<VolumeFile>(VolumeFile{letter, nullptr, std::move(*entry), disc});
    }
  });
  return error;
}

std::uint32_t Win9xVolumes::ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer,
                                     std::size_t size, std::size_t* got) {
  *got = 0;
  std::uint32_t error = kErrorSuccess;
  vmm_.Enter([&] {
    auto disc = std::static_pointer_cast<Disc>(file.win9xDisc);
    if (!disc || !disc->current) {
      error = kErrorFileInvalid; // its disc left the drive
      return;
    }
    if (!disc->volume->Read(file.entry, offset, buffer, size, got)) {
      error = kErrorCrc;
    }
  });
  return error;
}

std::uint32_t Win9xVolumes::ListFolder(char letter, std::string_view inner,
                                       std::vector<cdfs::Entry>* entries) {
  std::uint32_t error = kErrorSuccess;
  vmm_.Enter([&] {
    std::shared_ptr<Disc> disc = Current(letter, &error);
    if (!disc) {
      return;
    }
    std::optional<cdfs::Entry> folder = disc->volume->Lookup(inner);
    std::optional<std::vector<cdfs::Entry>> listed;
    if (folder && folder->directory) {
      listed = disc->volume->List(*folder);
    }
    if (!listed) {
      error = kErrorPathNotFound;
      return;
    }
    *entries = std::move(*listed);
  });
  return error;
}

std::uint32_t Win9xVolumes::Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) {
  std::uint32_t error = kErrorSuccess;
  vmm_.Enter([&] {
    std::shared_ptr<Disc> disc = Current(letter, &error);
    if (!disc) {
      return;
    }
    const cdfs::Volume& volume = *disc->volume;
    facts->label = volume.Label();
    facts->serialNumber = volume.SerialNumber();
    facts->joliet = volume.Joliet();
    facts->totalBytes = std::uint64_t{volume.VolumeSectors()} * cdfs::kSectorSize;
  });
  return error;
}

} // namespace qnvkernel
