// The Windows 9x VMM, I/O supervisor and VxD services that our port driver calls, under the
// platform's names: the driver's DDB and its control messages, IOS registration and the linkage
// block, the DCB and the I/O request packet, the configuration manager's resource walk, ring-0
// file I/O, the list services, pages, the VMM registry and application-time callbacks.
//
// The records are typed and laid out naturally for 64 bits: they hold pointers and never leave
// the process. The offsets that the platform gives them are noted beside the fields a driver
// uses; the one byte-exact part is the 36-byte inquiry data. The routines have C linkage and live
// in libqnvvxd.so, which the kernel host, the in-process tests and the driver link.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint8_t BYTE;
typedef std::uint8_t UCHAR;
typedef std::uint16_t USHORT;
typedef std::uint16_t WORD;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uintptr_t ULONG_PTR;
typedef void* PVOID;
typedef ULONG DEVNODE;
typedef ULONG CONFIGRET;
typedef ULONG VMMHKEY;
typedef ULONG HVM;

// ---- the VxD and its control messages ----

#define Sys_Dynamic_Device_Init 0x1B
#define Sys_Dynamic_Device_Exit 0x1C
#define W32_DEVICEIOCONTROL 0x23

// The control procedure's answer to a system message (the carry flag of the platform).
#define VXD_SUCCESS 0
#define VXD_FAILURE 1

// DeviceIoControl codes of the VxD's own handle.
#define DIOC_OPEN 0u
#define DIOC_CLOSEHANDLE 0xFFFFFFFFu

// What W32_DEVICEIOCONTROL hands the control procedure.
struct DIOCPARAMETERS {
  DWORD dwIoControlCode;
  PVOID lpvInBuffer;
  DWORD cbInBuffer;
  PVOID lpvOutBuffer;
  DWORD cbOutBuffer;
  DWORD* lpcbBytesReturned;
  PVOID lpoOverlapped; // null for a synchronous call
  ULONG_PTR hDevice;   // the VxD handle the call came on
};

// params: the DIOCPARAMETERS for W32_DEVICEIOCONTROL, null for the other messages.
typedef DWORD (*PFN_VXD_CONTROL)(DWORD message, DIOCPARAMETERS* params);

// The Device Description Block. The name is 8 characters, blank-padded.
struct DDB {
  ULONG DDB_Req_Device_Number;
  BYTE DDB_Dev_Major_Version;
  BYTE DDB_Dev_Minor_Version;
  USHORT DDB_SDK_Version;
  char DDB_Name[8];
  ULONG DDB_Init_Order;
  PFN_VXD_CONTROL DDB_Control_Proc;
  PVOID DDB_Reference_Data;
};

#define UNDEFINED_INIT_ORDER 0x80000000u

// ---- the I/O supervisor ----

struct DCB;
struct IOP;
struct ISP;
struct AEP;

// The I/O supervisor's linkage block, filled at registration.
struct ILB {
  void (*ILB_service_rtn)(ISP* isp);
  void (*ILB_enqueue_iop)(IOP* iop, DCB* dcb);
  IOP* (*ILB_dequeue_iop)(DCB* dcb); // null when the DCB's queue is empty
};

// The driver registration packet.
struct DRP {
  char DRP_eyecatch_str[8];
  ULONG DRP_LGN; // load group
  void (*DRP_aer)(AEP* aep);
  ILB* DRP_ilb;
  char DRP_ascii_name[16];
  BYTE DRP_revision;
  ULONG DRP_feature_code;
  USHORT DRP_if_requirements;
  BYTE DRP_bus_type;
  USHORT DRP_reg_result; // written by IOS_Register
  ULONG_PTR DRP_reference_data;
};

// IOS_Register's results in DRP_reg_result.
#define DRP_REMAIN_RESIDENT 1
#define DRP_MINIMIZE 2
#define DRP_ABORT 3
#define DRP_INVALID_LAYER 4

// Async events.
#define AEP_INITIALIZE 0
#define AEP_SYSTEM_CRIT_SHUTDOWN 1
#define AEP_BOOT_COMPLETE 2
#define AEP_CONFIG_DCB 3
#define AEP_UNCONFIG_DCB 4
#define AEP_IOP_TIMEOUT 5
#define AEP_DEVICE_INQUIRY 6

#define AEP_SUCCESS 0
#define AEP_FAILURE 0xFFFF
#define AEP_NO_INQ_DATA 2 // an inquiry found no device

// An async event. The fields after AEP_lgn belong to the events that use them.
struct AEP {
  USHORT AEP_func;
  USHORT AEP_result;
  DDB* AEP_ddb; // the driver the event is for
  BYTE AEP_lgn;
  DEVNODE AEP_bi_devnode; // AEP_INITIALIZE: the adapter's device node
  DCB* AEP_dcb;           // AEP_CONFIG_DCB, AEP_DEVICE_INQUIRY
};

