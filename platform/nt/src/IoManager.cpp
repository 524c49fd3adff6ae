// The object namespace, the driver loader and the I/O manager: devices and links, DriverEntry and
// DriverUnload, and requests with Windows' buffer rules.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "Internal.h"

namespace nt {

namespace {

// The process's one kernel. The Kernel constructor claims it with a compare-exchange and the
// destructor clears it. Every exported service reaches its tables through it by way of
// CurrentServices.
std::atomic<Kernel*> gCurrent{nullptr};

// Link chains are short ("\??\QNVDRIVE" -> "\Device\QNVDRIVE03"); the bound stops a loop.
constexpr int kMaxLinkHops = 8;

// The output of a buffered request beyond its input is not zeroed on Windows either: a driver
// that reports more than it wrote hands this pattern back, and a test sees it.
constexpr unsigned char kBufferPoison = 0xC5;

// The I/O manager's record of one request, reached from the IRP.
struct Request {
  // Storing itself in the IRP lets IoCompleteRequest and IoMarkIrpPending, which are given only
  // the IRP, reach this record. A Request lives on the sending thread's stack, so it has to stay
  // alive until Dispatch has stopped waiting on it.
  Request() { irp.IoManagerContext = this; }
  IRP irp{};
  IO_STACK_LOCATION stack{};
  MDL mdl{};
  std::mutex lock; // guards completed
  std::condition_variable done;
  // IoCompleteRequest sets this exactly once, and a second completion aborts the process. Dispatch
  // waits on done until it is set, but only when the handler returned STATUS_PENDING.
  bool completed = false;
  bool pendingMarked = false;
};

// Valid only for an IRP embedded in a Request, because that constructor is where IoManagerContext
// is set.
Request& RequestOf(PIRP irp) {
  return *static_cast<Request*>(irp->IoManagerContext);
}

// Every major function a driver leaves unset answers as Windows' default does.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  // Completing here marks the Request done. Dispatch then takes the returned status straight away,
  // and any later completion of the same IRP aborts.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

std::string KeyOf(PUNICODE_STRING name) {
  return NamespaceKey(Utf8FromUnicodeString(name));
}

// Removes a deleted device from every table; the memory stays while handles hold it.
void ForgetDevice(Kernel::Services& s, PDEVICE_OBJECT device) {
  auto it = s.devices.find(device);
  if (it == s.devices.end()) {
    return;
  }
  std::shared_ptr<DeviceState> state = it->second;
  // Marked first so that handles still holding this state see the deletion. Device() then returns
  // null and Dispatch answers STATUS_DEVICE_NOT_CONNECTED.
  state->deleted = true;
  if (!state->name.empty()) {
    // Only the device's own name is erased. A symbolic link that targeted it stays in the table,
    // and ResolveLocked then finds no entry for the target and returns null.
    s.names.erase(state->name);
  }
  PDRIVER_OBJECT driver = device->DriverObject;
  // Walks the driver's singly linked list through a pointer to each link field. Unlinking the head
  // and unlinking an inner device are therefore the same assignment.
  for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr;
       link = &(*link)->NextDevice) {
    if (*link == device) {
      *link = device->NextDevice;
      break;
    }
  }
  // This drops the table's reference to the shared state; handles keep their own references.
  s.devices.erase(it);
}

} // namespace

// Only the bytes a to z change. Bytes of multibyte UTF-8 pass through untouched, so non-ASCII
// letters compare by exact case.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string NamespaceKey(std::string_view name) {
  std::string key = UpperAscii(name);
  constexpr std::string_view kDosDevices = R"(\DOSDEVICES\)";
  if (key.compare(0, kDosDevices.size(), kDosDevices) == 0) {
    key = R"(\??\)" + key.substr(kDosDevices.size());
  }
  return key;
}

// Every exported service starts here, so a driver function called with no kernel alive stops the
// process with a message instead of touching a null table.
Kernel::Services& CurrentServices() {
  Kernel* kernel = Kernel::Current();
  if (kernel == nullptr) {
    std::fprintf(stderr, "qnvnt: a kernel service was called with no kernel\n");
    std::abort();
  }
  return kernel->services();
}

