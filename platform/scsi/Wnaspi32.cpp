// The ASPI manager "WNASPI32.DLL": the root's drives (platform/scsi/ScsiDrives.h) by host
// adapter, target and LUN. An executed command runs on a worker into a buffer of its own; the
// caller's SRB and buffer are written only when the command ends without having been aborted,
// so a caller that gave up on a hanging drive never sees a late write. A drive that ends every
// command at once has ended it, SRB and event, by the time the call returns SS_PENDING, as a fast
// manager's may have.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/scsi/Aspi.h"
#include "platform/scsi/ScsiDrives.h"
#include "windows.h"

namespace {

using scsi::LiveDrive;

// SRBs started and not yet seen to end, by the caller's record; guarded by PendingMutex.
std::mutex& PendingMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<void*, std::shared_ptr<scsi::PendingCommand>>& Pending() {
  static auto* pending = new std::map<void*, std::shared_ptr<scsi::PendingCommand>>;
  return *pending;
}

int AdapterCount() {
  int count = 0;
  for (const LiveDrive& d : scsi::Drives()) {
    count = std::max(count, d.config.adapter + 1);
  }
  return count;
}

int TargetCount(int adapter) {
  int count = 0;
  for (const LiveDrive& d : scsi::Drives()) {
    if (d.config.adapter == adapter) {
      count = std::max(count, d.config.target + 1);
    }
  }
  return count;
}

// Runs under the commands' lock (ScsiDrives.h), which the abort also takes before it looks.
void Complete(void* context, const scsi::CommandResult& result,
              std::span<const std::uint8_t> data) {
  auto* srb = static_cast<SRB_ExecSCSICmd*>(context);
  if ((srb->SRB_Flags & SRB_DIR_IN) != 0 && srb->SRB_BufPointer != nullptr && !data.empty()) {
    std::memcpy(srb->SRB_BufPointer, data.data(), std::min<std::size_t>(data.size(), srb->SRB_BufLen));
  }
  srb->SRB_TargStat = result.status;
  srb->SRB_HaStat = 0;
  if (result.status != scsi::CommandResult::kGood) {
    std::memcpy(srb->SenseArea, result.sense.data(),
                std::min<std::size_t>({srb->SRB_SenseLen, sizeof srb->SenseArea, result.sense.size()}));
  }
  HANDLE event = (srb->SRB_Flags & SRB_EVENT_NOTIFY) != 0 ? srb->SRB_PostProc : nullptr;
  srb->SRB_Status = result.status == scsi::CommandResult::kGood ? SS_COMP : SS_ERR;
  if (event != nullptr) {
    SetEvent(event);
  }
}

DWORD Execute(SRB_ExecSCSICmd* srb) {
  std::optional<LiveDrive> drive = scsi::DriveAt(srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
  if (!drive) {
    srb->SRB_Status = SS_NO_DEVICE;
    return SS_NO_DEVICE;
  }
  if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > sizeof srb->CDBByte ||
      (srb->SRB_BufLen != 0 && srb->SRB_BufPointer == nullptr &&
       (srb->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT)) != 0)) {
    srb->SRB_Status = SS_INVALID_SRB;
    return SS_INVALID_SRB;
  }
  std::span<const std::uint8_t> cdb(srb->CDBByte, srb->SRB_CDBLen);
  scsi::AppendLog(drive->config.letter,
                  {"aspi", 0, srb->SRB_Flags, srb->SRB_BufLen, srb->SRB_SenseLen,
                   srb->SRB_CDBLen,
                   std::vector<std::uint8_t>(cdb.begin(), cdb.end())});
  scsi::DataDirection direction = scsi::DataDirection::None;
  std::span<const std::uint8_t> dataOut;
  if (srb->SRB_BufLen != 0 && (srb->SRB_Flags & SRB_DIR_IN) != 0) {
    direction = scsi::DataDirection::In;
  } else if (srb->SRB_BufLen != 0 && (srb->SRB_Flags & SRB_DIR_OUT) != 0) {
    direction = scsi::DataDirection::Out;
    dataOut = {srb->SRB_BufPointer, srb->SRB_BufLen};
  }
  srb->SRB_Status = SS_PENDING;
  // Started before the table is locked: the completion runs under the commands' lock, which
  // must never be taken while this table's lock is held.
  auto command = scsi::PendingCommand::Start(drive->drive, cdb, dataOut, srb->SRB_BufLen,
                                             direction, Complete, srb);
  std::lock_guard lock(PendingMutex());
  std::erase_if(Pending(), [](const auto& entry) { return entry.second->Ended(); });
  Pending()[srb] = std::move(command);
  return SS_PENDING;
}

