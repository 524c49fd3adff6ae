/*
 * Implements the raw CD reader table. RCD_CreateInstance makes a Reader and records whether the
 * system is NT and its major version; that flag picks the path taken by EnumerateDrives,
 * CloseDrive and InitAspi. EnumerateDrives fills drives either from an ASPI scan of adapters,
 * targets and LUNs or, on NT, from CD-ROM letters that answer an INQUIRY pass-through, and
 * SelectDrive then picks one entry by letter. Every command goes through Send, which needs a
 * selected drive and a loaded ASPI manager, so on NT InitAspi must run before any command. Objects
 * are freed only by RCD_DeleteInstance.
 */
#include "rawreader/RawCdReader.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/scsi/PassThrough.h"
#include "qnvwin32/Exports.h"

namespace {

// Send waits this long for a pending command's event before it sends an abort.
constexpr DWORD kCommandWaitMs = 8000;
// After a time-out the abort must end the command before its record and buffer are let go.
constexpr DWORD kAbortWaitMs = 2000;

// One command's record and data, owned here rather than by the caller: should a manager not end
// an aborted command, the block is left to it instead of the caller's buffer.
struct CommandBlock {
  // Value-initialised, so every field Send does not set stays zero.
  SRB_ExecSCSICmd srb{};
  // SRB_BufPointer points into this copy, so it must live as long as the manager holds the
  // command.
  std::unique_ptr<BYTE[]> data;
};

// The only concrete table; RCD_CreateInstance makes these and RCD_DeleteInstance casts back to
// this type to free them.
class Reader final : public RawCdReader {
public:
  BOOL EnumerateDrives() override;
  int GetDriveLetters(char* letters) override;
  BOOL ReadToc(void* buffer, DWORD length, int format) override;
  void SetReadSpeed(int kbPerSecond) override;
  BOOL ReadRawSectors(DWORD lba, DWORD count, void* buffer) override;
  void SetErrorRecovery() override;
  BOOL SelectDrive(char letter) override;
  void CloseDrive() override;
  BOOL InitAspi() override;

private:
  BOOL LoadAspi();
  BOOL EnumerateAspi();
  BOOL EnumerateNt();
  void Add(BYTE hostAdapter, BYTE target, BYTE lun, char letter);
  BOOL Send(const BYTE* cdb, BYTE cdbLength, BYTE direction, void* data, DWORD length);
};

} // namespace

// Both entry points must be found for success, but aspi keeps the module even when a lookup fails.
BOOL Reader::LoadAspi() {
  aspi = LoadLibraryA("WNASPI32.DLL");
  if (aspi == nullptr) {
    return FALSE;
  }
  getSupportInfo =
      reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(aspi, "GetASPI32SupportInfo"));
  sendCommand =
      reinterpret_cast<SendASPI32CommandProc>(GetProcAddress(aspi, "SendASPI32Command"));
  return getSupportInfo != nullptr && sendCommand != nullptr;
}

// Entries past kRawCdMaxDrives (23) are dropped, so driveCount never exceeds the array.
void Reader::Add(BYTE hostAdapter, BYTE target, BYTE lun, char letter) {
  if (driveCount < kRawCdMaxDrives) {
    drives[driveCount++] = {hostAdapter, target, lun, letter};
  }
}

// The list is reset first, so a repeated call replaces the drives instead of appending to them.
BOOL Reader::EnumerateDrives() {
  driveCount = 0;
  return isNt ? EnumerateNt() : EnumerateAspi();
}

BOOL Reader::EnumerateAspi() {
  if (!LoadAspi()) {
    return FALSE;
  }
  DWORD info = getSupportInfo();
  // GetASPI32SupportInfo packs the status in bits 8-15 and the adapter count in bits 0-7; e.g.
  // info 0x0103 gives status 0x01 and three adapters, and any status other than the two accepted
  // ones scans none.
  DWORD status = (info >> 8) & 0xFF;
  int adapters = status == SS_COMP || status == SS_NO_ADAPTERS ? static_cast<int>(info & 0xFF) : 0;
  for (int ha = 0; ha < adapters; ++ha) {
    SRB_HAInquiry inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    inquiry.SRB_HaId = static_cast<BYTE>(ha);
    sendCommand(&inquiry);
    if (inquiry.SRB_Status != SS_COMP) {
      continue;
    }
    // A zero in HA_Unique[3] is taken as 8 targets.
    int targets = inquiry.HA_Unique[3] == 0 ? 8 : inquiry.HA_Unique[3];
    for (int target = 0; target < targets; ++target) {
      for (int lun = 0; lun < 8; ++lun) {
        SRB_GDEVBlock device{};
        device.SRB_Cmd = SC_GET_DEV_TYPE;
        device.SRB_HaId = static_cast<BYTE>(ha);
        device.SRB_Target = static_cast<BYTE>(target);
        device.SRB_Lun = static_cast<BYTE>(lun);
        sendCommand(&device);
        // Only CD-ROM devices go on; targets above 16 are skipped even when the adapter reports
        // more.
        if (device.SRB_Status != SS_COMP || device.SRB_DeviceType != DTYPE_CDROM || target > 16) {
          continue;
        }
        SRB_GetDiskInfo disk{};
        disk.SRB_Cmd = SC_GET_DISK_INFO;
        disk.SRB_HaId = static_cast<BYTE>(ha);
        disk.SRB_Target = static_cast<BYTE>(target);
        disk.SRB_Lun = static_cast<BYTE>(lun);
        sendCommand(&disk);
        // Only devices with zero drive flags are added; SRB_Int13HDriveInfo gives the letter as an
        // offset from A, e.g. 3 gives D.
        if (disk.SRB_Status == SS_COMP && disk.SRB_DriveFlags == 0) {
          Add(static_cast<BYTE>(ha), static_cast<BYTE>(target), static_cast<BYTE>(lun),
              static_cast<char>(disk.SRB_Int13HDriveInfo + 'A'));
        }
      }
    }
  }
  return driveCount > 0;
}