// The caller holds lock. It follows link entries until one names a device. With kMaxLinkHops at 8
// it looks at up to nine entries, so a cycle such as A to B to A ends in null instead of spinning.
// A link whose target has no entry also gives null.
std::shared_ptr<DeviceState> Kernel::Services::ResolveLocked(const std::string& key) const {
  std::string current = key;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    auto it = names.find(current);
    if (it == names.end()) {
      return nullptr;
    }
    if (it->second.device) {
      return it->second.device;
    }
    current = it->second.linkTarget;
  }
  return nullptr;
}

// ---- Kernel ----

Kernel::Kernel() : services_(std::make_unique<Services>()) {
  // A folder map is in place from construction, so ZwCreateFile always has one. SetPathMap
  // replaces it.
  services_->paths = std::make_shared<FolderPathMap>();
  Kernel* expected = nullptr;
  // A second kernel constructed while one is alive aborts, rather than silently taking over the
  // services of the first.
  if (!gCurrent.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "qnvnt: a second kernel in one process\n");
    std::abort();
  }
}

Kernel::~Kernel() {
  // The ids are copied out under the lock because UnloadDriver takes that lock itself and erases
  // from drivers. They are then unloaded in reverse of the order the table yields them.
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    for (const auto& [id, image] : services_->drivers) {
      ids.push_back(id);
    }
  }
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    UnloadDriver(*it);
  }
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    // Kernel files that drivers left open are closed directly here and are never parked.
    for (auto& [handle, file] : services_->files) {
      ::close(file.fd);
    }
    services_->files.clear();
  }
  // This also stops and joins the reaper thread, which must happen before the Services it works on
  // go away.
  CloseParkedFiles(*services_);
  // Cleared last, so the DriverUnload routines called above can still reach the services.
  gCurrent.store(nullptr);
}

Kernel* Kernel::Current() {
  return gCurrent.load();
}

void Kernel::SetRegistry(std::shared_ptr<RegistryStore> registry) {
  std::lock_guard<std::mutex> guard(services_->lock);
  // RtlQueryRegistryValues copies this pointer under the lock, so a query already running keeps
  // using the store it started with.
  services_->registry = std::move(registry);
}

void Kernel::SetPathMap(std::shared_ptr<PathMap> paths) {
  std::lock_guard<std::mutex> guard(services_->lock);
  // ZwCreateFile copies the map pointer under the lock as well, so replacing it mid-open does not
  // free the map in use.
  services_->paths = std::move(paths);
}

void Kernel::SetDebugLog(bool on) {
  std::lock_guard<std::mutex> guard(services_->lock);
  services_->debugLog = on;
}

void Kernel::SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> guard(services_->lock);
  services_->logSink = std::move(sink);
}

// Every caller in view holds lock. When a sink is set it receives the line instead of the
// in-memory log, which leaves DebugLog empty. The sink runs under the lock, so it must not call a
// service that takes it.
void Kernel::Services::Note(std::string line) {
  if (logSink) {
    logSink(line);
  } else {
    log.push_back(std::move(line));
  }
}

// Returns a copy taken under the lock, so the caller's vector does not change as more lines
// arrive.
std::vector<std::string> Kernel::DebugLog() const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->log;
}

NTSTATUS Kernel::EnterDriveLetter(char letter) {
  // Lowercase is accepted: 'e' becomes 'E'. Anything outside A to Z after upper-casing is rejected
  // before the table is touched.
  char upper = UpperAscii(std::string_view(&letter, 1))[0];
  if (upper < 'A' || upper > 'Z') {
    return STATUS_OBJECT_NAME_INVALID;
  }
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    std::string key = std::string(R"(\??\)") + upper + ":";
    // The letter's volume is served outside the driver stack; the link only reserves the name.
    auto [it, added] = services_->names.emplace(
        key, NamespaceEntry{nullptr, std::string(R"(\DEVICE\QNVHOSTVOLUME)") + upper});
    if (!added) {
      return STATUS_OBJECT_NAME_COLLISION;
    }
    // The observer is copied under the lock and called after release, so it can call back into the
    // kernel, for example DriveLetterLinks, without deadlocking.
    observer = services_->letterObserver;
  }
  if (observer) {
    observer();
  }
  return STATUS_SUCCESS;
}

