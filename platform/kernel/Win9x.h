// The kernel host's Windows 9x personality: the VMM with the port drivers that the registry's
// root adapters name, their DCBs' letters in the published table, the VxD handles programs open
// ("\\.\QNVDRIVE") and the media notices broadcast as WM_DEVICECHANGE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Win9xDevice.h"
#include "Win9xVolumes.h"
#include "qnvvxd/Vmm.h"

namespace qnvkernel {

class DriveLetters;

class Win9xHost final : public Win9xPersonality {
public:
  explicit Win9xHost(DriveLetters& letters);
  ~Win9xHost();
  Win9xHost(const Win9xHost&) = delete;
  Win9xHost& operator=(const Win9xHost&) = delete;

  // Loads the port driver of every "Enum\Root\Adapter\*" key of class Adapter whose class key
  // has DevLoader "*IOS", from "<system folder>\IOSUBSYS". Returns how many loaded.
  std::size_t Boot();
  // Unloads them, newest first, logging what drivers still hold afterwards.
  void Unload();

  // "QNVDRIVE" (any case) opens the VxD; every other name, a drive's included, is no device on
  // Windows 9x. 0 or the Win32 error.
  std::uint32_t OpenDevice(std::string_view name, std::unique_ptr<VxdDevice>* device) override;

  VolumeLayer& Volumes() override { return volumes_; }
  std::uint32_t SubmitIos(const qnvwin32::kernellink::IosRequest& request, std::span<char> out,
                          std::size_t* written) override; // Win9xDoor.cpp
  vxd::Vmm& Vmm() { return vmm_; }

private:
  DriveLetters& letters_;
  vxd::Vmm vmm_;
  Win9xVolumes volumes_{vmm_};
  std::vector<int> drivers_;
};

} // namespace qnvkernel
