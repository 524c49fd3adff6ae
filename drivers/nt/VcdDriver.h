// QNVDRIVE.SYS: the NT virtual CD-ROM driver. One CD-ROM device per virtual drive letter, reads
// of those devices served from the mounted image through the image engine, and the private
// control codes of the control library.
//
// The image file is never kept open: every request that reads it opens it by the drive's
// MountRecord path and closes it before it completes.
#pragma once

#include <atomic>
#include <ntddcdrm.h>
#include <ntddk.h>

#include "records/DriveProtocol.h"
#include "drivers/common/DriveEventSlot.h"
#include "engine/DriveEngine.h"

// The file system above clears DO_VERIFY_VOLUME and sets VPB_MOUNTED from its own threads, so
// the driver touches those flag words only atomically.
inline void VcdRequestVerify(PDEVICE_OBJECT device) {
  std::atomic_ref<ULONG>(device->Flags).fetch_or(DO_VERIFY_VOLUME);
}
inline bool VcdVerifyRequested(PDEVICE_OBJECT device) {
  return (std::atomic_ref<ULONG>(device->Flags).load() & DO_VERIFY_VOLUME) != 0;
}
inline bool VcdVolumeMounted(PDEVICE_OBJECT device) {
  return device->Vpb != nullptr &&
         (std::atomic_ref<USHORT>(device->Vpb->Flags).load() & VPB_MOUNTED) != 0;
}

inline constexpr ULONG kVcdPoolTag = 0x206B6444; // "Ddk " as it reads in a pool dump
inline constexpr ULONG kVcdMaxDrives = 26;
inline constexpr ULONG kVcdSectorSize = 2048;
inline constexpr ULONG kVcdRawSectorSize = 2352;

// The extension of each virtual drive's device (zero-filled by the I/O manager). Not packed: it
// holds a kernel mutex, which must keep its natural alignment.
struct VcdDeviceExtension {
  PDEVICE_OBJECT device;
  char driveLetter;           // 'A' to 'Z'
  ULONG mounted;              // 1 while an image is mounted
  HANDLE fileHandle;          // the image file while an insert opens the image, else null
  ULONG verifyPending;        // set by insert and remove, cleared by the first verify answer
  ULONG changeCount;          // media changes: one per successful insert
  engine::VirtualDrive drive; // its driveIndex is the drive's list position
  KMUTEX mutex;               // serialises this drive's image reads, inserts and removes
};

// The engine's host in the kernel: non-paged pool and the engine-wide lock as a kernel mutex.
class VcdEngineHost final : public engine::EngineHost {
public:
  void* Alloc(std::size_t bytes) override;
  void Free(void* p) override;
  void Lock() override;
  void Unlock() override;
};

// The CD audio of all drives together: one player, the control library's event thread, serves
// them all. `lock` guards every field; the pending event has a lock of its own, taken inside this
// one.
struct VcdAudioState {
  KMUTEX lock;
  ULONG playing;      // 1 from a play until a pause, a stop or the player's end report
  ULONG currentTrack; // the track number of the record the last play hit
  ULONG trackStart;   // that record's first frame on the disc
  ULONG position;     // frames into the track file, as the player last reported
  ULONG volume;       // the VOLUME_CONTROL bytes of SET_VOLUME
  ULONG audioControl; // the CDROM_AUDIO_CONTROL answer
  // The last play, which a resume repeats from the reported position.
  ULONG lastPlayKnown;
  ULONG lastPlayDrive;
  char lastTrackFile[sizeof(DriveEvent::trackFile)];
};

// Driver-wide state, made afresh by every DriverEntry.
struct VcdDriverState {
  ULONG NumOfCDROMs;
  char Symbol[kVcdMaxDrives];            // the drive letters in list order
  PDEVICE_OBJECT devices[kVcdMaxDrives]; // by list position; null where none was made
  LONG controlLinkPosition;              // the device "\DosDevices\QNVDRIVE" names, or -1
  KMUTEX engineLock;                     // the engine's buffers shared by all drives
  engine::DriveEngine* engine;
  drivers::DriveEventSlot events; // the one pending DriveEvent of all drives
  VcdAudioState audio;
};

extern VcdDriverState gVcd;
extern VcdEngineHost gVcdHost;

// Dispatch and unload.
NTSTATUS VcdCreateClose(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VcdDispatchRead(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS VcdDispatchDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp);
VOID VcdUnload(PDRIVER_OBJECT DriverObject);

// The image file of a drive, opened anew for each request.
HANDLE VcdOpenImageFile(VcdDeviceExtension* extension);
// Cooked bytes of the image: 1 when all were read, else 0.
int VcdReadBytes(VcdDeviceExtension* extension, ULONG size, ULONG offset, PUCHAR buffer);
// One cooked sector into buffer (2048 bytes): 1 when it was read, else 0.
int VcdReadCookedSector(VcdDeviceExtension* extension, ULONG sector, PUCHAR buffer);
// Raw sectors first, first + 1, ... into buffer (2352 bytes each): how many were read.
ULONG VcdReadRawSectors(VcdDeviceExtension* extension, ULONG count, ULONG first, PUCHAR buffer);
// The engine's file read: the bytes read, 0 on failure.
std::size_t ReadImageFile(HANDLE handle, std::size_t size, std::uint64_t offset, void* buffer);

// The file's size in bytes, 0 when it cannot be asked.
std::uint64_t ImageFileLength(HANDLE handle);

// The engine's file over a kernel handle.
class VcdImageFile final : public engine::ImageFile {
public:
  explicit VcdImageFile(HANDLE handle) : handle_(handle) {}
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    return ReadImageFile(handle_, size, offset, buffer);
  }
  // The FCD and FarStone readers bound their block indexes by it.
  std::uint64_t Length() override { return ImageFileLength(handle_); }

private:
  HANDLE handle_;
};

// Holds a drive's mutex for a scope.
class VcdDriveLock {
public:
  explicit VcdDriveLock(VcdDeviceExtension* extension) : mutex_(&extension->mutex) {
    KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~VcdDriveLock() { KeReleaseMutex(mutex_, FALSE); }
  VcdDriveLock(const VcdDriveLock&) = delete;
  VcdDriveLock& operator=(const VcdDriveLock&) = delete;

private:
  PRKMUTEX mutex_;
};

// Completes a request with its status and Information.
NTSTATUS VcdComplete(PIRP Irp, NTSTATUS status, ULONG_PTR information);

// The CD-ROM requests of a mounted drive that passed the verify gate, under the drive's mutex.
NTSTATUS VcdCdromControl(VcdDeviceExtension* extension, PIRP Irp, ULONG_PTR* information);

// CD audio (VcdAudio.cpp). The drive's own requests run under its mutex.
void VcdResetAudio();
NTSTATUS VcdPlayAudioMsf(VcdDeviceExtension* extension, PIRP Irp, ULONG inputLength);
void VcdPauseAudio(ULONG driveIndex);
void VcdStopAudio(ULONG driveIndex);
void VcdResumeAudio(ULONG driveIndex);
// On removal: the drive's audio stops, and its last play belongs to a disc that is gone.
void VcdStopAndForgetAudio(ULONG driveIndex);
NTSTATUS VcdSetAudioPosition(PIRP Irp, ULONG inputLength);
NTSTATUS VcdReadQChannel(VcdDeviceExtension* extension, PIRP Irp, ULONG inputLength,
                         ULONG outputLength, ULONG_PTR* information);