BOOL Reader::EnumerateNt() {
  // Letters A to C are never scanned on NT.
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    char root[] = "C:\\";
    root[0] = letter;
    if (GetDriveTypeA(root) != DRIVE_CDROM) {
      continue;
    }
    char name[] = "\\\\.\\C:";
    name[4] = letter;
    // Above major version 4 read-write access is tried first and read-only second; up to version 4
    // the order is reversed.
    DWORD first = osMajor > 4 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD second = osMajor > 4 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE device = CreateFileA(name, first, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      device = CreateFileA(name, second, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    if (device == INVALID_HANDLE_VALUE) {
      continue;
    }
    struct {
      SCSI_PASS_THROUGH_DIRECT spt;
      BYTE sense[24];
    } request{};
    // Only the success of the INQUIRY matters here; the reply bytes are never examined.
    BYTE inquiry[100] = {};
    request.spt.Length = sizeof request.spt;
    request.spt.CdbLength = 6;
    request.spt.SenseInfoLength = sizeof request.sense;
    request.spt.DataIn = SCSI_IOCTL_DATA_IN;
    request.spt.DataTransferLength = sizeof inquiry;
    // Pass-through time-outs are in seconds.
    request.spt.TimeOutValue = 2;
    request.spt.DataBuffer = inquiry;
    // The sense bytes follow the structure in the same request buffer, so their offset is measured
    // within request.
    request.spt.SenseInfoOffset = offsetof(decltype(request), sense);
    // INQUIRY (0x12) with its allocation length, 100, in byte 4.
    request.spt.Cdb[0] = 0x12;
    request.spt.Cdb[4] = sizeof inquiry;
    DWORD returned = 0;
    SCSI_ADDRESS address{};
    // A drive is added only when both the INQUIRY and the address query succeed; PortNumber is
    // stored as the host adapter number.
    if (DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                        &request, sizeof request, &returned, nullptr) &&
        DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address,
                        &returned, nullptr)) {
      // A drive without an address could not be reached through ASPI.
      Add(address.PortNumber, address.TargetId, address.Lun, letter);
    }
    CloseHandle(device);
  }
  return driveCount > 0;
}

// letters must have room for driveCount bytes; no terminator is written.
int Reader::GetDriveLetters(char* letters) {
  for (int i = 0; i < driveCount; ++i) {
    letters[i] = drives[i].letter;
  }
  return driveCount;
}

// Copies outgoing data into a block it owns, sends the command with event notification, and copies
// incoming data back to the caller only when the status is SS_COMP.
BOOL Reader::Send(const BYTE* cdb, BYTE cdbLength, BYTE direction, void* data,
                       DWORD length) {
  // Fails without a selected drive or a loaded manager; on NT the manager comes from InitAspi,
  // elsewhere from EnumerateDrives.
  if (selected < 0 || selected >= driveCount || sendCommand == nullptr) {
    return FALSE;
  }
  auto block = std::make_unique<CommandBlock>();
  if (length != 0) {
    // With nothrow a failed allocation of a large transfer, such as 255 raw sectors, returns FALSE
    // instead of throwing across the export.
    block->data.reset(new (std::nothrow) BYTE[length]);
    if (!block->data) {
      return FALSE;
    }
    // Only outgoing data is copied in; for reads the device fills the block.
    if (direction == SRB_DIR_OUT) {
      std::memcpy(block->data.get(), data, length);
    }
  }
  // Manual-reset and unsignalled; the manager signals it when the command ends.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    return FALSE;
  }
  SRB_ExecSCSICmd& srb = block->srb;
  const RawCdDrive& drive = drives[selected];
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = drive.hostAdapter;
  srb.SRB_Flags = static_cast<BYTE>(direction | SRB_EVENT_NOTIFY);
  srb.SRB_Target = drive.target;
  srb.SRB_Lun = drive.lun;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = block->data.get();
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = cdbLength;
  srb.SRB_PostProc = event;
  std::memcpy(srb.CDBByte, cdb, cdbLength);
  // A command that does not return SS_PENDING has already ended, so its status is read at once
  // without waiting.
  if (sendCommand(&srb) == SS_PENDING &&
      WaitForSingleObject(event, kCommandWaitMs) != WAIT_OBJECT_0) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = drive.hostAdapter;
    abort.SRB_ToAbort = &srb;
    sendCommand(&abort);
    if (WaitForSingleObject(event, kAbortWaitMs) != WAIT_OBJECT_0) {
      // The manager still holds the command: its record, data and event stay with it.
      static_cast<void>(block.release());
      return FALSE;
    }
    // The abort ended the command in time, so the block can be freed, but the call still fails.
    CloseHandle(event);
    return FALSE;
  }
  CloseHandle(event);
  if (srb.SRB_Status != SS_COMP) {
    return FALSE;
  }
  // Only here does read data reach the caller; every failure leaves the caller's buffer untouched.
  if (direction == SRB_DIR_IN && length != 0) {
    std::memcpy(data, block->data.get(), length);
  }
  return TRUE;
}

