// What the server asks of the Windows 9x personality, in plain types: the VxD handles programs
// open and their DeviceIoControl. The Windows 9x and the NT headers declare the same names, so
// the server sees neither of the Windows 9x ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "qnvwin32/KernelLink.h"

namespace qnvkernel {

class VolumeLayer;

class VxdDevice {
public:
  virtual ~VxdDevice() = default;
  // The driver's Win32 error (0 success) and the bytes it reported.
  virtual std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                                std::uint32_t outSize, bool overlapped,
                                std::uint32_t* returned) = 0;
  virtual void Close() = 0;
};

class Win9xPersonality {
public:
  virtual ~Win9xPersonality() = default;
  // 0 or the Win32 error.
  virtual std::uint32_t OpenDevice(std::string_view name, std::unique_ptr<VxdDevice>* device) = 0;
  // The file system above the port drivers.
  virtual VolumeLayer& Volumes() = 0;
  // The tests' door: one I/O request on the DCB of the request's letter, answered into out
  // (an IosAnswer, then the data); *written is what of out it filled. 0 or the Win32 error.
  virtual std::uint32_t SubmitIos(const qnvwin32::kernellink::IosRequest& request,
                                  std::span<char> out, std::size_t* written) = 0;
};

} // namespace qnvkernel
