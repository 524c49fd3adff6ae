// The NT kernel services that our drivers call, under NT's own names: the types, constants and
// routines of the I/O manager, memory, mutexes, the registry query, strings and kernel file
// access. Written from the behaviour drivers rely on; the layouts are ours (a driver never
// depends on an offset of these structures, only on the fields it names). The routines have C
// linkage and live in libqnvnt.so, which the kernel host, the in-process tests and the drivers
// link, so a driver's imports resolve the same way everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

// Basic types. ULONG is 32 bits as on Windows; WCHAR is UTF-16.
typedef void VOID;
typedef void* PVOID;
typedef char CHAR;
typedef CHAR* PCHAR;
typedef const CHAR* PCSTR;
typedef char CCHAR;
typedef std::uint8_t UCHAR;
typedef UCHAR* PUCHAR;
typedef std::uint8_t BOOLEAN;
typedef std::int16_t CSHORT;
typedef std::uint16_t USHORT;
typedef std::int32_t LONG;
// Fixed at 32 bits through std::uint32_t, so a ULONG keeps the Windows width on hosts where long
// is 64 bits.
typedef std::uint32_t ULONG;
typedef ULONG* PULONG;
typedef std::uint64_t ULONGLONG;
typedef std::int64_t LONGLONG;
typedef std::uintptr_t ULONG_PTR;
typedef std::size_t SIZE_T;
// char16_t rather than wchar_t keeps a WCHAR at two bytes, which the byte counts in UNICODE_STRING
// rely on.
typedef char16_t WCHAR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef ULONG ACCESS_MASK;
typedef ULONG DEVICE_TYPE;
typedef CCHAR KPROCESSOR_MODE;
// Signed, so that NT_SUCCESS can judge a status by its sign alone.
typedef LONG NTSTATUS;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Both views share the same eight bytes; on a little-endian host a QuadPart of 0x100000002 reads
// as LowPart 2 and HighPart 1.
typedef union _LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

// Status values. Bit 31 with bit 30 is an error, bit 31 alone a warning (which still carries
// data back to the caller).
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
// Positive, so NT_SUCCESS holds for it; a caller that gets it has no result yet and must wait for
// the request's completion.
#define STATUS_PENDING ((NTSTATUS)0x00000103L)
// A warning: 0x80000005 shifted right by 30 is 2, so NT_WARNING holds and NT_ERROR does not, while
// the negative value makes NT_SUCCESS false.
#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005L)
#define STATUS_VERIFY_REQUIRED ((NTSTATUS)0x80000016L)
// Each error below has 0xC in its top nibble, so shifting right by 30 leaves 3 and NT_ERROR holds.
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002L)
#define STATUS_INFO_LENGTH_MISMATCH ((NTSTATUS)0xC0000004L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_INVALID_DEVICE_REQUEST ((NTSTATUS)0xC0000010L)
#define STATUS_END_OF_FILE ((NTSTATUS)0xC0000011L)
#define STATUS_WRONG_VOLUME ((NTSTATUS)0xC0000012L)
#define STATUS_NO_MEDIA_IN_DEVICE ((NTSTATUS)0xC0000013L)
#define STATUS_UNRECOGNIZED_MEDIA ((NTSTATUS)0xC0000014L)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_OBJECT_NAME_INVALID ((NTSTATUS)0xC0000033L)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034L)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035L)
#define STATUS_OBJECT_PATH_NOT_FOUND ((NTSTATUS)0xC000003AL)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define STATUS_DEVICE_NOT_CONNECTED ((NTSTATUS)0xC000009DL)
#define STATUS_MEDIA_WRITE_PROTECTED ((NTSTATUS)0xC00000A2L)
#define STATUS_DEVICE_NOT_READY ((NTSTATUS)0xC00000A3L)
#define STATUS_IO_TIMEOUT ((NTSTATUS)0xC00000B5L)
#define STATUS_FILE_IS_A_DIRECTORY ((NTSTATUS)0xC00000BAL)
#define STATUS_IO_DEVICE_ERROR ((NTSTATUS)0xC0000185L)

// Success and informational codes, whose top bit is clear, pass; warnings and errors fail, as both
// are negative once cast to the signed NTSTATUS.
#define NT_SUCCESS(s) (((NTSTATUS)(s)) >= 0)
// Cast to ULONG first so the shift is logical and only the top two bits remain: 0xC0000022 >> 30
// is 3.
#define NT_ERROR(s) ((((ULONG)(s)) >> 30) == 3)
#define NT_WARNING(s) ((((ULONG)(s)) >> 30) == 2)

