// The driver's life: entry with the registry values and one device per drive letter, open and
// close, unload, and the engine's memory and lock.
#include <cstdio>
#include <cstring>
#include <new>

#include "drivers/nt/VcdDriver.h"

VcdDriverState gVcd;
VcdEngineHost gVcdHost;

void* VcdEngineHost::Alloc(std::size_t bytes) {
  return ExAllocatePoolWithTag(NonPagedPool, bytes, kVcdPoolTag);
}

void VcdEngineHost::Free(void* p) {
  ExFreePool(p);
}

void VcdEngineHost::Lock() {
  KeWaitForSingleObject(&gVcd.engineLock, Executive, KernelMode, FALSE, nullptr);
}

void VcdEngineHost::Unlock() {
  KeReleaseMutex(&gVcd.engineLock, FALSE);
}

NTSTATUS VcdComplete(PIRP Irp, NTSTATUS status, ULONG_PTR information) {
  Irp->IoStatus.Status = status;
  Irp->IoStatus.Information = information;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return status;
}

namespace {

constexpr WCHAR kRegistryKey[] = u"\\Registry\\Machine\\SOFTWARE\\!Velm\\QNVDRIVE\\";
constexpr WCHAR kControlLink[] = u"\\DosDevices\\QNVDRIVE";

// An object name built from ASCII text, in storage of its own. Not copyable: the counted string
// points into the object itself.
struct VcdName {
  VcdName(const VcdName&) = delete;
  VcdName& operator=(const VcdName&) = delete;
  explicit VcdName(const char* text) {
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < sizeof(units) / sizeof(units[0]); ++i) {
      units[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    }
    units[i] = 0;
    RtlInitUnicodeString(&string, units);
  }
  WCHAR units[32];
  UNICODE_STRING string;
};

VcdName DriveLink(char letter) {
  char text[16];
  std::snprintf(text, sizeof(text), "\\DosDevices\\%c:", letter);
  return VcdName(text);
}

void FreeEngine() {
  if (gVcd.engine != nullptr) {
    gVcd.engine->EngineFreeTables();
    engine::HostDelete(gVcdHost, gVcd.engine);
  }
}

NTSTATUS ReadRegistry() {
  RTL_QUERY_REGISTRY_TABLE table[2];
  // Missing values keep the driver from loading: without them it cannot know its drives.
  std::memset(table, 0, sizeof(table));
  ULONG count = 0;
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
  table[0].Name = const_cast<PWSTR>(u"NumOfCDROMs");
  table[0].EntryContext = &count;
  NTSTATUS status =
      RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kRegistryKey, table, nullptr, nullptr);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // A drive list holds at most one drive per letter.
  gVcd.NumOfCDROMs = count < kVcdMaxDrives ? count : kVcdMaxDrives;

  std::memset(table, 0, sizeof(table));
  UNICODE_STRING symbol{};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
  table[0].Name = const_cast<PWSTR>(u"Symbol");
  table[0].EntryContext = &symbol;
  status = RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kRegistryKey, table, nullptr, nullptr);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // Room for all 26 letters and the terminator the conversion writes; longer lists are cut.
  char letters[kVcdMaxDrives + 1] = {};
  ANSI_STRING ansi{0, sizeof(letters), letters};
  (void)RtlUnicodeStringToAnsiString(&ansi, &symbol, FALSE);
  RtlFreeUnicodeString(&symbol);
  std::memcpy(gVcd.Symbol, letters, sizeof(gVcd.Symbol));
  return STATUS_SUCCESS;
}

void CreateDrive(PDRIVER_OBJECT DriverObject, ULONG position) {
  char letter = gVcd.Symbol[position];
  if (letter < 'A' || letter > 'Z') {
    return;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "\\Device\\QNVDRIVE%02d", letter - 'A');
  VcdName name(text);
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(DriverObject, sizeof(VcdDeviceExtension), &name.string,
                                 FILE_DEVICE_CD_ROM, FILE_REMOVABLE_MEDIA | FILE_READ_ONLY_DEVICE,
                                 FALSE, &device))) {
    return;
  }
  device->Flags |= DO_DIRECT_IO;
  device->AlignmentRequirement = FILE_WORD_ALIGNMENT;
  auto* extension = static_cast<VcdDeviceExtension*>(device->DeviceExtension);
  new (extension) VcdDeviceExtension{};
  extension->device = device;
  extension->driveLetter = letter;
  extension->drive.driveIndex = position;
  KeInitializeMutex(&extension->mutex, 0);
  VcdName link = DriveLink(letter);
  if (!NT_SUCCESS(IoCreateSymbolicLink(&link.string, &name.string))) {
    IoDeleteDevice(device);
    return;
  }
  gVcd.devices[position] = device;
  // The control device is the first drive that exists, so that one letter that could not be
  // made does not make the whole driver look unloaded.
  if (gVcd.controlLinkPosition < 0) {
    UNICODE_STRING controlName;
    RtlInitUnicodeString(&controlName, kControlLink);
    if (NT_SUCCESS(IoCreateSymbolicLink(&controlName, &name.string))) {
      gVcd.controlLinkPosition = static_cast<LONG>(position);
    }
  }
}

} // namespace

NTSTATUS VcdCreateClose(PDEVICE_OBJECT, PIRP Irp) {
  return VcdComplete(Irp, STATUS_SUCCESS, 0);
}

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject,
                                                                       PUNICODE_STRING) {
  DriverObject->MajorFunction[IRP_MJ_CREATE] = VcdCreateClose;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = VcdCreateClose;
  DriverObject->MajorFunction[IRP_MJ_READ] = VcdDispatchRead;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = VcdDispatchDeviceControl;
  DriverObject->DriverUnload = VcdUnload;

  // Every field is set here: a driver image may stay mapped from an earlier load.
  std::memset(gVcd.Symbol, 0, sizeof(gVcd.Symbol));
  std::memset(gVcd.devices, 0, sizeof(gVcd.devices));
  gVcd.events.Reset();
  VcdResetAudio();
  gVcd.NumOfCDROMs = 0;
  gVcd.controlLinkPosition = -1;
  KeInitializeMutex(&gVcd.engineLock, 0);
  gVcd.engine =
      engine::HostNew<engine::DriveEngine>(gVcdHost, gVcdHost, engine::EnginePersonality::Nt);
  if (gVcd.engine == nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  gVcd.engine->EngineInitTables();

  NTSTATUS status = ReadRegistry();
  if (!NT_SUCCESS(status)) {
    FreeEngine();
    return status;
  }
  for (ULONG position = 0; position < gVcd.NumOfCDROMs; ++position) {
    CreateDrive(DriverObject, position);
  }
  return STATUS_SUCCESS;
}

VOID VcdUnload(PDRIVER_OBJECT) {
  for (ULONG position = 0; position < kVcdMaxDrives; ++position) {
    PDEVICE_OBJECT device = gVcd.devices[position];
    if (device == nullptr) {
      continue;
    }
    VcdName link = DriveLink(gVcd.Symbol[position]);
    IoDeleteSymbolicLink(&link.string);
    if (gVcd.controlLinkPosition == static_cast<LONG>(position)) {
      UNICODE_STRING controlName;
      RtlInitUnicodeString(&controlName, kControlLink);
      IoDeleteSymbolicLink(&controlName);
    }
    IoDeleteDevice(device);
    gVcd.devices[position] = nullptr;
  }
  FreeEngine();
}