void Kernel::RemoveDriveLetter(char letter) {
  char upper = UpperAscii(std::string_view(&letter, 1))[0];
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    auto it = services_->names.find(std::string(R"(\??\)") + upper + ":");
    // An entry that names a device directly is not a letter link and is left alone. Removing an
    // absent letter returns quietly and wakes no observer.
    if (it == services_->names.end() || it->second.device) {
      return;
    }
    services_->names.erase(it);
    observer = services_->letterObserver;
  }
  if (observer) {
    observer();
  }
}

std::vector<Kernel::DriveLetterLink> Kernel::DriveLetterLinks() const {
  std::vector<DriveLetterLink> links;
  std::lock_guard<std::mutex> guard(services_->lock);
  for (const auto& [key, entry] : services_->names) {
    // Device entries are skipped, and so is any key that is not letter-shaped, so only the letter
    // links are reported.
    if (!IsDriveLetterKey(key) || entry.device) {
      continue;
    }
    DriveLetterLink link;
    link.letter = key[4];
    link.target = entry.linkTarget;
    // The device fields keep their defaults when the chain leads nowhere. Examples are a
    // host-volume letter or a link whose device has been deleted.
    if (std::shared_ptr<DeviceState> device = services_->ResolveLocked(key)) {
      link.device = device->device;
      link.deviceType = device->device->DeviceType;
      link.deviceName = device->name;
    }
    links.push_back(std::move(link));
  }
  return links;
}

void Kernel::SetDriveLetterObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> guard(services_->lock);
  services_->letterObserver = std::move(observer);
}

bool Kernel::Resolves(std::string_view name) const {
  std::lock_guard<std::mutex> guard(services_->lock);
  // True for any entry, device or link, including a link that leads nowhere. ResolveDevice is the
  // call that follows the chain.
  return services_->names.count(NamespaceKey(name)) != 0;
}

PDEVICE_OBJECT Kernel::ResolveDevice(std::string_view name) const {
  std::lock_guard<std::mutex> guard(services_->lock);
  std::shared_ptr<DeviceState> device = services_->ResolveLocked(NamespaceKey(name));
  return device ? device->device : nullptr;
}

