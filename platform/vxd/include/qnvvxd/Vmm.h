// The host side of the Windows 9x stand-in, for the kernel host's Windows 9x personality and the
// in-process tests: the registry and path seams, the port driver loader with the I/O supervisor's
// boot (initialise, inquire, configure, boot complete), the DCBs and their letters, VxD handles
// and DeviceIoControl, requests into a DCB's calldown chain, the media notices, the counters of
// what drivers hold and the knobs that make the services fail.
//
// One Vmm is current per process at a time. Ring 0 is not preempted on Windows 9x and a driver
// holds no lock of its own: one recursive VMM lock is taken around every entry into a driver
// (control messages, async events, calldowns, completions, DeviceIoControl). Callbacks queued for
// application time run in order when the outermost entry returns, on that thread and still under
// the lock, before its caller gets the answer.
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

#include "vmm.h"

namespace vxd {

using machineregistry::MemoryRegistry;
using machineregistry::RegistryStore;
using machineregistry::RegistryValue;

// The host file of a path a driver opens (UTF-8, Windows or host form), or nothing. By default
// only host absolute paths map, to themselves.
using PathMap = std::function<std::optional<std::string>(std::string_view path)>;

// A media notice the driver gave the service routine (ISP_MEDIA_REMOVED or ISP_MEDIA_CHANGED).
struct Notice {
  USHORT function = 0;
  DCB* dcb = nullptr;
  char letter = 0; // of the DCB, 0 when it has none
  ULONG flags = 0;
};

// A resource of an adapter's device node, as CONFIGMG gives it.
struct DevnodeResource {
  RESOURCEID type = ResType_IRQ;
  IRQ_DES irq{};
  IO_DES io{};
};

// The adapter a port driver serves: its device node and the n of its Driver value
// ("Adapter\NNNN"), which names its DCBs' letter keys.
struct Adapter {
  DEVNODE devnode = 1;
  unsigned driverIndex = 0;
};

// A DCB the supervisor made for a port driver, as it stands now.
struct DcbInfo {
  DCB* dcb = nullptr;
  char letter = 0; // 0 when it has none
  int driver = 0;  // the id of the port driver it belongs to, 0 for another adapter's
  std::vector<ULONG> calldownFlags; // of its calldowns, the first inserted first
};

class Vmm;

// An open VxD handle. The close sends DIOC_CLOSEHANDLE. Calls after the driver unloaded fail
// with ERROR_INVALID_HANDLE.
class VxdHandle {
public:
  ~VxdHandle();
  VxdHandle(const VxdHandle&) = delete;
  VxdHandle& operator=(const VxdHandle&) = delete;

  // The driver's answer is the Win32 error (0 success); *returned is what it reported.
  DWORD DeviceIoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned, bool overlapped);
  void Close();

private:
  friend class Vmm;
  VxdHandle(Vmm& vmm, int driver, ULONG_PTR id) : vmm_(vmm), driver_(driver), id_(id) {}
  Vmm& vmm_;
  int driver_;
  ULONG_PTR id_;
  std::mutex closeLock_; // guards open_
  bool open_ = true;
};

// What a request came back with.
struct RequestResult {
  bool completed = false; // its callback ran
  USHORT status = 0;
  USHORT ioctlReturn = 0;
};

struct PortDriver; // a loaded port driver, the VMM's own record

class Vmm {
public:
  Vmm();
  ~Vmm(); // unloads every port driver still loaded
  Vmm(const Vmm&) = delete;
  Vmm& operator=(const Vmm&) = delete;

  static Vmm* Current();

  void SetRegistry(std::shared_ptr<RegistryStore> registry);
  void SetPathMap(PathMap paths);
  // The host's notes go to the sink when one is set; else they are kept for Log.
  void SetLogSink(std::function<void(const std::string&)> sink);
  std::vector<std::string> Log() const;

  // The letters of the machine's own drives (host folders, physical CD-ROM drives), which no
  // DCB takes.
  void SetMachineLetters(std::string letters);
  // Called with every media notice, under the VMM lock, at the time the driver gave it.
  void SetNoticeSink(std::function<void(const Notice&)> sink);
  // Called after the DCBs' letters changed (a driver loaded or unloaded), outside the lock.
  void SetLetterObserver(std::function<void()> observer);

  // Loads a port driver's shared object (its one export "<FILE BASE NAME>_DDB"), sends
  // Sys_Dynamic_Device_Init and runs the supervisor's boot of its adapter. False when it did not
  // stay loaded (then nothing of it stays); the reason is logged.
  [[nodiscard]] bool LoadPortDriver(const std::string& sharedObject, const Adapter& adapter,
                                    int* id);
  // The same for a driver linked into the process (tests).
  [[nodiscard]] bool StartPortDriver(DDB* ddb, const Adapter& adapter, int* id);
  // Sys_Dynamic_Device_Exit, then the driver's DCBs go and its object is closed.
  void UnloadPortDriver(int id);

  // Opens a VxD by its DDB name (8 characters at most, ASCII case ignored); the driver's
  // DIOC_OPEN decides. 0 or the Win32 error.
  [[nodiscard]] DWORD OpenDevice(std::string_view name, std::unique_ptr<VxdHandle>* handle);

  [[nodiscard]] std::vector<DcbInfo> Dcbs() const;
  [[nodiscard]] DCB* DcbOfLetter(char letter) const;

  // Sends the request down the DCB's calldown chain and waits for nothing: it is done when its
  // callback ran (a second completion stops the process). `ior` is copied in and back. `done`,
  // when given, runs inside the completion, under the lock, as an issuer's own callback would.
  RequestResult SubmitRequest(DCB* dcb, IOR* ior, std::function<void(const IOR&)> done = {});

  // Runs `work` under the VMM lock, with the application-time rules of a driver entry.
  void Enter(const std::function<void()>& work);

  // Counters of what drivers hold.
  [[nodiscard]] std::size_t PagesOutstanding() const;
  [[nodiscard]] std::size_t ListNodesOutstanding() const;
  [[nodiscard]] std::size_t Ring0FilesOpen() const;

  // Knobs. Failures: the next `skip` calls succeed, the `count` after them fail (-1: all).
  void FailPages(int skip, int count);
  void FailListNodes(int skip, int count);
  // Keeps application-time callbacks queued until released (then they run at once).
  void HoldAppyTime(bool hold);
  // Runs every inquiry of a boot before the first configuration.
  void InquireAllFirst(bool on);
  // Offers the next boot a DCB of another adapter to configure.
  void OfferForeignDcb(bool on);
  // The allocated resources of a device node (none by default, as for a root adapter).
  void SetDevnodeResources(DEVNODE devnode, std::vector<DevnodeResource> resources);

  struct Services;
  Services& services() { return *services_; }

private:
  friend class VxdHandle;
  bool Start(std::unique_ptr<PortDriver> driver, const Adapter& adapter, int* id);
  std::unique_ptr<Services> services_;
};

} // namespace vxd
