// The port driver's host routines: its DDB and registration, the system control messages, the
// I/O supervisor's async events (initialise, inquiry, DCB configuration, boot complete), the
// drive list, insert and remove with their media notices, and the engine's services.
#include <cstring>
#include <new>

#include "drivers/win9x/VcdPdr.h"
#include "text/Field.h"

namespace {

DWORD QNVDRIVE_Control(DWORD message, DIOCPARAMETERS* params);
void VcdAer(AEP* aep);

// The vendor, product and revision the inquiry answers, as the installer's device key names
// them ("VELM____QNVDRIVE_________").
constexpr char kInquiryText[] = "Velm    QNVDRIVE            ";
static_assert(sizeof(kInquiryText) - 1 == 28);

constexpr char kVcdRegistryKey[] = "Software\\!Velm\\QNVDRIVE";

// The reference data of a media notice: the DCB, and in its low bits (DCBs are aligned) which
// notice it is and the flag it carries, so that two notices queued before application time each
// keep their own.
constexpr ULONG_PTR kNoticeFlag = 1;
constexpr ULONG_PTR kNoticeRemoval = 2;
static_assert(alignof(DCB) >= 4);

void VcdNotice(ULONG_PTR refData) {
  ISP isp{};
  isp.ISP_func = (refData & kNoticeRemoval) != 0 ? ISP_MEDIA_REMOVED : ISP_MEDIA_CHANGED;
  isp.ISP_dcb = reinterpret_cast<DCB*>(refData & ~(kNoticeFlag | kNoticeRemoval));
  isp.ISP_flags = (refData & kNoticeFlag) != 0 ? 1 : 0;
  VcdDrp.DRP_ilb->ILB_service_rtn(&isp);
}

void QueueNotice(ULONG index, bool removal, bool flag) {
  DCB* dcb = VcdDcbOfDrive(index);
  if (dcb == nullptr) {
    return;
  }
  ULONG_PTR ref =
      reinterpret_cast<ULONG_PTR>(dcb) | (removal ? kNoticeRemoval : 0) | (flag ? kNoticeFlag : 0);
  SHELL_CallAtAppyTime(VcdNotice, ref, 0, 0);
}

// NumOfCDROMs: four bytes, REG_DWORD from the installer or REG_BINARY from the drive setup.
ULONG ReadDriveCount() {
  VMMHKEY key = 0;
  if (VMM_RegOpenKey(HKEY_LOCAL_MACHINE_VMM, kVcdRegistryKey, &key) != VMM_ERROR_SUCCESS) {
    return 0;
  }
  std::uint32_t count = 0;
  DWORD type = 0;
  DWORD size = sizeof count;
  DWORD result = VMM_RegQueryValueEx(key, "NumOfCDROMs", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&count), &size);
  VMM_RegCloseKey(key);
  if (result != VMM_ERROR_SUCCESS || size != sizeof count ||
      (type != VMM_REG_DWORD && type != VMM_REG_BINARY)) {
    return 0;
  }
  // Every engine table has 26 slots and a drive is a letter.
  return count < kPdrMaxDrives ? count : kPdrMaxDrives;
}

void FreeEngine() {
  if (gPdr.engine != nullptr) {
    gPdr.engine->EngineFreeTables();
    engine::HostDelete(gPdrHost, gPdr.engine);
  }
}

bool VcdInit() {
  gPdr.events.Reset();
  if (gPdr.NumOfCDROMs == 0) {
    gPdr.NumOfCDROMs = ReadDriveCount();
  }
  gPdr.nodes = List_Create(LF_ASYNC | LF_ALLOC_ERROR, sizeof(VcdNode));
  for (ULONG i = 0; i < gPdr.NumOfCDROMs; ++i) {
    auto* node = static_cast<VcdNode*>(List_Allocate(gPdr.nodes));
    if (node == nullptr) {
      // A drive without its node would answer nothing: the driver does not start short.
      List_Destroy(gPdr.nodes);
      gPdr.nodes = nullptr;
      gPdr.NumOfCDROMs = 0;
      return false;
    }
    new (node) VcdNode{};
    node->drive.driveIndex = i;
    List_Attach_Tail(gPdr.nodes, node);
  }
  gPdr.engine =
      engine::HostNew<engine::DriveEngine>(gPdrHost, gPdrHost, engine::EnginePersonality::Win9x);
  if (gPdr.engine == nullptr) {
    List_Destroy(gPdr.nodes);
    gPdr.nodes = nullptr;
    gPdr.NumOfCDROMs = 0;
    return false;
  }
  gPdr.engine->EngineInitTables();
  gPdr.ready = 1;
  return true;
}