DWORD Abort(SRB_Abort* request) {
  auto* target = static_cast<SRB_ExecSCSICmd*>(request->SRB_ToAbort);
  std::shared_ptr<scsi::PendingCommand> command;
  {
    std::lock_guard lock(PendingMutex());
    auto it = Pending().find(target);
    if (it != Pending().end()) {
      command = it->second;
    }
  }
  std::optional<LiveDrive> drive;
  if (command) {
    drive = scsi::DriveAt(target->SRB_HaId, target->SRB_Target, target->SRB_Lun);
  }
  if (!command || (drive && drive->config.failAbort) || !command->Abandon()) {
    request->SRB_Status = SS_ABORT_FAIL; // it had already ended, or the drive cannot stop it
    return SS_ABORT_FAIL;
  }
  {
    std::lock_guard lock(PendingMutex());
    Pending().erase(target);
  }
  if (drive) {
    scsi::AppendLog(drive->config.letter, {"abort", 0, 0, 0, 0, 0, {}});
  }
  HANDLE event = (target->SRB_Flags & SRB_EVENT_NOTIFY) != 0 ? target->SRB_PostProc : nullptr;
  target->SRB_Status = SS_ABORTED;
  if (event != nullptr) {
    SetEvent(event);
  }
  request->SRB_Status = SS_COMP;
  return SS_COMP;
}

} // namespace

QNV_EXTERN_C QNV_API DWORD GetASPI32SupportInfo(void) {
  int count = AdapterCount();
  if (count == 0) {
    return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
  }
  return (static_cast<DWORD>(SS_COMP) << 8) | static_cast<DWORD>(count);
}

QNV_EXTERN_C QNV_API DWORD SendASPI32Command(void* record) {
  if (record == nullptr) {
    return SS_INVALID_SRB;
  }
  auto* header = static_cast<SRB_Header*>(record);
  if (header->SRB_Cmd != SC_ABORT_SRB && header->SRB_Cmd != SC_EXEC_SCSI_CMD &&
      header->SRB_HaId >= AdapterCount()) {
    header->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  switch (header->SRB_Cmd) {
  case SC_HA_INQUIRY: {
    auto* srb = static_cast<SRB_HAInquiry*>(record);
    srb->HA_Count = static_cast<BYTE>(AdapterCount());
    srb->HA_SCSI_ID = 7;
    std::memset(srb->HA_ManagerId, ' ', sizeof srb->HA_ManagerId);
    std::memcpy(srb->HA_ManagerId, "ASPI for WIN32", 14);
    std::memset(srb->HA_Identifier, ' ', sizeof srb->HA_Identifier);
    std::memcpy(srb->HA_Identifier, "QNV SCSI", 8);
    std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
    srb->HA_Unique[3] = static_cast<BYTE>(TargetCount(srb->SRB_HaId));
    srb->SRB_Status = SS_COMP;
    return SS_COMP;
  }
  case SC_GET_DEV_TYPE: {
    auto* srb = static_cast<SRB_GDEVBlock*>(record);
    if (!scsi::DriveAt(srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun)) {
      srb->SRB_Status = SS_NO_DEVICE;
      return SS_NO_DEVICE;
    }
    srb->SRB_DeviceType = DTYPE_CDROM;
    srb->SRB_Status = SS_COMP;
    return SS_COMP;
  }
  case SC_GET_DISK_INFO: {
    auto* srb = static_cast<SRB_GetDiskInfo*>(record);
    std::optional<LiveDrive> drive = scsi::DriveAt(srb->SRB_HaId, srb->SRB_Target, srb->SRB_Lun);
    if (!drive) {
      srb->SRB_Status = SS_NO_DEVICE;
      return SS_NO_DEVICE;
    }
    srb->SRB_DriveFlags = 0;
    char letter = scsi::CurrentLetter(drive->config);
    srb->SRB_Int13HDriveInfo = static_cast<BYTE>(
        (letter != 0 ? letter : std::toupper(static_cast<unsigned char>(drive->config.letter))) -
        'A');
    srb->SRB_Heads = 0;
    srb->SRB_Sectors = 0;
    srb->SRB_Status = SS_COMP;
    return SS_COMP;
  }
  case SC_EXEC_SCSI_CMD:
    return Execute(static_cast<SRB_ExecSCSICmd*>(record));
  case SC_ABORT_SRB:
    return Abort(static_cast<SRB_Abort*>(record));
  default:
    header->SRB_Status = SS_INVALID_CMD;
    return SS_INVALID_CMD;
  }
}