BOOL Reader::ReadToc(void* buffer, DWORD length, int format) {
  if (length > 0xFFFF) {
    return FALSE; // bytes 7 and 8 cannot hold it
  }
  // READ TOC (0x43): the allocation length goes big-endian in bytes 7-8 and the format's low two
  // bits in the top of byte 9; e.g. length 804 gives 0x03, 0x24.
  BYTE cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, static_cast<BYTE>(length >> 8),
                  static_cast<BYTE>(length), static_cast<BYTE>(format << 6)};
  return Send(cdb, sizeof cdb, SRB_DIR_IN, buffer, length);
}

void Reader::SetReadSpeed(int kbPerSecond) {
  // SET CD SPEED (0xBB): the read speed goes big-endian in bytes 2-3, e.g. 1411 gives 0x05, 0x83;
  // the write speed bytes stay 0.
  BYTE cdb[12] = {0xBB, 0, static_cast<BYTE>(kbPerSecond >> 8), static_cast<BYTE>(kbPerSecond)};
  Send(cdb, sizeof cdb, SRB_DIR_OUT, nullptr, 0);
}

BOOL Reader::ReadRawSectors(DWORD lba, DWORD count, void* buffer) {
  if (count > 0xFF) {
    return FALSE; // byte 8 cannot hold it
  }
  // READ CD (0xBE): the LBA goes in bytes 3-5 with byte 2 left 0, so only its low 24 bits are
  // sent; the count goes in byte 8, and 0xF8 in byte 9 asks for sync, headers, user data and
  // EDC/ECC, the full 2352-byte sector.
  BYTE cdb[12] = {0xBE,
                  0,
                  0,
                  static_cast<BYTE>(lba >> 16),
                  static_cast<BYTE>(lba >> 8),
                  static_cast<BYTE>(lba),
                  0,
                  0,
                  static_cast<BYTE>(count),
                  0xF8};
  // Each raw sector is 2352 bytes, so a count of 16 transfers 37632 bytes.
  return Send(cdb, sizeof cdb, SRB_DIR_IN, buffer, count * 2352);
}

void Reader::SetErrorRecovery() {
  // MODE SELECT(10) (0x55) with the 16-byte parameter list length in byte 8.
  BYTE cdb[10] = {0x55, 0, 0, 0, 0, 0, 0, 0, 16, 0};
  // An 8-byte mode parameter header, then the read-error-recovery page: code 1, length 6,
  // recovery parameter 1, retry count 0.
  BYTE data[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x06, 0x01, 0x00};
  Send(cdb, sizeof cdb, SRB_DIR_OUT, data, sizeof data);
}

// The index found stays meaningful only until the next EnumerateDrives rebuilds the list.
BOOL Reader::SelectDrive(char letter) {
  for (int i = 0; i < driveCount; ++i) {
    if (drives[i].letter == letter) {
      selected = i;
      return TRUE;
    }
  }
  return FALSE;
}

// On NT only the held handle is closed and selected is kept; otherwise the selection is cleared.
void Reader::CloseDrive() {
  if (isNt) {
    if (held != nullptr) {
      CloseHandle(held);
    }
    held = nullptr;
  } else {
    selected = -1;
  }
}

// On NT the manager is loaded here; elsewhere EnumerateAspi loads it, so this returns TRUE without
// work.
BOOL Reader::InitAspi() {
  return isNt ? LoadAspi() : TRUE;
}

QNV_EXTERN_C QNV_API BOOL RCD_CreateInstance(RawCdReader** out) {
  if (out == nullptr) {
    return FALSE;
  }
  *out = new (std::nothrow) Reader;
  if (*out == nullptr) {
    return FALSE;
  }
  // If GetVersionExA fails, isNt and osMajor stay 0 and the object takes the ASPI paths.
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version)) {
    (*out)->isNt = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
    (*out)->osMajor = static_cast<int>(version.dwMajorVersion);
  }
  return TRUE;
}

QNV_EXTERN_C QNV_API void RCD_DeleteInstance(RawCdReader* reader) {
  // The table has no destructor slot; every object was made here as a Reader.
  delete static_cast<Reader*>(reader);
}

// The ordinals callers link by; the zero entry ends the list.
QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "RCD_CreateInstance"}, {2, "RCD_DeleteInstance"}, {0, nullptr}};
