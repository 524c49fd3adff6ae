// Device control: the private codes of the control library. The CD-ROM requests of the system
// are not answered yet.
#include <cstring>

#include "drivers/nt/VcdDriver.h"
#include "text/Field.h"

namespace {

bool VolumeMounted(PDEVICE_OBJECT device) {
  return device->Vpb != nullptr && (device->Vpb->Flags & VPB_MOUNTED) != 0;
}

// After a media change the file system must verify a mounted volume before it trusts it again;
// with no volume mounted there is nothing to verify and the request simply succeeded.
NTSTATUS MediaChanged(PDEVICE_OBJECT device, PIRP irp) {
  if (!VolumeMounted(device)) {
    return STATUS_SUCCESS;
  }
  device->Flags |= DO_VERIFY_VOLUME;
  IoSetHardErrorOrVerifyDevice(irp, device);
  return STATUS_VERIFY_REQUIRED;
}

NTSTATUS VcdInsertImage(VcdDeviceExtension* extension, PIRP irp, ULONG inputLength) {
  VcdDriveLock lock(extension);
  if (extension->mounted != 0) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (inputLength < sizeof(MountRecord)) {
    return STATUS_INVALID_PARAMETER;
  }
  std::memcpy(&extension->drive.mount, irp->AssociatedIrp.SystemBuffer, sizeof(MountRecord));
  // The path is the caller's: it is read as a string only within its field.
  extension->drive.mount.imagePath[sizeof(extension->drive.mount.imagePath) - 1] = '\0';
  HANDLE handle = VcdOpenImageFile(extension);
  if (handle == nullptr) {
    return STATUS_IO_DEVICE_ERROR;
  }
  ++extension->changeCount;
  extension->verifyPending = 1;
  extension->mounted = 1;
  extension->device->Flags |= DO_VERIFY_VOLUME;
  extension->fileHandle = handle;
  VcdImageFile image(handle);
  gVcd.engine->OpenImage(image, extension->drive);
  extension->fileHandle = nullptr;
  ZwClose(handle);
  return MediaChanged(extension->device, irp);
}

NTSTATUS VcdRemoveImage(VcdDeviceExtension* extension, PIRP irp) {
  VcdDriveLock lock(extension);
  if (extension->mounted == 0) {
    return STATUS_NO_MEDIA_IN_DEVICE;
  }
  extension->verifyPending = 1;
  extension->mounted = 0;
  gVcd.engine->CloseImage(extension->drive);
  return MediaChanged(extension->device, irp);
}

NTSTATUS VcdQueryImagePath(VcdDeviceExtension* extension, PIRP irp, ULONG outputLength,
                           ULONG_PTR* information) {
  VcdDriveLock lock(extension);
  if (extension->mounted == 0) {
    return STATUS_NO_MEDIA_IN_DEVICE;
  }
  std::string_view path = text::FieldBytes(extension->drive.mount.imagePath);
  if (outputLength < path.size() + 1) {
    return STATUS_INVALID_PARAMETER;
  }
  auto* out = static_cast<char*>(irp->AssociatedIrp.SystemBuffer);
  std::memcpy(out, path.data(), path.size());
  out[path.size()] = '\0';
  *information = path.size() + 1;
  return STATUS_SUCCESS;
}

// The statuses after which the system tells the user about the medium.
bool IsMediaError(NTSTATUS status) {
  return status == STATUS_WRONG_VOLUME || status == STATUS_NO_MEDIA_IN_DEVICE ||
         status == STATUS_UNRECOGNIZED_MEDIA || status == STATUS_MEDIA_WRITE_PROTECTED ||
         status == STATUS_DEVICE_NOT_READY || status == STATUS_IO_TIMEOUT;
}

} // namespace

NTSTATUS VcdDispatchDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  auto* extension = static_cast<VcdDeviceExtension*>(DeviceObject->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  const auto& p = stack->Parameters.DeviceIoControl;
  auto* system = static_cast<PUCHAR>(Irp->AssociatedIrp.SystemBuffer);
  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  ULONG_PTR information = 0;
  switch (p.IoControlCode) {
  case IOCTL_VCD_GET_DRIVE_LETTERS:
    status = STATUS_INVALID_PARAMETER;
    if (p.OutputBufferLength >= sizeof(gVcd.Symbol)) {
      std::memcpy(system, gVcd.Symbol, sizeof(gVcd.Symbol));
      information = sizeof(gVcd.Symbol);
      status = STATUS_SUCCESS;
    }
    break;
  case IOCTL_VCD_GET_DRIVE_COUNT:
    status = STATUS_INVALID_PARAMETER;
    if (p.OutputBufferLength >= sizeof(ULONG)) {
      std::memcpy(system, &gVcd.NumOfCDROMs, sizeof(ULONG));
      information = sizeof(ULONG);
      status = STATUS_SUCCESS;
    }
    break;
  case IOCTL_VCD_DETACH:
    status = STATUS_SUCCESS;
    break;
  // The drive's own codes are answered before any verify gate: the control library must learn
  // whether its insert or remove happened, not that the file system has to verify.
  case IOCTL_VCD_INSERT_IMAGE:
    status = VcdInsertImage(extension, Irp, p.InputBufferLength);
    break;
  case IOCTL_VCD_REMOVE_IMAGE:
    status = VcdRemoveImage(extension, Irp);
    break;
  case IOCTL_VCD_QUERY_IMAGE_PATH:
    status = VcdQueryImagePath(extension, Irp, p.OutputBufferLength, &information);
    break;
  default:
    break;
  }
  if (IsMediaError(status)) {
    IoSetHardErrorOrVerifyDevice(Irp, DeviceObject);
  }
  VcdComplete(Irp, status, information);
  // The request itself is done; the file system learns of the change from the completion.
  return status == STATUS_VERIFY_REQUIRED ? STATUS_SUCCESS : status;
}
