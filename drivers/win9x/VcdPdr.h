// QNVDRIVE.PDR: the Windows 9x virtual CD-ROM port driver. The I/O supervisor loads it from
// IOSUBSYS, it claims one CD-ROM DCB per virtual drive, keeps a list node per drive with the
// image file open through ring-0 file I/O while it is mounted, and serves the DCBs' requests
// through the image engine. The private control codes reach it on "\\.\QNVDRIVE".
//
// Every entry (control messages, async events, calldowns, completions) runs under the VMM's
// one lock, which is how ring 0 of Windows 9x runs: the driver takes no lock of its own.
#pragma once

#include <cstdint>
#include <vmm.h>

#include "records/DriveProtocol.h"
#include "drivers/common/DriveEventSlot.h"
#include "engine/DriveEngine.h"

inline constexpr ULONG kPdrMaxDrives = 26;
inline constexpr ULONG kPdrSectorSize = 2048;
inline constexpr ULONG kPdrRawSectorSize = 2352;
inline constexpr DWORD kPdrErrorNotSupported = 50;

// One list node per drive (the list's node size).
struct VcdNode {
  engine::VirtualDrive drive; // mounted, driveIndex, reserved, fileHandle and the MountRecord
  std::uint8_t currentTrack;  // of the last play; the table has no place for it
};

// What AEP_INITIALIZE keeps of the adapter's resources, in the supervisor's 44-byte record.
struct VcdAdapterRecord {
  ULONG irq;
  ULONG irqShared;
  ULONG portBase;
  ULONG unused[8];
};
static_assert(sizeof(VcdAdapterRecord) == 44);

// The engine's host on Windows 9x: pages, and no lock (every entry holds the VMM lock).
class VcdPdrEngineHost final : public engine::EngineHost {
public:
  void* Alloc(std::size_t bytes) override;
  void Free(void* p) override;
  void Lock() override {}
  void Unlock() override {}
};

// Driver-wide state.
struct VcdPdrState {
  ULONG NumOfCDROMs;           // 0 to 26
  ULONG claimedCount;          // DCBs claimed, in claimed[]
  DCB* claimed[kPdrMaxDrives]; // the driver's own DCBs, in the order they were claimed
  ULONG ready;                 // set at init, cleared by remove-all
  ULONG lastNotify;            // the notify flag of the last insert
  HLIST nodes;                 // VcdNode per drive
  VcdAdapterRecord* adapter;   // the supervisor's record, from AEP_INITIALIZE
  engine::DriveEngine* engine;
  drivers::DriveEventSlot events;
};

extern VcdPdrState gPdr;
extern VcdPdrEngineHost gPdrHost;
extern "C" DDB QNVDRIVE_DDB;
extern DRP VcdDrp;

// Drive lookups over the claimed DCBs (only those with a letter name a drive).
int VcdDriveIndexOfLetter(char letter);
char VcdLetterOfDrive(ULONG index);
DCB* VcdDcbOfDrive(ULONG index);
VcdNode* VcdFindDrive(ULONG index);

// Insert and remove; the media notices go to application time.
int VcdInsertImage(const MountRecord& record);
int VcdRemoveImage(ULONG index);
void VcdAnnounceMedium(ULONG index, bool notify);
void VcdAnnounceRemoval(ULONG index);

// The private control codes: the Win32 error of the answer.
DWORD VcdDeviceIoControl(DIOCPARAMETERS* params);

// Every request of a claimed DCB.
void VcdIopCalldown(IOP* iop);

// CD audio (VcdPdrAudio.cpp). A stop request, also run without one (dcb null) at removal.
USHORT VcdStopAudio(VcdNode& node, DCB* dcb);
// After a mount: the table's audioDisc, and no track played yet.
void VcdMountAudio(VcdNode& node);
// The drive's image answers CD audio from its table (QNI and extended FCD images).
bool VcdAnswersAudio(const VcdNode& node);
USHORT VcdAudioIoctl(VcdNode& node, DCB* dcb, IOR& ior);

// The engine's file read over the ring-0 handle: the bytes read, 0 on failure.
std::size_t ReadImageFile(std::uintptr_t handle, std::size_t size, std::uint64_t offset,
                          void* buffer);

// The file's length over the ring-0 handle, 0 when it cannot be had.
std::uint64_t ImageFileLength(std::uintptr_t handle);

class VcdPdrImageFile final : public engine::ImageFile {
public:
  explicit VcdPdrImageFile(std::uintptr_t handle) : handle_(handle) {}
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t size) override {
    return ReadImageFile(handle_, size, offset, buffer);
  }
  // The block readers bound their indexes by it.
  std::uint64_t Length() override { return ImageFileLength(handle_); }

private:
  std::uintptr_t handle_;
};
