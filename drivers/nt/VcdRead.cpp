// The read path: file-system reads of a drive, served sector by sector from the image through
// the engine, over a kernel handle that each request opens for itself.
#include <cstring>

#include "drivers/nt/VcdDriver.h"
#include "text/Field.h"

namespace {

// An open image file for one request, closed when the request is done with it.
class VcdOpenFile {
public:
  // Opens the image in the constructor, so each read call gets its own handle; a failed open
  // leaves the handle null, which operator bool reports.
  explicit VcdOpenFile(VcdDeviceExtension* extension) : handle_(VcdOpenImageFile(extension)) {}
  // Closes only a handle that was opened, on whatever path the request returns by.
  ~VcdOpenFile() {
    if (handle_ != nullptr) {
      ZwClose(handle_);
    }
  }
  // Not copyable, so each opened handle is closed once.
  VcdOpenFile(const VcdOpenFile&) = delete;
  VcdOpenFile& operator=(const VcdOpenFile&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE handle() const { return handle_; }

private:
  HANDLE handle_;
};

// Reads may address bytes up to the end of a 32-bit offset, which is where every CD image ends.
constexpr std::uint64_t kReadLimit = std::uint64_t{1} << 32;

} // namespace

// Asks the file system for the end-of-file position; a failed query or a negative size both give
// 0, the same answer as an empty file.
std::uint64_t ImageFileLength(HANDLE handle) {
  IO_STATUS_BLOCK io{};
  FILE_STANDARD_INFORMATION info{};
  NTSTATUS status =
      ZwQueryInformationFile(handle, &io, &info, sizeof info, FileStandardInformation);
  if (!NT_SUCCESS(status) || info.EndOfFile.QuadPart < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

std::size_t ReadImageFile(HANDLE handle, std::size_t size, std::uint64_t offset, void* buffer) {
  // ZwReadFile takes a ULONG length and a signed 64-bit offset, so a larger size or an offset past
  // INT64_MAX is refused as a read of 0 bytes.
  if (size > 0xFFFFFFFFu || offset > static_cast<std::uint64_t>(INT64_MAX)) {
    return 0;
  }
  IO_STATUS_BLOCK io{};
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  NTSTATUS status = ZwReadFile(handle, nullptr, nullptr, nullptr, &io, buffer,
                               static_cast<ULONG>(size), &at, nullptr);
  if (!NT_SUCCESS(status)) {
    DbgPrint("failed handle= %x Status= %x Offset= %x Size= %x\n",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(handle)),
             static_cast<unsigned>(status), static_cast<unsigned>(offset),
             static_cast<unsigned>(size));
    return 0;
  }
  // The handle was opened for synchronous I/O, so status and byte count are final here; a
  // zero-byte read is only logged and reaches the engine as 0, its failure value.
  if (io.Information == 0) {
    DbgPrint("handle= %x Status= %x Offset= %x Size= %x\n",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(handle)),
             static_cast<unsigned>(status), static_cast<unsigned>(offset),
             static_cast<unsigned>(size));
  }
  return io.Information;
}

HANDLE VcdOpenImageFile(VcdDeviceExtension* extension) {
  std::string_view path = text::FieldBytes(extension->drive.mount.imagePath);
  // "\??\" for a drive path; a network path "\\server\share\..." goes through "\??\UNC\".
  char name[8 + sizeof(extension->drive.mount.imagePath)];
  std::size_t length = 0;
  auto append = [&name, &length](std::string_view part) {
    std::memcpy(name + length, part.data(), part.size());
    length += part.size();
  };
  if (path.substr(0, 2) == "\\\\") {
    append("\\??\\UNC\\");
    append(path.substr(2));
  } else {
    append("\\??\\");
    append(path);
  }
  name[length] = '\0';
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, name);
  UNICODE_STRING wide{};
  // TRUE makes the call allocate the wide buffer, which is freed after the open whether or not the
  // open succeeded.
  if (!NT_SUCCESS(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE))) {
    return nullptr;
  }
  OBJECT_ATTRIBUTES attributes;
  // OBJ_KERNEL_HANDLE keeps the handle usable only from kernel mode, whichever process's thread
  // runs the request.
  InitializeObjectAttributes(&attributes, &wide, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                             nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // Read access to an existing file only; FILE_SHARE_READ lets other readers, such as another
  // drive's request, open the same image at the same time.
  NTSTATUS status =
      ZwCreateFile(&handle, GENERIC_READ, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  RtlFreeUnicodeString(&wide);
  return NT_SUCCESS(status) ? handle : nullptr;
}

// Splits the byte range into whole-sector runs read straight into the caller's buffer and partial
// sectors copied out of a one-sector bounce buffer. Offset 100, size 3000: sector 0 from byte 100
// gives 1948 bytes, then sector 1 the last 1052. Offset 4096, size 5000: sectors 2 and 3 in one
// run, then 904 bytes of sector 4. Returns 0 at the first failing read, with earlier bytes already
// written.
int VcdReadBytes(VcdDeviceExtension* extension, ULONG size, ULONG offset, PUCHAR buffer) {
  DbgPrint("offset= %x size= %x\n", offset, size);
  VcdOpenFile file(extension);
  if (!file) {
    return 0;
  }
  auto* bounce =
      static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kVcdSectorSize, kVcdPoolTag));
  if (bounce == nullptr) {
    return 0;
  }
  VcdImageFile image(file.handle());
  std::uint64_t at = offset;
  ULONG left = size;
  int result = 1;
  while (left != 0) {
    auto sector = static_cast<std::uint32_t>(at / kVcdSectorSize);
    ULONG within = static_cast<ULONG>(at % kVcdSectorSize);
    if (within == 0 && left >= kVcdSectorSize) {
      // Whole sectors go straight into the caller's buffer, a run at a time: for plain and
      // stored images that is one file read instead of one per sector.
      ULONG whole = left / kVcdSectorSize;
      if (!gVcd.engine->ReadImageSectors(image, extension->drive, sector, whole, buffer)) {
        result = 0;
        break;
      }
      buffer += std::size_t{whole} * kVcdSectorSize;
      at += std::uint64_t{whole} * kVcdSectorSize;
      left -= whole * kVcdSectorSize;
      continue;
    }
    if (gVcd.engine->ReadImageSector(image, extension->drive, sector, bounce, false) <= 0) {
      result = 0;
      break;
    }
    // The smaller of what remains in this sector and what the caller still wants.
    ULONG take = kVcdSectorSize - within < left ? kVcdSectorSize - within : left;
    std::memcpy(buffer, bounce + within, take);
    buffer += take;
    at += take;
    left -= take;
  }
  ExFreePool(bounce);
  return result;
}

