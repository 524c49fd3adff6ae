// The disc in a real drive is the file system Linux mounted from the drive's device: its files
// come from the mount point, read-only, names found without regard to case as on a CD. The mount
// is found in the mount table by what the device is, not by how its name is spelt, so that
// "/dev/cdrom" (a link) and "/dev/sg1" (the SCSI generic node of the same drive) find the mount
// of "/dev/sr0". A drive whose device is not mounted has no disc to serve (ERROR_NOT_READY).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qnvwin32/Providers.h"

namespace scsi {

// What a host node is: its path with the links resolved, and the number of the block device it
// is, or whose drive it reaches (a SCSI generic node); 0 when it is neither.
struct HostNode {
  std::string realPath;
  std::uint64_t blockDevice = 0;
};
using NodeResolver = std::function<std::optional<HostNode>(const std::string& path)>;

// The host's answer: realpath and stat, and for a character device the block device that sysfs
// lists for the same SCSI device. Nothing for a node that does not exist.
std::optional<HostNode> ResolveHostNode(const std::string& path);

// The mount point of device in a mount table written as /proc/self/mounts is (fields separated
// by blanks, blanks and backslashes inside a field written as octal escapes, "\040"): the first
// mount whose source is the device, by its name or by what the resolver says it is.
std::optional<std::string> MountPointOf(std::string_view mounts, const std::string& device,
                                        const NodeResolver& resolve);

// Where this process reads the mount table: /proc/self/mounts, unless a test names another
// source (empty: back to /proc/self/mounts).
using MountTableSource = std::function<std::optional<std::string>()>;
void SetMountTableSource(MountTableSource source);

// The mount point of a real drive's device now; nothing when it is not mounted.
std::optional<std::string> MountPointOfDevice(const std::string& device);

// The files of a disc mounted at mountPoint; inner is "\dir\file". Errors as the simulated
// drives' discs give them.
std::unique_ptr<qnvwin32::Device> OpenMountedFile(const std::string& mountPoint,
                                                  const std::string& inner, DWORD* error);
bool ListMountedFolder(const std::string& mountPoint, const std::string& inner,
                       std::vector<qnvwin32::DeviceEntry>* entries, DWORD* error);
// The volume of the mount: no label (the mount table does not say it), "CDFS", its size.
bool MountedVolume(const std::string& mountPoint, qnvwin32::VolumeInfo* info, DWORD* error);

} // namespace scsi