// Strings. Length and MaximumLength count bytes; Buffer need not be terminated.
typedef struct _UNICODE_STRING {
  // Bytes in use, not characters: "AB" gives 4. A terminator, if present, is not counted.
  USHORT Length;
  // Capacity of Buffer in bytes; Length must not exceed it. As a USHORT it caps a string at 65535
  // bytes, that is 32767 WCHARs.
  USHORT MaximumLength;
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _ANSI_STRING {
  // Here bytes and characters agree, one CHAR each.
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
} ANSI_STRING, *PANSI_STRING;

typedef struct _IO_STATUS_BLOCK {
  // Status and Pointer share storage, so writing one overwrites the other.
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  // Pointer-wide, so it can carry a byte count or an address back to the caller.
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

typedef enum _FILE_INFORMATION_CLASS {
  // Kept at NT's number so a driver that passes the class numerically reaches the same one.
  FileStandardInformation = 5,
} FILE_INFORMATION_CLASS;

typedef struct _FILE_STANDARD_INFORMATION {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  ULONG NumberOfLinks;
  BOOLEAN DeletePending;
  BOOLEAN Directory;
} FILE_STANDARD_INFORMATION, *PFILE_STANDARD_INFORMATION;

// Bits for OBJECT_ATTRIBUTES.Attributes; they combine with OR.
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define OBJ_KERNEL_HANDLE 0x00000200L

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

// The do/while(0) wrapper makes the macro one statement, so it works after an unbraced if; p is
// evaluated several times, so pass it without side effects. SecurityQualityOfService is cleared on
// every use.
#define InitializeObjectAttributes(p, n, a, r, s)                                                  \
  do {                                                                                             \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);                                                       \
    (p)->RootDirectory = (r);                                                                      \
    (p)->Attributes = (a);                                                                         \
    (p)->ObjectName = (n);                                                                         \
    (p)->SecurityDescriptor = (s);                                                                 \
    (p)->SecurityQualityOfService = nullptr;                                                       \
  } while (0)

// Kernel file access.
#define GENERIC_READ 0x80000000UL
// Access and share bits for ZwCreateFile; FILE_OPEN is a CreateDisposition value, not a bit, and
// only happens to equal FILE_SHARE_READ.
#define SYNCHRONIZE 0x00100000UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_OPEN 0x00000001UL
// CreateOptions bits, combined with OR.
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020UL
#define FILE_NON_DIRECTORY_FILE 0x00000040UL

// Devices.
#define FILE_DEVICE_CD_ROM 0x00000002UL
// DeviceType values for IoCreateDevice.
#define FILE_DEVICE_DISK 0x00000007UL
#define FILE_DEVICE_UNKNOWN 0x00000022UL
// Characteristics bits for IoCreateDevice, combined with OR.
#define FILE_REMOVABLE_MEDIA 0x00000001UL
#define FILE_READ_ONLY_DEVICE 0x00000002UL
// A mask for AlignmentRequirement: 1 asks for buffers on two-byte boundaries.
#define FILE_WORD_ALIGNMENT 0x00000001UL

// The transfer method sits in the low two bits of a control code.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
// Masks a control code to its method: 0x00070003 & 3 is 3, METHOD_NEITHER; 0x00070000 gives 0,
// METHOD_BUFFERED.
#define METHOD_FROM_CTL_CODE(code) ((ULONG)((code)&3))

// DEVICE_OBJECT.Flags bits; each is distinct, so they combine.
#define DO_VERIFY_VOLUME 0x00000002UL
#define DO_BUFFERED_IO 0x00000004UL
#define DO_EXCLUSIVE 0x00000008UL
#define DO_DIRECT_IO 0x00000010UL

// Goes in IO_STACK_LOCATION.Flags, set for a request through RequestOptions.stackFlags.
#define SL_OVERRIDE_VERIFY_VOLUME 0x02

// A bit of VPB.Flags.
#define VPB_MOUNTED 0x0001

// Indexes into DRIVER_OBJECT.MajorFunction; IRP_MJ_CLEANUP, for one, is slot 18.
#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_DEVICE_CONTROL 0x0E
#define IRP_MJ_CLEANUP 0x12
// The highest index, so MajorFunction has 0x1B + 1 = 28 slots.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1B

// PriorityBoost values for IoCompleteRequest.
#define IO_NO_INCREMENT 0
#define IO_CD_ROM_INCREMENT 1

// KPROCESSOR_MODE values, as in IRP.RequestorMode and the AccessMode and WaitMode arguments.
#define KernelMode 0
#define UserMode 1

// Memory descriptor of a caller's buffer in direct I/O.
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
// MdlFlags bits.
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004

// Describes a caller's buffer for direct I/O; ByteCount is its length, and a driver gets an
// address it can use from MmMapLockedPages.
typedef struct _MDL {
  struct _MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
} MDL, *PMDL;

// Forward declarations let the VPB, device, file and driver records point at each other before
// each is defined.
struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;

typedef struct _VPB {
  CSHORT Type;
  CSHORT Size;
  USHORT Flags;
  USHORT VolumeLabelLength;
  struct _DEVICE_OBJECT* DeviceObject;
  struct _DEVICE_OBJECT* RealDevice;
  ULONG SerialNumber;
  ULONG ReferenceCount;
  WCHAR VolumeLabel[32];
} VPB, *PVPB;

// The kernel allocates the object, its VPB and its extension together in one block it owns
// (DeviceState.memory).
typedef struct _DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  struct _DRIVER_OBJECT* DriverObject;
  // Next device of the same driver, newest first from DRIVER_OBJECT.DeviceObject; null ends the
  // chain.
  struct _DEVICE_OBJECT* NextDevice;
  ULONG Flags;
  ULONG Characteristics;
  PVPB Vpb;
  // The driver's private area, sized by the DeviceExtensionSize given to IoCreateDevice.
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;
  ULONG AlignmentRequirement;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

// Each DeviceHandle embeds its own, so FsContext and CurrentByteOffset belong to one open, not to
// the device.
typedef struct _FILE_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;
  PVOID FsContext;
  ULONG Flags;
  LARGE_INTEGER CurrentByteOffset;
} FILE_OBJECT, *PFILE_OBJECT;

typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  // Only the member matching MajorFunction is meaningful: Create for IRP_MJ_CREATE, Read for
  // IRP_MJ_READ, DeviceIoControl for IRP_MJ_DEVICE_CONTROL.
  union {
    struct {
      ACCESS_MASK DesiredAccess;
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
    } Create;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      // Used only with METHOD_NEITHER; a request marked fromOtherProcess carries none.
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

// Where the data lives follows the device's method: SystemBuffer for buffered I/O, MdlAddress for
// direct I/O, UserBuffer for neither.
typedef struct _IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    struct _IRP* MasterIrp;
    PVOID SystemBuffer;
  } AssociatedIrp;
  // Set by the driver before IoCompleteRequest; the caller's IoResult takes its completion status
  // and information from here.
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  BOOLEAN Cancel;
  PVOID UserBuffer;
  struct {
    struct {
      // IoGetCurrentIrpStackLocation returns this, the location a driver reads its parameters
      // from.
      PIO_STACK_LOCATION CurrentStackLocation;
    } Overlay;
  } Tail;
  PVOID IoManagerContext; // the I/O manager's own record of the request
} IRP, *PIRP;

// A dispatch routine either completes the IRP and returns its status, or calls IoMarkIrpPending,
// returns STATUS_PENDING and completes it later, while the kernel waits for that completion on the
// calling thread.
typedef NTSTATUS (*PDRIVER_DISPATCH)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
typedef VOID (*PDRIVER_UNLOAD)(struct _DRIVER_OBJECT* DriverObject);
typedef NTSTATUS (*PDRIVER_INITIALIZE)(struct _DRIVER_OBJECT* DriverObject,
                                       PUNICODE_STRING RegistryPath);

// DriverEntry fills MajorFunction and DriverUnload; DriverName's characters live in the kernel's
// DriverImage.name.
typedef struct _DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject; // the driver's devices, newest first, through NextDevice
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

// Kernel mutex: a waiting lock that its owner may take again (each wait needs its release).
// The storage holds the host's lock; KeInitializeMutex makes it.
typedef struct _KMUTEX {
  // A fixed size and 16-byte alignment let a KMUTEX sit in a driver's globals or device extension
  // without the host lock's type; KeInitializeMutex must build the lock before the first wait.
  alignas(16) unsigned char Opaque[64];
} KMUTEX, *PKMUTEX, *PRKMUTEX;