NTSTATUS Kernel::LoadDriver(const std::string& sharedObject, std::string_view registryPath,
                            int* id) {
  // RTLD_NOW makes an unresolved symbol fail the load here rather than at first call. RTLD_LOCAL
  // keeps each driver's symbols out of the others' lookups.
  void* so = ::dlopen(sharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (so == nullptr) {
    std::lock_guard<std::mutex> guard(services_->lock);
    services_->Note(std::string("load failed: ") + ::dlerror());
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  // A library without DriverEntry is closed again and is given no driver id.
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(so, "DriverEntry"));
  if (entry == nullptr) {
    ::dlclose(so);
    return STATUS_INVALID_PARAMETER;
  }
  auto image = std::make_unique<DriverImage>();
  image->sharedObject = so;
  // DriverStart carries the entry point into Start, which reads it back and calls it.
  image->object.DriverStart = reinterpret_cast<PVOID>(entry);
  return Start(std::move(image), registryPath, id);
}

// The same path for an entry function linked into the process. sharedObject stays null, so
// unloading closes no library.
NTSTATUS Kernel::StartDriver(PDRIVER_INITIALIZE entry, std::string_view registryPath, int* id) {
  auto image = std::make_unique<DriverImage>();
  image->object.DriverStart = reinterpret_cast<PVOID>(entry);
  return Start(std::move(image), registryPath, id);
}

NTSTATUS Kernel::Start(std::unique_ptr<DriverImage> image, std::string_view registryPath, int* id) {
  DriverImage* raw = image.get();
  PDRIVER_OBJECT object = &raw->object;
  object->Type = 4;
  object->Size = sizeof(DRIVER_OBJECT);
  // Every slot starts at the default handler, so Dispatch can index MajorFunction by any major
  // code without a null check. DriverEntry overwrites the slots it serves.
  for (PDRIVER_DISPATCH& routine : object->MajorFunction) {
    routine = InvalidDeviceRequest;
  }
  // rfind gives npos when there is no backslash, and npos + 1 wraps to 0. So both
  // "...\Services\QnvDrive" and plain "QnvDrive" produce "\Driver\QnvDrive".
  std::string_view serviceName = registryPath.substr(registryPath.rfind('\\') + 1);
  // raw->name owns the UTF-16 text that DriverName points into, so the two live and die together
  // with the image.
  raw->name = Utf16FromUtf8(std::string(R"(\Driver\)") + std::string(serviceName));
  object->DriverName.Buffer = raw->name.data();
  // Length counts bytes: a 16-character name gives 32.
  object->DriverName.Length = static_cast<USHORT>(raw->name.size() * sizeof(WCHAR));
  object->DriverName.MaximumLength = object->DriverName.Length;
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(object->DriverStart);
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    // Ids rise by one for each start, and a start whose DriverEntry fails still uses up its id.
    raw->id = services_->nextDriverId++;
    // Entered before DriverEntry runs: the devices it creates name their driver.
    services_->drivers.emplace(raw->id, std::move(image));
  }
  // path lives only until DriverEntry returns, and the UNICODE_STRING points into it. A driver
  // that keeps the registry path must copy it.
  std::u16string path = Utf16FromUtf8(registryPath);
  UNICODE_STRING registry{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                          static_cast<USHORT>(path.size() * sizeof(WCHAR)), path.data()};
  // DriverEntry runs without the lock because the IoCreateDevice and IoCreateSymbolicLink calls it
  // makes take the lock themselves.
  NTSTATUS status = entry(object, &registry);
  // On failure every device is removed and the library closed, and *id is left unwritten. It is
  // written only once DriverEntry succeeds.
  if (!NT_SUCCESS(status)) {
    // A driver that fails its entry is not called again; whatever devices it left go with it.
    std::unique_ptr<DriverImage> failed;
    {
      std::lock_guard<std::mutex> guard(services_->lock);
      // ForgetDevice unlinks the current head each time, so the loop ends when the list is empty.
      while (object->DeviceObject != nullptr) {
        ForgetDevice(*services_, object->DeviceObject);
      }
      auto it = services_->drivers.find(raw->id);
      failed = std::move(it->second);
      services_->drivers.erase(it);
    }
    if (failed->sharedObject != nullptr) {
      ::dlclose(failed->sharedObject);
    }
    return status;
  }
  *id = raw->id;
  return STATUS_SUCCESS;
}

void Kernel::UnloadDriver(int id) {
  DriverImage* image = nullptr;
  {
    // unloading is set before the wait, so Dispatch turns away new requests while the ones in
    // flight drain. A second UnloadDriver for the same id returns at once.
    std::unique_lock<std::mutex> guard(services_->lock);
    auto it = services_->drivers.find(id);
    if (it == services_->drivers.end() || it->second->unloading) {
      return;
    }
    image = it->second.get();
    image->unloading = true;
    // Each finished request notifies drained from Dispatch, and the predicate is rechecked under
    // the lock.
    services_->drained.wait(guard, [image] { return image->inFlight == 0; });
  }
  if (image->object.DriverUnload != nullptr) {
    // Called without the lock, since the I/O exports it may call, IoDeleteDevice and
    // IoDeleteSymbolicLink, take the lock themselves.
    image->object.DriverUnload(&image->object);
  }
  std::unique_ptr<DriverImage> gone;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    // Whatever devices DriverUnload did not delete are removed here, with one log line for each.
    while (image->object.DeviceObject != nullptr) {
      services_->Note("unload left a device; deleted");
      ForgetDevice(*services_, image->object.DeviceObject);
    }
    // Looked up again instead of reusing the first iterator, because the lock was released while
    // DriverUnload ran.
    auto it = services_->drivers.find(id);
    gone = std::move(it->second);
    services_->drivers.erase(it);
  }
  if (gone->sharedObject != nullptr) {
    ::dlclose(gone->sharedObject);
  }
}

// Counts calls to IoSetHardErrorOrVerifyDevice made since construction.
std::size_t Kernel::HardErrorReports() const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->hardErrors;
}

// ---- requests ----

