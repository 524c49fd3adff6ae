// The file system above the Windows 9x port drivers: a medium of a lettered DCB is mounted with
// cdfs at its first use, read through I/O requests on the DCB, and kept until a media notice
// for the DCB drops it. Every use holds the VMM lock throughout, as the file system runs at
// ring 0: no read falls between an image swap and its notice.
#pragma once

#include <map>
#include <memory>

#include "Volumes.h"
#include "qnvvxd/Vmm.h"

namespace qnvkernel {

class Win9xVolumes final : public VolumeLayer {
public:
  explicit Win9xVolumes(vxd::Vmm& vmm) : vmm_(vmm) {}

  // A media notice for the DCB: its medium goes, and the files opened on it no longer read.
  // Under the VMM lock.
  void Drop(DCB* dcb);
  // The port drivers unload: every medium goes.
  void Clear();

  std::uint32_t OpenFile(char letter, std::string_view inner,
                         std::unique_ptr<VolumeFile>* file) override;
  std::uint32_t ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* got) override;
  std::uint32_t ListFolder(char letter, std::string_view inner,
                           std::vector<cdfs::Entry>* entries) override;
  std::uint32_t Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) override;

  struct Disc;

private:
  // The letter's medium, mounted when it is new; null with error set when there is none or it
  // holds no file system. Under the VMM lock.
  std::shared_ptr<Disc> Current(char letter, std::uint32_t* error);

  vxd::Vmm& vmm_;
  std::map<char, std::shared_ptr<Disc>> discs_; // guarded by the VMM lock
};

} // namespace qnvkernel