// The only wait reason offered.
typedef enum _KWAIT_REASON { Executive = 0 } KWAIT_REASON;

// Pool.
typedef enum _POOL_TYPE { NonPagedPool = 0, PagedPool = 1 } POOL_TYPE;

// Registry query.
#define REG_NONE 0
// ValueType values handed to a query routine.
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

// Path is then taken from the registry root.
#define RTL_REGISTRY_ABSOLUTE 0
// QueryTable Flags: REQUIRED makes a missing value fail the query; DIRECT stores the value through
// EntryContext instead of calling QueryRoutine.
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020

// Called once per value found, with the table entry's EntryContext and the query's Context.
typedef NTSTATUS (*PRTL_QUERY_REGISTRY_ROUTINE)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                ULONG ValueLength, PVOID Context,
                                                PVOID EntryContext);

// A query walks the table up to an entry with neither QueryRoutine nor Name.
typedef struct _RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;

// extern "C" exports each routine under its plain name, and default visibility keeps it exported
// when the library hides other symbols, so a driver's imports resolve by name.
#define QNV_NTAPI extern "C" __attribute__((visibility("default")))

// I/O manager.
QNV_NTAPI NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                  PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                  ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                  PDEVICE_OBJECT* DeviceObject);
QNV_NTAPI VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
QNV_NTAPI NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName,
                                        PUNICODE_STRING DeviceName);
QNV_NTAPI NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
// Ends a request; for one that pended, this is what lets the waiting caller go on.
QNV_NTAPI VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
QNV_NTAPI PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp);
// To be called before the dispatch routine returns STATUS_PENDING.
QNV_NTAPI VOID IoMarkIrpPending(PIRP Irp);
// Each call is counted in Kernel::HardErrorReports.
QNV_NTAPI VOID IoSetHardErrorOrVerifyDevice(PIRP Irp, PDEVICE_OBJECT DeviceObject);

// Memory.
QNV_NTAPI PVOID MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode);
// Null when the pool fails, as FailPool or the Pool fault can make it; each block counts in
// PoolOutstanding until ExFreePool.
QNV_NTAPI PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
QNV_NTAPI VOID ExFreePool(PVOID P);

// Mutexes.
QNV_NTAPI VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
// Waits on a KMUTEX here; a null Timeout waits without limit.
QNV_NTAPI NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason,
                                         KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                         PLARGE_INTEGER Timeout);
QNV_NTAPI LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);

// Registry and strings.
QNV_NTAPI NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path,
                                          PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                          PVOID Environment);
// Points DestinationString at SourceString without copying it, so the source must outlive the
// string.
QNV_NTAPI VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
QNV_NTAPI VOID RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
// Converts through UTF-8, the ANSI code page; with AllocateDestinationString TRUE the buffer comes
// from the kernel and is released with RtlFreeUnicodeString.
QNV_NTAPI NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString,
                                                const ANSI_STRING* SourceString,
                                                BOOLEAN AllocateDestinationString);
// The reverse conversion; an allocated result is released with RtlFreeAnsiString.
QNV_NTAPI NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString,
                                                PCUNICODE_STRING SourceString,
                                                BOOLEAN AllocateDestinationString);
QNV_NTAPI VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
QNV_NTAPI VOID RtlFreeAnsiString(PANSI_STRING AnsiString);
// What IoResult::Win32Error reports for a request's status.
QNV_NTAPI ULONG RtlNtStatusToDosError(NTSTATUS Status);

// Kernel file access.
QNV_NTAPI NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                                POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                                PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                                ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions,
                                PVOID EaBuffer, ULONG EaLength);
// Reads at ByteOffset; a shortRead fault answers STATUS_SUCCESS with half the length rounded down,
// so a request for 4097 bytes gets 2048.
QNV_NTAPI NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                              PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                              PLARGE_INTEGER ByteOffset, PULONG Key);
// Only FileStandardInformation: the file's size.
QNV_NTAPI NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                          PVOID FileInformation, ULONG Length,
                                          FILE_INFORMATION_CLASS FileInformationClass);
// Ends a handle from ZwCreateFile and OpenFiles drops, though the host file may stay parked open a
// moment for a reopen of the same path.
QNV_NTAPI NTSTATUS ZwClose(HANDLE Handle);

// Debug output, to the kernel's log when it is switched on.
QNV_NTAPI ULONG DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));
