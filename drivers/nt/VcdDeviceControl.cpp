// Device control: the CD-ROM requests that file systems, the CD-audio driver and programs send,
// answered from the mounted image, and the private codes of the control library.
#include <cstdio>
#include <cstring>

#include "drivers/nt/VcdDriver.h"
#include "text/Field.h"

namespace {

// After a media change the file system must verify a mounted volume before it trusts it again;
// with no volume mounted there is nothing to verify and the request simply succeeded.
NTSTATUS MediaChanged(PDEVICE_OBJECT device, PIRP irp) {
  if (!VcdVolumeMounted(device)) {
    return STATUS_SUCCESS;
  }
  VcdRequestVerify(device);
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
  VcdRequestVerify(extension->device);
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
  VcdStopAndForgetAudio(extension->drive.driveIndex);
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

NTSTATUS VcdReadSector(VcdDeviceExtension* extension, PIRP irp, ULONG inputLength,
                       ULONG outputLength, ULONG_PTR* information) {
  VcdDriveLock lock(extension);
  if (extension->mounted == 0) {
    return STATUS_NO_MEDIA_IN_DEVICE;
  }
  if (inputLength < sizeof(ULONG) || outputLength < kVcdSectorSize) {
    return STATUS_INVALID_PARAMETER;
  }
  auto* system = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  ULONG sector;
  std::memcpy(&sector, system, sizeof(sector));
  if (VcdReadCookedSector(extension, sector, system) == 0) {
    return STATUS_IO_DEVICE_ERROR;
  }
  *information = kVcdSectorSize;
  return STATUS_SUCCESS;
}

NTSTATUS VcdGetEvent(PIRP irp, ULONG outputLength, ULONG_PTR* information) {
  if (outputLength < sizeof(DriveEvent)) {
    return STATUS_INVALID_PARAMETER;
  }
  DriveEvent event = gVcd.events.Take();
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &event, sizeof(event));
  *information = sizeof(event);
  return STATUS_SUCCESS;
}

// The mount manager asks for the device's own name: the fixed head first, and when the name does
// not fit, only its length so the caller can ask again with room for it.
NTSTATUS VcdQueryDeviceName(VcdDeviceExtension* extension, PIRP irp, ULONG outputLength,
                            ULONG_PTR* information) {
  if (outputLength < sizeof(MOUNTDEV_NAME)) {
    return STATUS_INVALID_PARAMETER;
  }
  char text[32];
  int length = std::snprintf(text, sizeof(text), "\\Device\\QNVDRIVE%02d",
                             extension->driveLetter - 'A');
  auto nameBytes = static_cast<USHORT>(length * sizeof(WCHAR));
  auto* out = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
  constexpr std::size_t kHead = offsetof(MOUNTDEV_NAME, Name);
  if (outputLength < kHead + nameBytes) {
    // All of the head that goes back is written: no stale buffer bytes reach the caller.
    std::memset(out, 0, sizeof(MOUNTDEV_NAME));
    std::memcpy(out, &nameBytes, sizeof(nameBytes));
    *information = sizeof(MOUNTDEV_NAME);
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(out, &nameBytes, sizeof(nameBytes));
  for (int i = 0; i < length; ++i) {
    auto unit = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    std::memcpy(out + kHead + i * sizeof(WCHAR), &unit, sizeof(unit));
  }
  *information = kHead + nameBytes;
  return STATUS_SUCCESS;
}

// The table of contents of a disc with one data track, for images that carry none.
CDROM_TOC BuiltInToc() {
  CDROM_TOC toc{};
  toc.Length[1] = 18; // the two track numbers and two entries
  toc.FirstTrack = 1;
  toc.LastTrack = 1;
  toc.TrackData[0] = TRACK_DATA{0, 0x14, 1, 0, {0, 0, 2, 0}};
  toc.TrackData[1] = TRACK_DATA{0, 0x14, 0xAA, 0, {0, 73, 48, 64}};
  return toc;
}

NTSTATUS VcdReadToc(VcdDeviceExtension* extension, PIRP irp, ULONG outputLength,
                    ULONG_PTR* information) {
  if (outputLength < sizeof(CDROM_TOC)) {
    return STATUS_INVALID_PARAMETER;
  }
  static_assert(sizeof(CdToc) == sizeof(CDROM_TOC));
  CdToc image;
  static constexpr unsigned char kZeroHead[16] = {};
  if (gVcd.engine->GetImageToc(extension->drive, &image) &&
      std::memcmp(&image, kZeroHead, sizeof(kZeroHead)) != 0) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &image, sizeof(image));
  } else {
    CDROM_TOC toc = BuiltInToc();
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &toc, sizeof(toc));
  }
  *information = sizeof(CDROM_TOC);
  return STATUS_SUCCESS;
}