int VcdReadCookedSector(VcdDeviceExtension* extension, ULONG sector, PUCHAR buffer) {
  VcdOpenFile file(extension);
  if (!file) {
    return 0;
  }
  VcdImageFile image(file.handle());
  return gVcd.engine->ReadImageSector(image, extension->drive, sector, buffer, false) > 0 ? 1 : 0;
}

// Stops at the first sector that fails, so the count can fall short with the earlier sectors
// already in buffer.
ULONG VcdReadRawSectors(VcdDeviceExtension* extension, ULONG count, ULONG first, PUCHAR buffer) {
  VcdOpenFile file(extension);
  if (!file) {
    return 0;
  }
  VcdImageFile image(file.handle());
  ULONG read = 0;
  while (read < count &&
         gVcd.engine->ReadImageSector(image, extension->drive, first + read,
                                      buffer + std::size_t{read} * kVcdRawSectorSize, true) > 0) {
    ++read;
  }
  return read;
}

NTSTATUS VcdDispatchRead(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  auto* extension = static_cast<VcdDeviceExtension*>(DeviceObject->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  // Under the drive's mutex: insert and remove change the verify flag and the mount under it.
  VcdDriveLock lock(extension);
  // After a media change only requests flagged to override verification pass; the rest fail with
  // STATUS_VERIFY_REQUIRED and this device recorded in the IRP, so the file system above can
  // verify the volume and retry.
  if (VcdVerifyRequested(DeviceObject) && (stack->Flags & SL_OVERRIDE_VERIFY_VOLUME) == 0) {
    IoSetHardErrorOrVerifyDevice(Irp, DeviceObject);
    return VcdComplete(Irp, STATUS_VERIFY_REQUIRED, 0);
  }
  ULONG length = stack->Parameters.Read.Length;
  LONGLONG byteOffset = stack->Parameters.Read.ByteOffset.QuadPart;
  // Checked before anything is read: a cut offset would serve a low sector instead.
  if (byteOffset < 0 || static_cast<std::uint64_t>(byteOffset) + length > kReadLimit) {
    // For example offset 0xFFFFF800 with length 0x1000 ends past 2^32 and is refused.
    return VcdComplete(Irp, STATUS_INVALID_PARAMETER, 0);
  }
  // The verify gate comes first, so after a media change that set the flag a request gets the
  // verify status even when nothing is mounted.
  if (extension->mounted == 0) {
    return VcdComplete(Irp, STATUS_IO_DEVICE_ERROR, 0);
  }
  if (length == 0) {
    return VcdComplete(Irp, STATUS_SUCCESS, 0);
  }
  PMDL mdl = Irp->MdlAddress;
  PUCHAR buffer = nullptr;
  // A buffer already mapped to system space, or one in nonpaged pool, has its system address in
  // MappedSystemVa; otherwise the locked pages are mapped now. No MDL or a failed mapping ends as
  // STATUS_INSUFFICIENT_RESOURCES.
  if (mdl != nullptr) {
    buffer = static_cast<PUCHAR>(
        (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0
            ? mdl->MappedSystemVa
            : MmMapLockedPages(mdl, KernelMode));
  }
  if (buffer == nullptr) {
    return VcdComplete(Irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  // The range check keeps byteOffset below 2^32 here, so the cast loses nothing; success means all
  // length bytes were read, which is reported as Information.
  if (VcdReadBytes(extension, length, static_cast<ULONG>(byteOffset), buffer) == 0) {
    return VcdComplete(Irp, STATUS_IO_DEVICE_ERROR, 0);
  }
  return VcdComplete(Irp, STATUS_SUCCESS, length);
}
