// The kernel side of the NT stand-in, for the hosts that run drivers (the kernel host process and
// the in-process tests): the object namespace, the driver loader, the I/O manager that opens
// devices and sends them requests, and the knobs that make the kernel's services fail.
//
// One Kernel is current per process at a time (the driver's routines reach it through the C
// exports); a test makes a fresh one and the next test another. Requests may come from many
// threads at once: the kernel's own lock guards only its tables, never a call into a driver, so
// only the driver's own mutexes serialise requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qnvmachineregistry/MachineRegistry.h"

#include "ntddk.h"

namespace nt {

using machineregistry::MemoryRegistry;
using machineregistry::RegistryStore;
using machineregistry::RegistryValue;

// Where kernel file names ("\??\X:\dir\file", "\??\UNC\server\share\file", or a host absolute
// path) are on the host. Nothing maps by default but host absolute paths.
class PathMap {
public:
  virtual ~PathMap() = default;
  // The host path of an NT file name (UTF-8), or nothing when the name has no host file.
  [[nodiscard]] virtual std::optional<std::string> HostPath(std::string_view ntName) const = 0;
  // The same, looked up afresh: the kernel asks this when the file it was given is not there,
  // so that a map which keeps its answers drops a stale one.
  [[nodiscard]] virtual std::optional<std::string> FreshHostPath(std::string_view ntName) const {
    return HostPath(ntName);
  }
};

// A kernel file name as the maps take it apart: a host absolute path ("/..." or "\??\/...") as
// it was written, or what follows "\??\" ("X:\dir\file", "UNC\server\share\file"). Nothing
// for any other name.
struct KernelFileName {
  bool hostPath = false;
  std::string_view rest;
};
std::optional<KernelFileName> SplitKernelFileName(std::string_view ntName);

// Drive letters and shares as host folders; a name inside is found without regard to ASCII case
// when the exact name does not exist, as the Win32 stand-in finds it.
class FolderPathMap final : public PathMap {
public:
  void MapLetter(char letter, std::string hostFolder);
  void MapShare(std::string_view serverShare, std::string hostFolder); // "server\share"
  std::optional<std::string> HostPath(std::string_view ntName) const override;

private:
  mutable std::mutex lock_; // guards letters_ and shares_
  std::map<char, std::string> letters_;
  std::map<std::string, std::string> shares_; // by upper-case "SERVER\SHARE"
};

// What the caller of a request sees: the status of the request (the dispatch routine's, or the
// completion's when it was pending), the Information of the completion, and the Win32 error.
struct IoResult {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  // What the driver completed the request with, which a file system above it reads (it differs
  // from status where a driver returns success for a request it completed otherwise).
  NTSTATUS completion = STATUS_SUCCESS;
  [[nodiscard]] ULONG Win32Error() const { return RtlNtStatusToDosError(status); }
};

// How a request reaches the I/O manager.
struct RequestOptions {
  UCHAR stackFlags = 0;          // such as SL_OVERRIDE_VERIFY_VOLUME (the file system's requests)
  bool fromOtherProcess = false; // METHOD_NEITHER then gets no Type3InputBuffer
  // A Type3InputBuffer other than the caller's input, as a request built by hand may carry.
  const void* type3InputBuffer = nullptr;
};

class Kernel;
struct DeviceState; // a device as the kernel keeps it; outlives the device for open handles

// An open device (a file object on it). The close sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE. Safe to
// use from several threads; requests after the device went away (unload) fail with
// STATUS_DEVICE_NOT_CONNECTED.
class DeviceHandle {
public:
  ~DeviceHandle();
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  IoResult DeviceControl(ULONG code, const void* in, ULONG inSize, void* out, ULONG outSize,
                         const RequestOptions& options = {});
  IoResult Read(void* buffer, ULONG length, std::uint64_t byteOffset,
                const RequestOptions& options = {});
  void Close();

  // The device while it exists (null after it was deleted).
  PDEVICE_OBJECT Device() const;

private:
  friend class Kernel;
  DeviceHandle(Kernel& kernel, std::shared_ptr<DeviceState> device);
  IoResult Send(UCHAR major, PIRP irp, PIO_STACK_LOCATION stack);
  Kernel& kernel_;
  std::shared_ptr<DeviceState> device_;
  FILE_OBJECT file_{};
  std::mutex closeLock_; // guards open_, so one close sends the cleanup and close requests
  bool open_ = true;
};

struct DriverImage; // a loaded driver, the kernel's own record

class Kernel {
public:
  Kernel();
  ~Kernel(); // unloads every driver still loaded
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The current kernel of the process (the one the driver routines act on), or null.
  static Kernel* Current();

  void SetRegistry(std::shared_ptr<RegistryStore> registry);
  void SetPathMap(std::shared_ptr<PathMap> paths);
  // Debug output of drivers: off by default. It and the kernel's own notes go to the sink when
  // one is set (the kernel host's log); else they are kept for DebugLog.
  void SetDebugLog(bool on);
  void SetLogSink(std::function<void(const std::string&)> sink);
  std::vector<std::string> DebugLog() const;