NTSTATUS Kernel::Open(std::string_view name, std::unique_ptr<DeviceHandle>* handle) {
  // The device's shared state is taken under the lock. The handle then holds it, so the memory
  // survives a later IoDeleteDevice.
  std::shared_ptr<DeviceState> device;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    device = services_->ResolveLocked(NamespaceKey(name));
    if (!device) {
      return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The buffering method is read from the device flags on the first open and kept after that. A
    // driver that changes DO_DIRECT_IO or DO_BUFFERED_IO later does not change how Read builds its
    // buffers.
    if (!device->ioMethodKnown) {
      device->ioMethod = device->device->Flags & (DO_DIRECT_IO | DO_BUFFERED_IO);
      device->ioMethodKnown = true;
    }
  }
  // The handle is built before the create request because Send needs the handle's FILE_OBJECT.
  std::unique_ptr<DeviceHandle> opened(new DeviceHandle(*this, device));
  Request request;
  // Every open asks for read access, shared with other readers.
  request.stack.Parameters.Create.DesiredAccess = GENERIC_READ;
  request.stack.Parameters.Create.ShareAccess = FILE_SHARE_READ;
  IoResult result = opened->Send(IRP_MJ_CREATE, &request.irp, &request.stack);
  // On failure the handle is destroyed here. Its destructor's Close finds open_ false and sends
  // nothing, and *handle stays untouched.
  if (!NT_SUCCESS(result.status)) {
    opened->open_ = false; // a failed create gets no cleanup and no close
    return result.status;
  }
  *handle = std::move(opened);
  return STATUS_SUCCESS;
}

IoResult Kernel::Dispatch(DeviceState& device, PIRP irp, PIO_STACK_LOCATION stack) {
  Request& request = RequestOf(irp);
  DriverImage* driver = nullptr;
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    // The check and the inFlight increment happen under one lock. Either UnloadDriver counts this
    // request, or this request sees unloading, so nothing can slip in after the drain wait.
    if (device.deleted || device.driver->unloading) {
      return {STATUS_DEVICE_NOT_CONNECTED, 0, STATUS_DEVICE_NOT_CONNECTED};
    }
    driver = device.driver;
    ++driver->inFlight;
  }
  irp->Type = 6;
  irp->Size = sizeof(IRP);
  irp->RequestorMode = UserMode;
  irp->IoStatus.Status = STATUS_PENDING;
  // There is a single stack location, and IoGetCurrentIrpStackLocation hands back exactly this
  // pointer.
  irp->Tail.Overlay.CurrentStackLocation = stack;
  stack->DeviceObject = device.device;
  // Called without the lock, so the driver can use kernel services. Any return other than
  // STATUS_PENDING is treated as finished, with no wait for IoCompleteRequest.
  NTSTATUS status = driver->object.MajorFunction[stack->MajorFunction](device.device, irp);
  if (status == STATUS_PENDING) {
    // Completed later by another thread of the driver; the caller's request waits for it.
    std::unique_lock<std::mutex> wait(request.lock);
    request.done.wait(wait, [&request] { return request.completed; });
    // After a pend, the status comes from IoStatus as the completing thread left it, not from the
    // handler's return value.
    status = irp->IoStatus.Status;
  }
  {
    std::lock_guard<std::mutex> guard(services_->lock);
    --driver->inFlight;
  }
  // Notified after unlocking. UnloadDriver rechecks inFlight under the lock, so a wake between the
  // decrement and this call is not lost. A warning such as STATUS_BUFFER_OVERFLOW is not an
  // NT_ERROR, so its Information is still returned.
  services_->drained.notify_all();
  // A failed request reports no bytes, whatever its Information held.
  return {status, NT_ERROR(status) ? 0 : irp->IoStatus.Information, irp->IoStatus.Status};
}

// The FILE_OBJECT points at the device, and the shared DeviceState keeps the device memory valid
// for as long as this handle exists.
DeviceHandle::DeviceHandle(Kernel& kernel, std::shared_ptr<DeviceState> device)
    : kernel_(kernel), device_(std::move(device)) {
  file_.Type = 5;
  file_.Size = sizeof(FILE_OBJECT);
  file_.DeviceObject = device_->device;
}

DeviceHandle::~DeviceHandle() {
  Close();
}

PDEVICE_OBJECT DeviceHandle::Device() const {
  std::lock_guard<std::mutex> guard(kernel_.services().lock);
  // Once the device is deleted this returns null, even though the memory is still held.
  return device_->deleted ? nullptr : device_->device;
}

