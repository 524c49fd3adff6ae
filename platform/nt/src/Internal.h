// The kernel's own records behind the C exports: the namespace, the loaded drivers, the devices,
// the pool, the kernel file handles and the failure knobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "qnvnt/Kernel.h"
#include "text/Utf16.h"

namespace nt {

struct DriverImage {
  int id = 0;
  void* sharedObject = nullptr; // dlopen handle, null for a driver linked into the process
  DRIVER_OBJECT object{};
  std::u16string name; // storage of object.DriverName
  bool unloading = false;
  int inFlight = 0; // requests inside the driver's routines
};

struct DeviceState {
  std::unique_ptr<unsigned char[]> memory; // the DEVICE_OBJECT, its VPB and its extension
  PDEVICE_OBJECT device = nullptr;
  DriverImage* driver = nullptr;
  std::string name; // namespace key of the device name, empty when unnamed
  bool deleted = false;
  // How the device takes its reads (DO_DIRECT_IO, DO_BUFFERED_IO or neither), taken once when
  // the device is first opened: drivers set it while they create the device and never again,
  // and reading it then keeps the I/O manager off the flags that drivers change later.
  ULONG ioMethod = 0;
  bool ioMethodKnown = false;
};

// One entry of the object namespace: a device or a symbolic link.
struct NamespaceEntry {
  std::shared_ptr<DeviceState> device;
  std::string linkTarget; // namespace key of the target, for a link
};

struct Kernel::Services {
  mutable std::mutex lock;                     // guards every member below
  std::condition_variable drained;             // a driver's in-flight count went down
  std::map<std::string, NamespaceEntry> names; // by NamespaceKey
  std::map<PDEVICE_OBJECT, std::shared_ptr<DeviceState>> devices;
  std::map<int, std::unique_ptr<DriverImage>> drivers;
  int nextDriverId = 1;

  std::map<void*, std::size_t> pool; // live allocations and their sizes
  std::size_t poolAllocations = 0;
  int poolSkip = 0;
  int poolFail = 0; // -1: every allocation after the skipped ones fails
  int mapFail = 0;
#if QNV_NT_FAULTS
  struct FaultPlan {
    std::size_t calls = 0;  // since the kernel started
    std::size_t faults = 0; // answered with a fault
    std::size_t next = 0;   // the call (by calls) that fails next; 0: none
    std::size_t every = 0;
    bool shortRead = false;
  };
  FaultPlan faults[Kernel::kServices];
#endif

  // Which file a host path named when it was opened: the same inode, unchanged in its status
  // (permissions, links, size and contents all move the change time).
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct OpenFile {
    int fd = -1;
    std::uint64_t position = 0;
    std::string host; // the host path it was opened by
    FileIdentity identity;
  };
  std::map<ULONG_PTR, OpenFile> files;
  // Kernel files closed a moment ago, by host path, still open on the host: a driver that opens
  // its image for every request takes the file again when the path still names the same one,
  // which costs one look at the path instead of an open and a close. A file left unused for a
  // moment is closed by the reaper, so that an ejected image is not held open.
  struct ParkedFile {
    int fd = -1;
    FileIdentity identity;
    std::chrono::steady_clock::time_point since;
  };
  std::map<std::string, ParkedFile> parked;
  std::condition_variable parkedChanged; // the reaper waits on it (with lock)
  std::thread reaper;
  bool reaperAsleep = false; // it waits for a file to be parked, with no deadline
  bool stopping = false;     // the kernel is going away: nothing more is parked
  ULONG_PTR nextHandle = 4;
  std::size_t fileOpens = 0;

  std::size_t hardErrors = 0;
  std::shared_ptr<RegistryStore> registry;
  std::shared_ptr<PathMap> paths;
  bool debugLog = false;
  std::function<void(const std::string&)> logSink;
  std::vector<std::string> log; // what came while no sink was set
  std::function<void()> letterObserver;

  // Devices and links. Callers hold lock.
  std::shared_ptr<DeviceState> ResolveLocked(const std::string& key) const;
  // A line of the kernel's log. Callers hold lock, which keeps the lines whole and in order.
  void Note(std::string line);
};

// Counts a call of a kernel service and tells whether it is to fail (the tests' fault switch).
// Callers hold lock. *shortRead: a failing read reads short rather than fails.
#if QNV_NT_FAULTS
bool Faulted(Kernel::Services& s, Kernel::Service service, bool* shortRead = nullptr);
#else
inline bool Faulted(Kernel::Services&, Kernel::Service, bool* = nullptr) { return false; }
#endif

// Stops the reaper of parked kernel files and closes them; the kernel is going away.
void CloseParkedFiles(Kernel::Services& s);

// The namespace key of an object name: ASCII upper case, "\DosDevices\" as "\??\".
std::string NamespaceKey(std::string_view name);
// A drive letter's key, "\??\X:".
inline bool IsDriveLetterKey(std::string_view key) {
  return key.size() == 6 && key.substr(0, 4) == R"(\??\)" && key[4] >= 'A' && key[4] <= 'Z' &&
         key[5] == ':';
}

// The current kernel's services; a driver routine called with no kernel is a fault of its host.
Kernel::Services& CurrentServices();

// UTF-8 <-> UTF-16 as the suite's ANSI code page is UTF-8. Malformed input becomes U+FFFD.
using text::Utf16FromUtf8;
using text::Utf8FromUtf16;
std::string Utf8FromUnicodeString(PCUNICODE_STRING s);

std::string UpperAscii(std::string_view text);

} // namespace nt
