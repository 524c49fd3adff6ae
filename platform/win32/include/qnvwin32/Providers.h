// The seams that later layers fill: the kernel host answers "\\.\NAME" devices and the virtual
// drive letters, platform/scsi the physical CD-ROM letters. A provider is registered once by the
// layer that owns it and stays for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winbase.h"
#include "windef.h"

namespace qnvwin32 {

// An open device or a file on a provider's drive. Every call returns a Win32 error (0 = success).
class Device {
public:
  virtual ~Device() = default;
  // overlapped: the caller gave an OVERLAPPED (a Windows 9x VxD may answer differently).
  virtual DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned, bool overlapped) = 0;
  virtual DWORD Read(void* buffer, DWORD size, DWORD* read) = 0;
  virtual DWORD Write(const void* buffer, DWORD size, DWORD* written) = 0;
  // Moves the position as SetFilePointer does (method FILE_BEGIN, FILE_CURRENT or FILE_END).
  virtual DWORD Seek(std::int64_t distance, DWORD method, std::uint64_t* position) = 0;
  virtual DWORD Size(std::uint64_t* size) = 0;
};

struct DeviceEntry {
  std::string name;
  DWORD attributes = 0; // FILE_ATTRIBUTE_*
  std::uint64_t size = 0;
};

// What GetVolumeInformationA and GetDiskFreeSpaceExA report of a provider's drive.
struct VolumeInfo {
  std::string label;
  DWORD serialNumber = 0;
  DWORD maxComponentLength = 0;
  DWORD flags = 0; // FILE_* volume flags
  std::string fileSystem;
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
};

// An entry of a CD's folder: read-only, folders without a size.
inline DeviceEntry CdDeviceEntry(std::string name, bool directory, std::uint64_t size) {
  return {std::move(name),
          static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | (directory ? FILE_ATTRIBUTE_DIRECTORY : 0)),
          directory ? 0 : size};
}

// A CD's volume as Windows' CD file system reports it: read-only, nothing free, names in
// Unicode on a Joliet disc.
inline VolumeInfo CdVolumeInfo(std::string label, DWORD serialNumber, bool joliet,
                               std::uint64_t totalBytes) {
  VolumeInfo info;
  info.label = std::move(label);
  info.serialNumber = serialNumber;
  info.maxComponentLength = 110;
  info.flags =
      FILE_READ_ONLY_VOLUME | (joliet ? FILE_UNICODE_ON_DISK | FILE_CASE_PRESERVED_NAMES : 0);
  info.fileSystem = "CDFS";
  info.totalBytes = totalBytes;
  return info;
}

class DeviceProvider {
public:
  virtual ~DeviceProvider() = default;
  // "NAME" of "\\.\NAME" (also "X:" for a drive). Returns nullptr with error set when the
  // provider does not have the name: ERROR_FILE_NOT_FOUND lets the next provider try.
  virtual std::unique_ptr<Device> OpenDevice(const std::string& name, DWORD access,
                                             DWORD* error) = 0;
};

class DriveProvider {
public:
  virtual ~DriveProvider() = default;
  // DRIVE_CDROM, DRIVE_FIXED ..., or DRIVE_UNKNOWN when the letter is not this provider's.
  virtual UINT DriveType(char letter) = 0;
  // Files on the drive; inner is "\dir\file". Returns nullptr with error set on failure. On a
  // DRIVE_CDROM drive the file calls ask only to read existing files.
  virtual std::unique_ptr<Device> OpenFile(char letter, const std::string& inner, DWORD access,
                                           DWORD disposition, DWORD* error) = 0;
  // The entries of a folder on the drive ("\dir"); false with error set on failure.
  virtual bool ListFolder(char letter, const std::string& inner, std::vector<DeviceEntry>* entries,
                          DWORD* error) = 0;
  // The volume in the drive; false with error set (ERROR_NOT_READY without a disc).
  virtual bool Volume(char letter, VolumeInfo* info, DWORD* error) = 0;
};

// Providers are asked newest first. The provider must outlive every handle it opened.
void RegisterDeviceProvider(DeviceProvider* provider);
void UnregisterDeviceProvider(DeviceProvider* provider);
void RegisterDriveProvider(DriveProvider* provider);
void UnregisterDriveProvider(DriveProvider* provider);

} // namespace qnvwin32