// Every request on this handle carries the same FILE_OBJECT, so per-open driver state keyed on it
// stays consistent from create to close.
IoResult DeviceHandle::Send(UCHAR major, PIRP irp, PIO_STACK_LOCATION stack) {
  stack->MajorFunction = major;
  stack->FileObject = &file_;
  return kernel_.Dispatch(*device_, irp, stack);
}

void DeviceHandle::Close() {
  // closeLock_ makes repeated or concurrent calls harmless. Only the first call sends CLEANUP and
  // then CLOSE, each in its own Request, and their statuses are ignored.
  std::lock_guard<std::mutex> guard(closeLock_);
  if (!open_) {
    return;
  }
  open_ = false;
  for (UCHAR major : {static_cast<UCHAR>(IRP_MJ_CLEANUP), static_cast<UCHAR>(IRP_MJ_CLOSE)}) {
    Request request;
    (void)Send(major, &request.irp, &request.stack);
  }
}

IoResult DeviceHandle::Read(void* buffer, ULONG length, std::uint64_t byteOffset,
                            const RequestOptions& options) {
  Request request;
  PIRP irp = &request.irp;
  request.stack.Flags = options.stackFlags;
  request.stack.Parameters.Read.Length = length;
  request.stack.Parameters.Read.ByteOffset.QuadPart = static_cast<LONGLONG>(byteOffset);
  // The method chosen at first open decides how the buffer is handed over: an MDL for direct I/O,
  // a system copy for buffered I/O, or the raw pointer for neither.
  ULONG flags = device_->ioMethod;
  std::vector<unsigned char> system;
  if ((flags & DO_DIRECT_IO) != 0) {
    // A zero-length direct read gets no MDL, so MdlAddress stays null.
    if (length != 0) {
      request.mdl.MdlFlags = MDL_PAGES_LOCKED;
      request.mdl.StartVa = buffer;
      request.mdl.ByteCount = length;
      irp->MdlAddress = &request.mdl;
    }
  } else if ((flags & DO_BUFFERED_IO) != 0) {
    // The driver writes into a poisoned copy of length bytes, and the copy is returned to the
    // caller afterwards. With length 0 the vector is empty and nothing is copied back.
    system.assign(length, kBufferPoison);
    irp->AssociatedIrp.SystemBuffer = system.data();
  } else {
    // With neither flag set, the driver receives the caller's pointer itself in UserBuffer.
    irp->UserBuffer = buffer;
  }
  IoResult result = Send(IRP_MJ_READ, irp, &request.stack);
  // The copy back happens only on a non-error status and never exceeds the buffer. A driver that
  // reports 600 bytes on a 512-byte read copies 512.
  if (!system.empty() && !NT_ERROR(irp->IoStatus.Status)) {
    std::memcpy(buffer, system.data(),
                std::min<ULONG_PTR>(irp->IoStatus.Information, system.size()));
  }
  return result;
}

