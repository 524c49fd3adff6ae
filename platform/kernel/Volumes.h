// The volumes of the kernel's CD-ROM devices, kept as Windows' CD file system keeps them above
// the driver: a volume is mounted on first use when a medium is present, verified whenever the
// driver flags a possible media change (DO_VERIFY_VOLUME), and mounted again on a new medium.
// Programs' "X:\..." calls are answered from it through cdfs; files opened on a medium that has
// since left the drive no longer read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cdfs/Cdfs.h"
#include "qnvnt/Kernel.h"
#include "qnvwin32/KernelLink.h"

namespace qnvkernel {

struct MountedDisc; // one medium's file system

// A call handed down for the layer to make, borrowed rather than owned: a request on the hot
// path of every read allocates nothing for it.
template <typename Signature> class FunctionRef;
template <typename R, typename... Args> class FunctionRef<R(Args...)> {
public:
  template <typename F>
  FunctionRef(F& f) // NOLINT(google-explicit-constructor): passed as a plain lambda
      : object_(&f), call_([](void* o, Args... args) -> R {
          return (*static_cast<F*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
  void* object_;
  R (*call_)(void*, Args...);
};

// A file opened on a volume.
struct VolumeFile {
  char letter = 0;
  std::shared_ptr<MountedDisc> disc;
  cdfs::Entry entry;
  std::shared_ptr<void> win9xDisc; // the medium, on a Windows 9x root
};

// The file calls on the volumes of a root's CD-ROM drives, as its personality's file system
// answers them. Each returns a Win32 error, 0 on success. inner is "\dir\file" on the drive.
class VolumeLayer {
public:
  virtual ~VolumeLayer() = default;
  virtual std::uint32_t OpenFile(char letter, std::string_view inner,
                                 std::unique_ptr<VolumeFile>* file) = 0;
  virtual std::uint32_t ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer,
                                 std::size_t size, std::size_t* got) = 0;
  virtual std::uint32_t ListFolder(char letter, std::string_view inner,
                                   std::vector<cdfs::Entry>* entries) = 0;
  virtual std::uint32_t Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) = 0;
};

class VolumeTable final : public VolumeLayer {
public:
  explicit VolumeTable(nt::Kernel& kernel);
  ~VolumeTable();
  VolumeTable(const VolumeTable&) = delete;
  VolumeTable& operator=(const VolumeTable&) = delete;

  // Each returns a Win32 error, 0 on success. inner is "\dir\file" on the drive.
  std::uint32_t OpenFile(char letter, std::string_view inner,
                         std::unique_ptr<VolumeFile>* file) override;
  std::uint32_t ReadFile(VolumeFile& file, std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t* got) override;
  std::uint32_t ListFolder(char letter, std::string_view inner,
                           std::vector<cdfs::Entry>* entries) override;
  std::uint32_t Describe(char letter, qnvwin32::kernellink::DiscVolume* facts) override;

  // A program's request on "\\.\X:" as the file system passes it down: the volume is verified
  // first when the driver asks for it, and a request answered STATUS_VERIFY_REQUIRED is sent
  // once more after the verify, so the program never sees that status. Private codes of the
  // control library pass straight through.
  // device: the handle's device, whose DO_VERIFY_VOLUME asks for the verify.
  nt::IoResult DeviceRequest(char letter, PDEVICE_OBJECT device, std::uint32_t code,
                             FunctionRef<nt::IoResult()> send);
  nt::IoResult DeviceRead(char letter, PDEVICE_OBJECT device,
                          FunctionRef<nt::IoResult()> send);

private:
  struct Drive;
  Drive& DriveFor(char letter);
  // The drive's current medium, verified or mounted as needed; null with error set when there
  // is none or it holds no file system.
  std::shared_ptr<MountedDisc> Current(char letter, std::uint32_t* error);
  // Verifies (or mounts) under the drive's lock.
  void Verify(Drive& drive);
  nt::IoResult Resend(char letter, PDEVICE_OBJECT device,
                      FunctionRef<nt::IoResult()> send);
  // Runs use on the drive's current medium (or on pinned, the medium a file was opened on),
  // held still; again after a verify when a media change failed it. A Win32 error.
  std::uint32_t UseMedium(char letter, const std::shared_ptr<MountedDisc>& pinned,
                          FunctionRef<std::uint32_t(MountedDisc&)> use);

  nt::Kernel& kernel_;
  std::mutex lock_; // guards drives_
  std::map<char, std::unique_ptr<Drive>> drives_;
};

} // namespace qnvkernel