  // The letters of the machine's drives, entered as "\DosDevices\X:" before any driver loads,
  // and taken out again when a restart gives them anew.
  [[nodiscard]] NTSTATUS EnterDriveLetter(char letter);
  void RemoveDriveLetter(char letter);

  // The "\DosDevices\X:" links as they are now, in letter order: what each names, and the
  // device that resolves to (null for a machine letter, or a link whose device is gone).
  struct DriveLetterLink {
    char letter = 0;
    std::string target;
    PDEVICE_OBJECT device = nullptr;
    DEVICE_TYPE deviceType = 0;
    std::string deviceName; // the device's own name, empty when it has none
  };
  [[nodiscard]] std::vector<DriveLetterLink> DriveLetterLinks() const;
  // Called after a drive letter's link was made or deleted, or a device was deleted, on the
  // thread that did it and outside the kernel's lock (the observer may ask DriveLetterLinks).
  void SetDriveLetterObserver(std::function<void()> observer);

  // Loads a driver's shared object and runs its DriverEntry with the registry path
  // ("\Registry\Machine\System\CurrentControlSet\Services\NAME"). On failure nothing stays
  // loaded. `id` names the driver for UnloadDriver.
  [[nodiscard]] NTSTATUS LoadDriver(const std::string& sharedObject, std::string_view registryPath,
                                    int* id);
  // The same for a driver linked into the process (tests).
  [[nodiscard]] NTSTATUS StartDriver(PDRIVER_INITIALIZE entry, std::string_view registryPath,
                                     int* id);
  // Refuses new opens of its devices, waits for the requests in flight, calls DriverUnload and
  // unloads the shared object. Handles opened before fail afterwards.
  void UnloadDriver(int id);

  // The object namespace. "\DosDevices\" and "\??\" are one folder; names compare without
  // regard to ASCII case.
  [[nodiscard]] bool Resolves(std::string_view name) const;
  [[nodiscard]] PDEVICE_OBJECT ResolveDevice(std::string_view name) const;

  // Opens a device by its DosDevices name ("\DosDevices\QNVDRIVE", "\??\D:") or device name;
  // the driver's IRP_MJ_CREATE decides.
  [[nodiscard]] NTSTATUS Open(std::string_view name, std::unique_ptr<DeviceHandle>* handle);

  // Pool: counted, and made to fail: the next `skip` allocations succeed, the `count` after
  // them fail (count -1: all of them).
  [[nodiscard]] std::size_t PoolOutstanding() const;
  [[nodiscard]] std::size_t PoolAllocations() const; // made since the kernel started
  void FailPool(int skip, int count);
  // MmMapLockedPages: the next `count` calls fail.
  void FailMapLockedPages(int count);
  // Kernel file handles: opened since start, and open now.
  [[nodiscard]] std::size_t FileOpens() const;
  [[nodiscard]] std::size_t OpenFiles() const;
  // Kernel resources running out, for tests: each service counts its calls; FailService makes
  // the nth call from now fail (1: the next one) and, with every > 0, each every-th call after
  // that; nth 0 turns the service's faults off. A failed call answers as the kernel does when it
  // is short of resources: pool and mappings null, the others STATUS_INSUFFICIENT_RESOURCES; a
  // ZwReadFile fault with shortRead instead delivers half of what was asked (rounded down) with
  // STATUS_SUCCESS. Built only with QNV_NT_FAULTS; the host has no way to turn it on from outside.
  enum class Service {
    Pool,               // ExAllocatePoolWithTag
    MapLockedPages,     // MmMapLockedPages
    CreateFile,         // ZwCreateFile
    ReadFile,           // ZwReadFile
    CreateDevice,       // IoCreateDevice
    CreateSymbolicLink, // IoCreateSymbolicLink
  };
  static constexpr int kServices = 6;
#if QNV_NT_FAULTS
  void FailService(Service service, std::size_t nth, std::size_t every = 0,
                   bool shortRead = false);
  // Calls of the service since the kernel started, and faults it answered.
  [[nodiscard]] std::size_t ServiceCalls(Service service) const;
  [[nodiscard]] std::size_t ServiceFaults(Service service) const;
#endif
  // How many times a driver asked IoSetHardErrorOrVerifyDevice.
  [[nodiscard]] std::size_t HardErrorReports() const;

  // The services behind the C exports.
  struct Services;
  Services& services() { return *services_; }

private:
  friend class DeviceHandle;
  // Sends one request to the device's driver on the calling thread and waits when it pends.
  IoResult Dispatch(DeviceState& device, PIRP irp, PIO_STACK_LOCATION stack);
  NTSTATUS Start(std::unique_ptr<DriverImage> image, std::string_view registryPath, int* id);

  std::unique_ptr<Services> services_;
};

} // namespace nt