IoResult DeviceHandle::DeviceControl(ULONG code, const void* in, ULONG inSize, void* out,
                                     ULONG outSize, const RequestOptions& options) {
  Request request;
  PIRP irp = &request.irp;
  request.stack.Flags = options.stackFlags;
  auto& p = request.stack.Parameters.DeviceIoControl;
  p.IoControlCode = code;
  p.InputBufferLength = inSize;
  p.OutputBufferLength = outSize;
  // The caller's own pointer is meaningless in a driver serving another process.
  p.Type3InputBuffer = options.fromOtherProcess ? nullptr : const_cast<void*>(in);
  // An explicit Type3InputBuffer wins even when fromOtherProcess has cleared the pointer.
  if (options.type3InputBuffer != nullptr) {
    p.Type3InputBuffer = const_cast<void*>(options.type3InputBuffer);
  }
  // The transfer method sits in the two lowest bits of the control code.
  ULONG method = METHOD_FROM_CTL_CODE(code);
  std::vector<unsigned char> system;
  if (method == METHOD_BUFFERED) {
    // One system buffer of max(inSize, outSize) serves both directions. With inSize 8 and outSize
    // 64 the driver sees 8 input bytes followed by 56 poison bytes, and its output overwrites the
    // input in place.
    system.assign(std::max(inSize, outSize), kBufferPoison);
    if (inSize != 0) {
      std::memcpy(system.data(), in, inSize);
    }
  } else if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
    // Both direct methods copy the input through a system buffer and describe the output with an
    // MDL over the caller's own buffer.
    if (inSize != 0) {
      system.assign(static_cast<const unsigned char*>(in),
                    static_cast<const unsigned char*>(in) + inSize);
    }
    if (outSize != 0) {
      request.mdl.MdlFlags = MDL_PAGES_LOCKED;
      request.mdl.StartVa = out;
      request.mdl.ByteCount = outSize;
      irp->MdlAddress = &request.mdl;
    }
  } else {
    // METHOD_NEITHER hands over the raw output pointer, and the input is reached through
    // Type3InputBuffer.
    irp->UserBuffer = out;
  }
  // An empty vector gives a null SystemBuffer. Examples are METHOD_BUFFERED with both sizes 0, or
  // a direct request with no input.
  irp->AssociatedIrp.SystemBuffer = system.empty() ? nullptr : system.data();
  IoResult result = Send(IRP_MJ_DEVICE_CONTROL, irp, &request.stack);
  // The copy follows the status the request completed with; an error returns nothing, a
  // warning (such as a buffer overflow with the length in it) still does.
  if (method == METHOD_BUFFERED && outSize != 0 && !NT_ERROR(irp->IoStatus.Status)) {
    // Only buffered requests need this step, because the other methods wrote straight into out
    // through the MDL or the user pointer.
    std::memcpy(out, system.data(), std::min<ULONG_PTR>(irp->IoStatus.Information, outSize));
  }
  return result;
}

} // namespace nt

// ---- the I/O manager's exports ----

using nt::CurrentServices;

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                        PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  nt::Kernel::Services& s = CurrentServices();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // A fault planned with FailService fails the creation before any memory is taken.
    if (nt::Faulted(s, nt::Kernel::Service::CreateDevice)) {
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  auto state = std::make_shared<nt::DeviceState>();
  // The extension starts at the next multiple of 16 after the device object and its VPB. If those
  // two took 344 bytes, the extension would start at 352.
  std::size_t extensionOffset = (sizeof(DEVICE_OBJECT) + sizeof(VPB) + 15) & ~std::size_t{15};
  std::size_t total = extensionOffset + DeviceExtensionSize;
  // Value-initialised: the extension is zero-filled, as drivers rely on.
  state->memory.reset(new (std::nothrow) unsigned char[total]());
  if (!state->memory) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The objects are built in place in the zero-filled block, with the VPB directly after the
  // device object. The block belongs to state, and the device memory lives as long as the state
  // does.
  auto* device = new (state->memory.get()) DEVICE_OBJECT{};
  auto* vpb = new (state->memory.get() + sizeof(DEVICE_OBJECT)) VPB{};
  device->Type = 3;
  // Size counts the device object and the extension but not the VPB.
  device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
  device->DriverObject = DriverObject;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->StackSize = 1;
  // An extension size of 0 gives a null DeviceExtension, not a pointer to the end of the block.
  device->DeviceExtension =
      DeviceExtensionSize != 0 ? state->memory.get() + extensionOffset : nullptr;
  if (Exclusive) {
    device->Flags |= DO_EXCLUSIVE;
  }
  // Devices that hold volumes get a parameter block for the file system's mount.
  if (DeviceType == FILE_DEVICE_CD_ROM || DeviceType == FILE_DEVICE_DISK) {
    vpb->Type = 10;
    vpb->Size = sizeof(VPB);
    vpb->RealDevice = device;
    device->Vpb = vpb;
  }
  state->device = device;
  std::lock_guard<std::mutex> guard(s.lock);
  // DriverObject must belong to an image in drivers, which Start ensures before DriverEntry runs.
  // Otherwise the call fails and state frees the block.
  for (auto& [id, image] : s.drivers) {
    if (&image->object == DriverObject) {
      state->driver = image.get();
    }
  }
  if (state->driver == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  if (DeviceName != nullptr) {
    state->name = nt::KeyOf(DeviceName);
    // A name already in the table, whether link or device, is a collision. Nothing has been linked
    // at this point, so the abandoned state simply goes away.
    if (!s.names.emplace(state->name, nt::NamespaceEntry{state, {}}).second) {
      return STATUS_OBJECT_NAME_COLLISION;
    }
  }
  // New devices go to the head of the list, so DriverObject->DeviceObject is always the newest
  // one.
  device->NextDevice = DriverObject->DeviceObject;
  DriverObject->DeviceObject = device;
  s.devices.emplace(device, state);
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  nt::Kernel::Services& s = CurrentServices();
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // A pointer unknown to the tables is ignored, but the observer is still called.
    nt::ForgetDevice(s, DeviceObject);
    observer = s.letterObserver; // a letter that named the device names nothing now
  }
  if (observer) {
    observer();
  }
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  nt::Kernel::Services& s = CurrentServices();
  std::string key = nt::KeyOf(SymbolicLinkName);
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (nt::Faulted(s, nt::Kernel::Service::CreateSymbolicLink)) {
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The target is stored as a key and not resolved. A link may therefore be made before its
    // device exists, and it follows whatever holds that name at lookup time.
    auto [it, added] = s.names.emplace(key, nt::NamespaceEntry{nullptr, nt::KeyOf(DeviceName)});
    // Links that are not drive letters report success or collision and do not notify the observer.
    if (!nt::IsDriveLetterKey(key)) {
      return added ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
    }
    if (!added) {
      // A letter the machine or another driver has: the driver goes on without it.
      s.Note("drive letter " + key.substr(4) + " is taken; the link to " +
             nt::Utf8FromUnicodeString(DeviceName) + " was not made");
      return STATUS_OBJECT_NAME_COLLISION;
    }
    observer = s.letterObserver;
  }
  if (observer) {
    observer();
  }
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  nt::Kernel::Services& s = CurrentServices();
  std::string key = nt::KeyOf(SymbolicLinkName);
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.names.find(key);
    // Only link entries can be deleted here. A device's own name gives
    // STATUS_OBJECT_NAME_NOT_FOUND and stays in place.
    if (it == s.names.end() || it->second.device) {
      return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    s.names.erase(it);
    if (nt::IsDriveLetterKey(key)) {
      observer = s.letterObserver;
    }
  }
  if (observer) {
    observer();
  }
  return STATUS_SUCCESS;
}