void VcdExit() {
  for (ULONG i = 0; i < gPdr.NumOfCDROMs; ++i) {
    VcdRemoveImage(i);
  }
  if (gPdr.nodes != nullptr) {
    List_Destroy(gPdr.nodes);
  }
  FreeEngine();
  // A later load starts afresh, reading the count again.
  gPdr.NumOfCDROMs = 0;
  gPdr.claimedCount = 0;
  gPdr.nodes = nullptr;
  gPdr.adapter = nullptr;
  gPdr.ready = 0;
}

DWORD QNVDRIVE_Control(DWORD message, DIOCPARAMETERS* params) {
  switch (message) {
  case Sys_Dynamic_Device_Init:
    if (!VcdInit()) {
      return VXD_FAILURE;
    }
    IOS_Register(&VcdDrp);
    return VcdDrp.DRP_reg_result == DRP_REMAIN_RESIDENT || VcdDrp.DRP_reg_result == DRP_MINIMIZE
               ? VXD_SUCCESS
               : VXD_FAILURE;
  case Sys_Dynamic_Device_Exit:
    VcdExit();
    return VXD_SUCCESS;
  case W32_DEVICEIOCONTROL:
    return VcdDeviceIoControl(params);
  default:
    return VXD_SUCCESS;
  }
}

USHORT VcdInitialize(AEP* aep) {
  ISP isp{};
  isp.ISP_func = ISP_CREATE_DCB;
  isp.ISP_dcb_size = sizeof(VcdAdapterRecord);
  isp.ISP_ddb = aep->AEP_ddb;
  VcdDrp.DRP_ilb->ILB_service_rtn(&isp);
  if (isp.ISP_result != 0 || isp.ISP_dcb_ptr == nullptr) {
    return AEP_FAILURE;
  }
  gPdr.adapter = static_cast<VcdAdapterRecord*>(isp.ISP_dcb_ptr);
  LOG_CONF conf = 0;
  CONFIGRET result = CONFIGMG_Get_First_Log_Conf(&conf, aep->AEP_bi_devnode, ALLOC_LOG_CONF);
  RES_DES des = conf;
  while (result == CR_SUCCESS) {
    RESOURCEID type = 0;
    result = CONFIGMG_Get_Next_Res_Des(&des, des, ResType_All, &type, 0);
    if (result != CR_SUCCESS) {
      break;
    }
    if (type == ResType_IRQ) {
      const auto* irq = reinterpret_cast<const IRQ_DES*>(des);
      gPdr.adapter->irq = irq->IRQD_Alloc_Num;
      gPdr.adapter->irqShared = (irq->IRQD_Flags & fIRQD_Share) != 0 ? 1 : 0;
    } else if (type == ResType_IO) {
      gPdr.adapter->portBase = reinterpret_cast<const IO_DES*>(des)->IOD_Alloc_Base;
    }
  }
  // The walk always ends with a failure code; running out of resources is its normal end.
  return result == CR_NO_MORE_RES_DES || result == CR_NO_MORE_LOG_CONF ? AEP_SUCCESS : AEP_FAILURE;
}

bool IsOurs(const DCB* dcb, const DDB* ddb) {
  return dcb->DCB_port_ddb == ddb && dcb->DCB_target_id < gPdr.NumOfCDROMs &&
         dcb->DCB_inquiry_data[0] == DCB_DEV_SCSI_CDROM &&
         std::memcmp(dcb->DCB_inquiry_data + 8, kInquiryText, 16) == 0;
}

USHORT VcdInquiry(AEP* aep) {
  DCB* dcb = aep->AEP_dcb;
  if (dcb->DCB_target_id >= gPdr.NumOfCDROMs || gPdr.claimedCount >= gPdr.NumOfCDROMs) {
    return AEP_NO_INQ_DATA;
  }
  dcb->DCB_inquiry_data[0] = DCB_DEV_SCSI_CDROM;
  // Copied with a limit of 28 bytes: the revision's last blank becomes the terminating NUL.
  std::memcpy(dcb->DCB_inquiry_data + 8, kInquiryText, 27);
  dcb->DCB_inquiry_data[35] = 0;
  return AEP_SUCCESS;
}