NTSTATUS VcdGetLastSession(VcdDeviceExtension* extension, PIRP irp, ULONG outputLength,
                           ULONG_PTR* information) {
  if (outputLength < sizeof(CDROM_TOC_SESSION_DATA)) {
    return STATUS_INVALID_PARAMETER;
  }
  static_assert(sizeof(CdSessionInfo) == sizeof(CDROM_TOC_SESSION_DATA));
  CdSessionInfo session;
  static constexpr unsigned char kZero[sizeof(CdSessionInfo)] = {};
  // Only a QNI image keeps the drive's session answer; others succeed with nothing.
  if (gVcd.engine->GetImageSessionInfo(extension->drive, &session) &&
      std::memcmp(&session, kZero, sizeof(kZero)) != 0) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &session, sizeof(session));
    *information = sizeof(session);
  }
  return STATUS_SUCCESS;
}

NTSTATUS VcdGetGeometry(PIRP irp, ULONG outputLength, ULONG_PTR* information) {
  if (outputLength < sizeof(DISK_GEOMETRY)) {
    return STATUS_INVALID_PARAMETER;
  }
  DISK_GEOMETRY geometry{};
  geometry.Cylinders.QuadPart = 162;
  geometry.MediaType = RemovableMedia;
  geometry.TracksPerCylinder = 64;
  geometry.SectorsPerTrack = 32;
  geometry.BytesPerSector = kVcdSectorSize;
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &geometry, sizeof(geometry));
  *information = sizeof(geometry);
  return STATUS_SUCCESS;
}

NTSTATUS VcdCheckVerify(VcdDeviceExtension* extension, PIRP irp, ULONG outputLength,
                        ULONG_PTR* information) {
  if (outputLength != 0 && outputLength < sizeof(ULONG)) {
    return STATUS_INVALID_PARAMETER;
  }
  if (extension->verifyPending != 0) {
    extension->verifyPending = 0;
    if (VcdVolumeMounted(extension->device)) {
      VcdRequestVerify(extension->device);
    }
    return STATUS_VERIFY_REQUIRED;
  }
  if (outputLength != 0) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &extension->changeCount, sizeof(ULONG));
    *information = sizeof(ULONG);
  }
  return STATUS_SUCCESS;
}

