/*
 * Keeps one mounted ISO 9660 volume per drive letter for the Windows 9x port drivers, and reads
 * each medium through IOS requests on the letter's DCB. Current finds or mounts the Disc for a
 * letter, and OpenFile, ListFolder and Describe go through it. ReadFile goes straight to the Disc
 * that an open file holds. A Disc is shared by the map and by each open VolumeFile, so Drop and
 * Clear mark it not current before they erase it, and files still holding it then fail to read.
 * OpenFile, ReadFile, ListFolder, Describe and Clear do their work inside vmm_.Enter, while Drop
 * expects its caller to hold the lock already.
 */
#include "Win9xVolumes.h"
#include "winerror.h"

#include <optional>

namespace qnvkernel {

namespace {

// The sectors of a DCB's medium, read as IOS requests: cooked runs, or one raw sector.
class DcbSectors final : public cdfs::SectorSource {
public:
  DcbSectors(vxd::Vmm& vmm, DCB* dcb) : vmm_(vmm), dcb_(dcb) {}

  // Reads count cooked sectors starting at lba with one IOR_READ. A request that never completed
  // counts as a failure, just like one that ended with a status other than IORS_SUCCESS.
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
    // The character-command flag, with the transfer count set to cdfs::kRawSectorSize instead of a
    // sector count, asks for one whole raw sector.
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

// The loop keeps going after a match, so every letter whose Disc sits on this DCB is dropped.
// current is cleared first, so open files that still share the Disc see it as gone.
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

// A cached Disc is reused only while the letter still maps to the same DCB. Otherwise a media
// check at sector 16, where ISO 9660's volume descriptors begin, decides whether a medium is
// present, and a fresh Disc replaces the old entry.
std::shared_ptr<Win9xVolumes::Disc> Win9xVolumes::Current(char letter, std::uint32_t* error) {
  DCB* dcb = vmm_.DcbOfLetter(letter);
  if (dcb == nullptr) {
    *error = ERROR_NOT_READY;
    return nullptr;
  }
  auto it = discs_.find(letter);
  if (it == discs_.end() || it->second->dcb != dcb) {
    IOR check{};
    check.IOR_func = IOR_MEDIA_CHECK;
    check.IOR_start_addr[0] = 16;
    vxd::RequestResult result = vmm_.SubmitRequest(dcb, &check);
    // IORS_MEDIA_CHANGED counts as ready here, because a newly inserted disc is still a disc to
    // mount.
    if (!result.completed ||
        (result.status != IORS_SUCCESS && result.status != IORS_MEDIA_CHANGED)) {
      *error = ERROR_NOT_READY; // an empty drive, or one that serves nothing
      return nullptr;
    }
    auto disc = std::make_shared<Disc>(vmm_, dcb);
    disc->volume = cdfs::Volume::Mount(disc->sectors);
    // A failed mount is cached too, with its volume left empty. The letter then answers
    // ERROR_UNRECOGNIZED_VOLUME without trying to mount again, until its DCB changes or a notice
    // drops it.
    it = discs_.insert_or_assign(letter, std::move(disc)).first;
  }
  if (!it->second->volume) {
    *error = ERROR_UNRECOGNIZED_VOLUME;
    return nullptr;
  }
  *error = ERROR_SUCCESS;
  return it->second;
}

std::uint32_t Win9xVolumes::OpenFile(char letter, std::string_view inner,
                                     std::unique_ptr<VolumeFile>* file) {
  std::uint32_t error = ERROR_SUCCESS;
  vmm_.Enter([&] {
    std::shared_ptr<Disc> disc = Current(letter, &error);
    if (!disc) {
      return;
    }
    std::optional<cdfs::Entry> entry = disc->volume->Lookup(inner);
    if (!entry) {
      error = ERROR_FILE_NOT_FOUND;
    } else if (entry->directory) {
      error = ERROR_ACCESS_DENIED;
    } else {
      *file = std::make_unique<VolumeFile>(VolumeFile{letter, nullptr, std::move(*entry), disc});
    }
  });
  return error;
}

std::uint32_t Win9xVolumes::ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer,
                                     std::size_t size, std::size_t* got) {
  *got = 0;
  std::uint32_t error = ERROR_SUCCESS;
  vmm_.Enter([&] {
    // win9xDisc holds the Disc that OpenFile stored. An empty one is refused just like a Disc a
    // notice dropped.
    auto disc = std::static_pointer_cast<Disc>(file.win9xDisc);
    if (!disc || !disc->current) {
      error = ERROR_FILE_INVALID; // its disc left the drive
      return;
    }
    // A failed read of the medium is reported as ERROR_CRC, and got keeps whatever Read set before
    // it failed.
    if (!disc->volume->Read(file.entry, offset, buffer, size, got)) {
      error = ERROR_CRC;
    }
  });
  return error;
}

std::uint32_t Win9xVolumes::ListFolder(char letter, std::string_view inner,
                                       std::vector<cdfs::Entry>* entries) {
  std::uint32_t error = ERROR_SUCCESS;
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
    // A missing name, a name that is a file, and a folder whose listing fails all answer
    // ERROR_PATH_NOT_FOUND.
    if (!listed) {
      error = ERROR_PATH_NOT_FOUND;
      return;
    }
    *entries = std::move(*listed);
  });
  return error;
}

std::uint32_t Win9xVolumes::Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) {
  std::uint32_t error = ERROR_SUCCESS;
  vmm_.Enter([&] {
    std::shared_ptr<Disc> disc = Current(letter, &error);
    if (!disc) {
      return;
    }
    const cdfs::Volume& volume = *disc->volume;
    facts->label = volume.Label();
    facts->serialNumber = volume.SerialNumber();
    facts->joliet = volume.Joliet();
    // The sector count is widened to 64 bits before the multiply, so the byte total of a large
    // volume cannot wrap around in 32 bits.
    facts->totalBytes = std::uint64_t{volume.VolumeSectors()} * cdfs::kSectorSize;
  });
  return error;
}

} // namespace qnvkernel