// Service routine functions.
#define ISP_CREATE_DCB 0      // a zeroed record of ISP_dcb_size bytes, owned by IOS
#define ISP_INSERT_CALLDOWN 5 // push a calldown on the DCB's chain
#define ISP_MEDIA_REMOVED 13  // the DCB's medium went away
#define ISP_MEDIA_CHANGED 14  // the DCB has a new medium

// A request to the service routine. ISP_result 0 is success.
struct ISP {
  USHORT ISP_func;
  USHORT ISP_result;
  ULONG ISP_dcb_size;    // ISP_CREATE_DCB
  PVOID ISP_dcb_ptr;     // ISP_CREATE_DCB: the record made
  DCB* ISP_dcb;          // ISP_INSERT_CALLDOWN and the media notices
  void (*ISP_req)(IOP*); // ISP_INSERT_CALLDOWN: the calldown routine
  DDB* ISP_ddb;          // ISP_INSERT_CALLDOWN
  ULONG ISP_flags;       // ISP_INSERT_CALLDOWN: the calldown's flags; notices: the flag word
  BYTE ISP_lgn;
};

// The Device Control Block. Offsets of the platform's layout beside the fields drivers use.
struct DCB {
  DCB* DCB_next_dcb;          // 12: the next DCB of the chain
  ULONG DCB_drive_lttr_equiv; // 20: 0 = A; DCB_NO_LETTER when it has none
  ULONG DCB_dmd_flags;        // 32
  BYTE DCB_port_flags;        // 38: bit 1 marks a running queue drain
  BYTE DCB_device_type;       // 64: SCSI device type
  BYTE DCB_bus_type;          // 69
  ULONG DCB_max_xfer_len;     // 80
  BYTE DCB_max_sg_elements;   // 119
  BYTE DCB_inquiry_data[36];  // 130: byte-exact SCSI inquiry data
  BYTE DCB_target_id;         // 186
  ULONG DCB_audio_state;      // 1150: 1 playing, 2 paused, 0 stopped
  DDB* DCB_port_ddb;          // the port driver whose inquiry made the DCB
};

#define DCB_NO_LETTER 0xFFFFFFFFu
#define DCB_DEV_SCSI_CDROM 5
#define DCB_PORT_DRAIN 0x02

static_assert(sizeof(DCB::DCB_inquiry_data) == 36);

// Request functions.
#define IOR_READ 0
#define IOR_WRITE 1
#define IOR_VERIFY 2
#define IOR_CANCEL 3
#define IOR_WRITEV 4
#define IOR_MEDIA_CHECK 5
#define IOR_MEDIA_CHECK_RESET 6
#define IOR_LOAD_MEDIA 7
#define IOR_EJECT_MEDIA 8
#define IOR_LOCK_MEDIA 9
#define IOR_UNLOCK_MEDIA 10
#define IOR_REQUEST_SENSE 11
#define IOR_COMPUTE_GEOM 12
#define IOR_GEN_IOCTL 13

// Request flags.
#define IORF_SCATTER_GATHER 0x00000002u
#define IORF_CHAR_COMMAND 0x00000200u // the count is in bytes, the sectors are raw (2352)

// Request status.
#define IORS_SUCCESS 0
#define IORS_INVALID_SECTOR 16
#define IORS_NOT_SUPPORTED 22
#define IORS_NOT_READY 24
#define IORS_MEDIA_CHANGED 25
#define IORS_NO_MEDIA 32
#define IORS_READ_ERROR 40

// One pair of a scatter/gather list; a pair whose count or buffer is 0 ends it.
struct SGD {
  ULONG SG_buff_size;
  PVOID SG_buff_ptr;
};

// The I/O request: what the request's issuer fills.
struct IOR {
  USHORT IOR_func;
  USHORT IOR_status;
  ULONG IOR_flags;
  ULONG IOR_start_addr[2];
  ULONG IOR_xfer_count;
  PVOID IOR_buffer_ptr; // the data, or the SGD list with IORF_SCATTER_GATHER
  // IOR_GEN_IOCTL: the IOCTL function, its parameter block and its return word.
  ULONG IOR_ioctl_function;
  PVOID IOR_ioctl_buffer_ptr;
  USHORT IOR_ioctl_return;
};

// The I/O packet that travels down a DCB's calldown chain; the driver completes it by calling
// IOP_callback once.
struct IOP {
  IOR IOP_ior;
  DCB* IOP_physical_dcb;
  void (*IOP_callback)(IOP* iop);
  ULONG_PTR IOP_callback_ref;
  IOP* IOP_queue_next; // the supervisor's queue link
};