USHORT VcdConfigDcb(AEP* aep) {
  DCB* dcb = aep->AEP_dcb;
  // Only a DCB of this adapter is claimed, once, and never more than there are drives.
  if (!IsOurs(dcb, aep->AEP_ddb) || gPdr.claimedCount >= gPdr.NumOfCDROMs) {
    return AEP_SUCCESS;
  }
  for (ULONG i = 0; i < gPdr.claimedCount; ++i) {
    if (gPdr.claimed[i] == dcb || gPdr.claimed[i]->DCB_target_id == dcb->DCB_target_id) {
      return AEP_SUCCESS;
    }
  }
  dcb->DCB_device_type = DCB_DEV_SCSI_CDROM;
  dcb->DCB_bus_type = 1;
  dcb->DCB_max_sg_elements = 32;
  dcb->DCB_max_xfer_len = 0x10000;
  dcb->DCB_dmd_flags |= 4;
  gPdr.claimed[gPdr.claimedCount++] = dcb;
  ISP isp{};
  isp.ISP_func = ISP_INSERT_CALLDOWN;
  isp.ISP_dcb = dcb;
  isp.ISP_req = VcdIopCalldown;
  isp.ISP_ddb = aep->AEP_ddb;
  isp.ISP_flags = 0x20018;
  isp.ISP_lgn = aep->AEP_lgn;
  VcdDrp.DRP_ilb->ILB_service_rtn(&isp);
  return AEP_SUCCESS;
}

void VcdAer(AEP* aep) {
  switch (aep->AEP_func) {
  case AEP_INITIALIZE:
    aep->AEP_result = VcdInitialize(aep);
    break;
  case AEP_BOOT_COMPLETE:
    aep->AEP_result = gPdr.claimedCount > 0 ? AEP_SUCCESS : AEP_FAILURE;
    break;
  case AEP_CONFIG_DCB:
    aep->AEP_result = VcdConfigDcb(aep);
    break;
  case AEP_IOP_TIMEOUT:
    aep->AEP_result = AEP_SUCCESS;
    break;
  case AEP_DEVICE_INQUIRY:
    aep->AEP_result = VcdInquiry(aep);
    break;
  default:
    aep->AEP_result = AEP_FAILURE;
    break;
  }
}

// The ASCII-case-blind compare of two UTF-8 paths: bytes of other characters must be equal.
bool SamePath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) {
      return false;
    }
  }
  return true;
}

int VcdMount(VcdNode* node, const MountRecord& record) {
  std::memcpy(&node->drive.mount, &record, sizeof record);
  // The path is the caller's: it is read as a string only within its field.
  node->drive.mount.imagePath[sizeof node->drive.mount.imagePath - 1] = '\0';
  ULONG handle = 0;
  if (IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, OPEN_ACCESS_READONLY, 0, ACTION_OPENEXISTING,
                          node->drive.mount.imagePath, &handle) != 0) {
    node->drive.mount.imagePath[0] = '\0';
    return 0;
  }
  node->drive.fileHandle = handle;
  node->drive.mounted = 1;
  VcdPdrImageFile file(handle);
  gPdr.engine->OpenImage(file, node->drive);
  VcdMountAudio(*node);
  return 1;
}

} // namespace

VcdPdrState gPdr{};
VcdPdrEngineHost gPdrHost;

DRP VcdDrp = {
    {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'},
    0x00080000,
    VcdAer,
    nullptr,
    {'V', 'e', 'l', 'm', ' ', 'Q', 'N', 'V', 'D', 'R', 'I', 'V', 'E', ' ', ' ', ' '},
    0,
    0,
    0,
    0,
    0,
    0,
};

__attribute__((visibility("default"))) DDB QNVDRIVE_DDB = {
    0,
    4,
    0,
    0x400,
    {'Q', 'N', 'V', 'D', 'R', 'I', 'V', 'E'},
    UNDEFINED_INIT_ORDER,
    QNVDRIVE_Control,
    &VcdDrp,
};

void* VcdPdrEngineHost::Alloc(std::size_t bytes) {
  if (bytes > 0xFFFFFFFFull - 4095) {
    return nullptr;
  }
  return PageAllocate(static_cast<ULONG>((bytes + 4095) / 4096), PG_SYS, 0, 0, 0, 0, nullptr,
                      PAGELOCKED);
}

void VcdPdrEngineHost::Free(void* p) {
  if (p != nullptr) {
    PageFree(p, 0);
  }
}

std::size_t ReadImageFile(std::uintptr_t handle, std::size_t size, std::uint64_t offset,
                          void* buffer) {
  // The ring-0 read takes a 32-bit position: a read beyond it would wrap to the file's start.
  if (offset > 0xFFFFFFFFull || size > 0xFFFFFFFFull - offset) {
    return 0;
  }
  ULONG read = 0;
  if (IFSMgr_Ring0_FileIO(R0_READFILE, static_cast<ULONG>(handle), static_cast<ULONG>(size),
                          static_cast<ULONG>(offset), buffer, &read) != 0) {
    return 0;
  }
  return read;
}

std::uint64_t ImageFileLength(std::uintptr_t handle) {
  ULONG length = 0;
  if (IFSMgr_Ring0_FileIO(R0_GETFILESIZE, static_cast<ULONG>(handle), 0, 0, nullptr, &length) !=
      0) {
    return 0;
  }
  return length;
}

int VcdDriveIndexOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') {
    letter = static_cast<char>(letter - 32);
  }
  if (letter < 'A' || letter > 'Z') {
    return -1;
  }
  for (ULONG i = 0; i < gPdr.claimedCount; ++i) {
    if (gPdr.claimed[i]->DCB_drive_lttr_equiv == static_cast<ULONG>(letter - 'A')) {
      return gPdr.claimed[i]->DCB_target_id;
    }
  }
  return -1;
}