// The sectors a raw read asks for go straight into the caller's pages. Its RAW_READ_INFO is
// taken from the system's copy of the input only: a caller's own pointer may point anywhere.
NTSTATUS VcdRawRead(VcdDeviceExtension* extension, PIRP irp, ULONG inputLength,
                    ULONG outputLength, ULONG_PTR* information) {
  if (inputLength < sizeof(RAW_READ_INFO) || irp->AssociatedIrp.SystemBuffer == nullptr ||
      irp->MdlAddress == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  RAW_READ_INFO info;
  std::memcpy(&info, irp->AssociatedIrp.SystemBuffer, sizeof(info));
  PMDL mdl = irp->MdlAddress;
  ULONG room = outputLength < mdl->ByteCount ? outputLength : mdl->ByteCount;
  ULONG fit = room / kVcdRawSectorSize;
  // A cut offset would read a low sector instead of the one asked for.
  if (info.DiskOffset.QuadPart < 0 || info.DiskOffset.u.HighPart != 0 ||
      (info.SectorCount != 0 && fit == 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG count = info.SectorCount < fit ? info.SectorCount : fit;
  auto* buffer = static_cast<PUCHAR>(
      (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0
          ? mdl->MappedSystemVa
          : MmMapLockedPages(mdl, KernelMode));
  if (buffer == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  ULONG read =
      count == 0 ? 0
                 : VcdReadRawSectors(extension, count, info.DiskOffset.u.LowPart / kVcdSectorSize,
                                     buffer);
  if (read == 0) {
    return STATUS_IO_DEVICE_ERROR;
  }
  *information = ULONG_PTR{read} * kVcdRawSectorSize;
  return STATUS_SUCCESS;
}

NTSTATUS WordOut(PIRP irp, ULONG outputLength, ULONG value, ULONG_PTR* information) {
  if (outputLength < sizeof(ULONG)) {
    return STATUS_INVALID_PARAMETER;
  }
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &value, sizeof(value));
  *information = sizeof(value);
  return STATUS_SUCCESS;
}

ULONG AudioWord(const ULONG VcdAudioState::*field) {
  KeWaitForSingleObject(&gVcd.audio.lock, Executive, KernelMode, FALSE, nullptr);
  ULONG value = gVcd.audio.*field;
  KeReleaseMutex(&gVcd.audio.lock, FALSE);
  return value;
}

// The statuses after which the system tells the user about the medium.
bool IsMediaError(NTSTATUS status) {
  return status == STATUS_WRONG_VOLUME || status == STATUS_NO_MEDIA_IN_DEVICE ||
         status == STATUS_UNRECOGNIZED_MEDIA || status == STATUS_MEDIA_WRITE_PROTECTED ||
         status == STATUS_DEVICE_NOT_READY || status == STATUS_IO_TIMEOUT;
}

} // namespace

NTSTATUS VcdCdromControl(VcdDeviceExtension* extension, PIRP Irp, ULONG_PTR* information) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  const auto& p = stack->Parameters.DeviceIoControl;
  ULONG drive = extension->drive.driveIndex;
  switch (p.IoControlCode) {
  case IOCTL_CDROM_READ_TOC:
    return VcdReadToc(extension, Irp, p.OutputBufferLength, information);
  case IOCTL_CDROM_SEEK_AUDIO_MSF:
    return STATUS_SUCCESS;
  case IOCTL_CDROM_STOP_AUDIO:
    VcdStopAudio(drive);
    return STATUS_SUCCESS;
  case IOCTL_CDROM_PAUSE_AUDIO:
    VcdPauseAudio(drive);
    return STATUS_SUCCESS;
  case IOCTL_CDROM_RESUME_AUDIO:
    VcdResumeAudio(drive);
    return STATUS_SUCCESS;
  case IOCTL_CDROM_GET_VOLUME:
    return WordOut(Irp, p.OutputBufferLength, AudioWord(&VcdAudioState::volume), information);
  case IOCTL_CDROM_SET_VOLUME: {
    if (p.InputBufferLength < sizeof(VOLUME_CONTROL)) {
      return STATUS_INVALID_PARAMETER;
    }
    ULONG volume;
    std::memcpy(&volume, Irp->AssociatedIrp.SystemBuffer, sizeof(volume));
    KeWaitForSingleObject(&gVcd.audio.lock, Executive, KernelMode, FALSE, nullptr);
    gVcd.audio.volume = volume;
    KeReleaseMutex(&gVcd.audio.lock, FALSE);
    return STATUS_SUCCESS;
  }
  case IOCTL_CDROM_PLAY_AUDIO_MSF:
    return VcdPlayAudioMsf(extension, Irp, p.InputBufferLength);
  case IOCTL_CDROM_READ_Q_CHANNEL:
    return VcdReadQChannel(extension, Irp, p.InputBufferLength, p.OutputBufferLength,
                           information);
  case IOCTL_CDROM_GET_CONTROL:
    return WordOut(Irp, p.OutputBufferLength, AudioWord(&VcdAudioState::audioControl),
                   information);
  case IOCTL_CDROM_GET_LAST_SESSION:
    return VcdGetLastSession(extension, Irp, p.OutputBufferLength, information);
  case IOCTL_CDROM_RAW_READ:
    return VcdRawRead(extension, Irp, p.InputBufferLength, p.OutputBufferLength, information);
  case IOCTL_CDROM_GET_DRIVE_GEOMETRY:
    return VcdGetGeometry(Irp, p.OutputBufferLength, information);
  case IOCTL_CDROM_CHECK_VERIFY:
    return VcdCheckVerify(extension, Irp, p.OutputBufferLength, information);
  case IOCTL_CDROM_EJECT_MEDIA:
    // The control library removes the image when its event thread sees the request.
    gVcd.events.PostEject(extension->driveLetter);
    return STATUS_SUCCESS;
  case IOCTL_CDROM_LOAD_MEDIA:
  case IOCTL_CDROM_RELEASE:
    return STATUS_SUCCESS;
  default:
    return STATUS_INVALID_DEVICE_REQUEST;
  }
}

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
  case IOCTL_VCD_WAIT_EVENT:
    // Nothing completes a waiting request later, so none is kept waiting.
    status = STATUS_INVALID_DEVICE_REQUEST;
    break;
  case IOCTL_VCD_SET_AUDIO_POSITION:
    status = VcdSetAudioPosition(Irp, p.InputBufferLength);
    break;
  case IOCTL_VCD_GET_EVENT:
    status = VcdGetEvent(Irp, p.OutputBufferLength, &information);
    break;
  case IOCTL_MOUNTDEV_QUERY_DEVICE_NAME:
    status = VcdQueryDeviceName(extension, Irp, p.OutputBufferLength, &information);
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
  case IOCTL_VCD_READ_SECTOR:
    status = VcdReadSector(extension, Irp, p.InputBufferLength, p.OutputBufferLength,
                           &information);
    break;
  default: {
    // Insert and remove hold the same mutex while they change the medium and the verify state.
    VcdDriveLock lock(extension);
    if (extension->mounted == 0) {
      status = STATUS_NO_MEDIA_IN_DEVICE;
    } else if (VcdVerifyRequested(DeviceObject) &&
               (stack->Flags & SL_OVERRIDE_VERIFY_VOLUME) == 0) {
      extension->verifyPending = 0;
      status = STATUS_VERIFY_REQUIRED;
    } else {
      status = VcdCdromControl(extension, Irp, &information);
    }
    break;
  }
  }
  if (IsMediaError(status)) {
    IoSetHardErrorOrVerifyDevice(Irp, DeviceObject);
  }
  VcdComplete(Irp, status, information);
  // The request itself is done; the file system learns of the change from the completion.
  return status == STATUS_VERIFY_REQUIRED ? STATUS_SUCCESS : status;
}