VOID IoCompleteRequest(PIRP Irp, CCHAR) {
  nt::Request& request = nt::RequestOf(Irp);
  std::lock_guard<std::mutex> guard(request.lock);
  // The priority boost argument is ignored. Only the completion itself matters to the waiting
  // Dispatch.
  if (request.completed) {
    std::fprintf(stderr, "qnvnt: a request was completed twice\n");
    std::abort();
  }
  request.completed = true;
  // The notify is sent under the request lock, and Dispatch's wait checks completed first. A
  // completion that arrives before Dispatch starts waiting is not lost.
  request.done.notify_all();
}

// Returns the single location that Dispatch placed in the IRP.
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) {
  return Irp->Tail.Overlay.CurrentStackLocation;
}

VOID IoMarkIrpPending(PIRP Irp) {
  nt::Request& request = nt::RequestOf(Irp);
  std::lock_guard<std::mutex> guard(request.lock);
  // The mark is recorded under the request's lock, which IoCompleteRequest also uses.
  request.pendingMarked = true;
}

VOID IoSetHardErrorOrVerifyDevice(PIRP, PDEVICE_OBJECT) {
  nt::Kernel::Services& s = CurrentServices();
  std::lock_guard<std::mutex> guard(s.lock);
  // The arguments are ignored. Only the count is kept, and HardErrorReports reads it.
  ++s.hardErrors;
}

PVOID MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE) {
  nt::Kernel::Services& s = CurrentServices();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (nt::Faulted(s, nt::Kernel::Service::MapLockedPages)) {
      return nullptr;
    }
    // FailMapLockedPages(n) makes the next n calls return null.
    if (s.mapFail > 0) {
      --s.mapFail;
      return nullptr;
    }
  }
  // No mapping is made. The system address is the caller's own buffer plus ByteOffset, which stays
  // zero in the MDLs that Read and DeviceControl build.
  MemoryDescriptorList->MappedSystemVa =
      static_cast<unsigned char*>(MemoryDescriptorList->StartVa) + MemoryDescriptorList->ByteOffset;
  MemoryDescriptorList->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return MemoryDescriptorList->MappedSystemVa;
}