DCB* VcdDcbOfDrive(ULONG index) {
  for (ULONG i = 0; i < gPdr.claimedCount; ++i) {
    if (gPdr.claimed[i]->DCB_target_id == index) {
      return gPdr.claimed[i];
    }
  }
  return nullptr;
}

char VcdLetterOfDrive(ULONG index) {
  DCB* dcb = VcdDcbOfDrive(index);
  if (dcb == nullptr || dcb->DCB_drive_lttr_equiv >= 26) {
    return 0;
  }
  return static_cast<char>('A' + dcb->DCB_drive_lttr_equiv);
}

VcdNode* VcdFindDrive(ULONG index) {
  if (gPdr.nodes == nullptr) {
    return nullptr;
  }
  for (void* n = List_Get_First(gPdr.nodes); n != nullptr; n = List_Get_Next(gPdr.nodes, n)) {
    auto* node = static_cast<VcdNode*>(n);
    if (node->drive.driveIndex == index) {
      return node;
    }
  }
  return nullptr;
}

void VcdAnnounceMedium(ULONG index, bool notify) {
  QueueNotice(index, false, notify);
}

void VcdAnnounceRemoval(ULONG index) {
  QueueNotice(index, true, true);
}

int VcdRemoveImage(ULONG index) {
  VcdNode* node = VcdFindDrive(index);
  if (node == nullptr) {
    return 0;
  }
  if (node->drive.mounted != 0) {
    VcdStopAudio(*node, VcdDcbOfDrive(index));
  }
  if (node->drive.fileHandle != 0) {
    IFSMgr_Ring0_FileIO(R0_CLOSEFILE, static_cast<ULONG>(node->drive.fileHandle), 0, 0, nullptr,
                        nullptr);
    node->drive.fileHandle = 0;
    if (node->drive.mount.plainImage == 0) {
      gPdr.engine->CloseImage(node->drive);
    }
  }
  node->drive.mounted = 0;
  return 1;
}

int VcdInsertImage(const MountRecord& given) {
  MountRecord record;
  std::memcpy(&record, &given, sizeof record);
  record.imagePath[sizeof record.imagePath - 1] = '\0';
  int index = VcdDriveIndexOfLetter(record.driveLetter);
  // After remove-all no drive reads again: an insert would mount an image nobody can see.
  if (index < 0 || gPdr.ready == 0) {
    return 0;
  }
  VcdNode* node = VcdFindDrive(static_cast<ULONG>(index));
  if (node == nullptr) {
    return 0;
  }
  gPdr.lastNotify = record.notify;
  if (node->drive.mounted == 0) {
    if (VcdMount(node, record) == 0) {
      return 0;
    }
    VcdAnnounceMedium(static_cast<ULONG>(index), record.notify != 0);
    return 1;
  }
  if (!SamePath(text::FieldBytes(node->drive.mount.imagePath),
                text::FieldBytes(record.imagePath))) {
    VcdRemoveImage(static_cast<ULONG>(index));
    VcdAnnounceRemoval(static_cast<ULONG>(index));
    if (VcdMount(node, record) == 0) {
      return 0;
    }
    VcdAnnounceMedium(static_cast<ULONG>(index), record.notify != 0);
  }
  return 1;
}