#ifdef __cplusplus
extern "C" {
#endif

// Registers a port driver: fills DRP_ilb and DRP_reg_result.
void IOS_Register(DRP* drp);

// ---- the configuration manager ----

typedef ULONG_PTR LOG_CONF;
typedef ULONG_PTR RES_DES;
typedef ULONG RESOURCEID;

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_NO_MORE_LOG_CONF 0x0000000Eu
#define CR_NO_MORE_RES_DES 0x0000000Fu

#define ALLOC_LOG_CONF 0x00000002u
#define ResType_All 0x00000000u
#define ResType_Mem 0x00000001u
#define ResType_IO 0x00000002u
#define ResType_DMA 0x00000003u
#define ResType_IRQ 0x00000004u

// What a resource descriptor points at.
struct IRQ_DES {
  USHORT IRQD_Flags; // fIRQD_Share when the line is shared
  USHORT IRQD_Alloc_Num;
};
#define fIRQD_Share 0x0001u

struct IO_DES {
  USHORT IOD_Count;
  USHORT IOD_Type;
  USHORT IOD_Alloc_Base;
  USHORT IOD_Alloc_End;
};

CONFIGRET CONFIGMG_Get_First_Log_Conf(LOG_CONF* plcLogConf, DEVNODE dnDevNode, ULONG ulFlags);
// rdResDes: a LOG_CONF for the first descriptor, else the previous descriptor. The new one
// points at its IRQ_DES or IO_DES.
CONFIGRET CONFIGMG_Get_Next_Res_Des(RES_DES* prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                                    RESOURCEID* pResourceID, ULONG ulFlags);

// ---- ring-0 file I/O ----

#define R0_OPENCREATFILE 0xD500u
#define R0_READFILE 0xD600u
#define R0_CLOSEFILE 0xD700u
#define R0_GETFILESIZE 0xD800u

#define OPEN_ACCESS_READONLY 0x0000u
#define ACTION_OPENEXISTING 0x0001u

// One call of the service, with the registers it takes:
//   R0_OPENCREATFILE: handle = access mode, count = attributes, position = action, buffer = path
//     (UTF-8, NUL-terminated); *result = the file handle.
//   R0_READFILE: handle, count = bytes, position = byte offset, buffer; *result = bytes read
//     (0 at or past the end).
//   R0_CLOSEFILE: handle.
//   R0_GETFILESIZE: handle; *result = the file's length in bytes (0xFFFFFFFF from 4 GiB on, where
//     no ring-0 position reaches).
// Returns 0, or the Win32 error of a failure.
DWORD IFSMgr_Ring0_FileIO(ULONG function, ULONG handle, ULONG count, ULONG position, PVOID buffer,
                          ULONG* result);

// ---- lists ----

typedef PVOID HLIST;
#define LF_USE_HEAP 0x00000001u
#define LF_ASYNC 0x00000002u
#define LF_ALLOC_ERROR 0x00000004u // List_Allocate answers null instead of stopping the machine

HLIST List_Create(ULONG flags, ULONG nodeSize);
PVOID List_Allocate(HLIST list);
void List_Attach(HLIST list, PVOID node);      // at the head
void List_Attach_Tail(HLIST list, PVOID node); // at the tail
PVOID List_Get_First(HLIST list);
PVOID List_Get_Next(HLIST list, PVOID node);
int List_Remove(HLIST list, PVOID node); // 1 when the node was attached
void List_Deallocate(HLIST list, PVOID node);
void List_Destroy(HLIST list); // frees every node still allocated

// ---- pages ----

#define PG_VM 0
#define PG_SYS 1
#define PG_HOOKED 7
#define PAGEZEROINIT 0x00000001u
#define PAGEFIXED 0x00000008u
#define PAGELOCKED 0x00000080u

// The linear address of nPages fresh pages, page-aligned; null on failure.
PVOID PageAllocate(ULONG nPages, ULONG pType, HVM vm, ULONG alignMask, ULONG minPhys, ULONG maxPhys,
                   PVOID* physAddr, ULONG flags);
int PageFree(PVOID linear, ULONG flags);

// ---- the VMM registry ----

#define HKEY_LOCAL_MACHINE_VMM 0x80000002u
#define VMM_REG_NONE 0
#define VMM_REG_SZ 1
#define VMM_REG_BINARY 3
#define VMM_REG_DWORD 4

#define VMM_ERROR_SUCCESS 0
#define VMM_ERROR_FILE_NOT_FOUND 2
#define VMM_ERROR_MORE_DATA 234

DWORD VMM_RegOpenKey(VMMHKEY hkey, const char* subKey, VMMHKEY* result);
DWORD VMM_RegQueryValueEx(VMMHKEY hkey, const char* valueName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* cbData);
DWORD VMM_RegCloseKey(VMMHKEY hkey);

// ---- application time ----

typedef void (*APPY_CALLBACK)(ULONG_PTR refData);
// Queues the callback; it runs once the driver's entry returned. Returns a non-zero handle.
ULONG_PTR SHELL_CallAtAppyTime(APPY_CALLBACK callback, ULONG_PTR refData, ULONG flags,
                               ULONG timeout);

#ifdef __cplusplus
}
#endif
