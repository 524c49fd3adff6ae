// The VMM's host side: the port driver loader and the supervisor's boot, DCB letters, VxD
// handles, requests into calldown chains, the application-time queue and the knobs.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "Internal.h"

namespace vxd {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The Win32 errors that OpenDevice and DeviceIoControl answer.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorInvalidHandle = 6;
// Start asks about at most this many targets per adapter, numbered 0 to 25.
constexpr int kTargets = 26;

// The VMM that the C services reach through CurrentServices. Each constructor sets it, so the
// newest VMM wins; a destructor clears it only while it still points at that VMM.
std::atomic<Vmm*> gCurrent{nullptr};

// Every IOP that SubmitRequest sends carries this callback, with its Packet in IOP_callback_ref.
// It counts completions, which lets SubmitRequest tell a completion during the call from a pending
// one, and it hands the finished IOR to the issuer's done.
void RequestDone(IOP* iop) {
  auto* packet = reinterpret_cast<Packet*>(iop->IOP_callback_ref);
  if (++packet->completions > 1) {
    // A second completion would hand the issuer a request it may already have reused.
    std::fprintf(stderr, "qnvvxd: an IOP was completed twice: %p\n", static_cast<void*>(iop));
    std::abort();
  }
  if (packet->done) {
    packet->done(iop->IOP_ior);
  }
}

// The DDB's name as it is looked up: blanks and NULs off its end, upper case.
std::string DdbName(const DDB& ddb) {
  // strnlen bounds the copy to the 8 name bytes, which need not end in a NUL. For example, "cdrom
  // " becomes "CDROM".
  std::string name(ddb.DDB_Name, strnlen(ddb.DDB_Name, sizeof ddb.DDB_Name));
  while (!name.empty() && name.back() == ' ') {
    name.pop_back();
  }
  return UpperAscii(name);
}

// The device id of an inquiry, as the letter keys name it: vendor 8, product 16, the
// revision's first character; upper case, blanks and NULs as '_'.
std::string DeviceId(const BYTE (&inquiry)[36]) {
  // Bytes 8 to 32 of the inquiry, 25 characters in all; for example, a vendor field of "ab"
  // followed by six blanks becomes "AB______".
  std::string id;
  for (int i = 8; i < 33; ++i) {
    char c = static_cast<char>(inquiry[i]);
    id.push_back(c == ' ' || c == '\0' ? '_' : static_cast<char>(std::toupper(c)));
  }
  return id;
}

} // namespace

// Only the ASCII letters a to z change, so the result does not depend on the locale.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Aborts with a message when no VMM is current, since every C service needs one.
Vmm::Services& CurrentServices() {
  Vmm* vmm = gCurrent.load();
  if (vmm == nullptr) {
    std::fprintf(stderr, "qnvvxd: a VxD service was called with no VMM\n");
    std::abort();
  }
  return vmm->services();
}

// With a sink, the line goes only to the sink; without one, it is kept for Log().
void Vmm::Services::Note(std::string line) {
  if (logSink) {
    logSink(line);
  } else {
    log.push_back(std::move(line));
  }
}

// A linear search by address; it answers null for any DCB the VMM did not make.
DcbState* Vmm::Services::StateOf(DCB* dcb) {
  for (DcbState& state : dcbs) {
    if (state.dcb.get() == dcb) {
      return &state;
    }
  }
  return nullptr;
}

// Must run after each insertion into or removal from dcbs: the vector's order is the chain, and a
// removed DCB is freed with its DcbState.
void Vmm::Services::Relink() {
  for (std::size_t i = 0; i < dcbs.size(); ++i) {
    dcbs[i].dcb->DCB_next_dcb = i + 1 < dcbs.size() ? dcbs[i + 1].dcb.get() : nullptr;
  }
}

// Each callback runs with depth raised by one, so a SHELL_CallAtAppyTime made from a callback
// queues instead of nesting, and this same loop then runs it. HoldAppyTime(true) stops the loop
// and leaves the callbacks queued.
void Vmm::Services::RunAppyTime() {
  while (!holdAppy && !appy.empty()) {
    auto [callback, refData] = appy.front();
    appy.pop_front();
    ++depth;
    callback(refData);
    --depth;
  }
}

// ---- the registry ----

// ---- handles ----

VxdHandle::~VxdHandle() {
  // Close does nothing after its first call, so the driver hears DIOC_CLOSEHANDLE at most once.
  Close();
}

DWORD VxdHandle::DeviceIoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned, bool overlapped) {
  // Runs the driver's control procedure as one entry. If the handle is closed or its driver
  // unloaded, the call answers kErrorInvalidHandle with nothing written. *returned gets whatever
  // the driver stored through lpcbBytesReturned, or 0.
  Vmm::Services& s = vmm_.services();
  DWORD result = kErrorInvalidHandle;
  DWORD written = 0;
  // Windows 9x hands the VxD an OVERLAPPED pointer only to say the call is asynchronous; none of
  // our callers reads it back, so any non-null address stands for it.
  static char overlappedMarker;
  vmm_.Enter([&] {
    auto it = s.handles.find(id_);
    auto driver = s.drivers.find(driver_);
    if (it == s.handles.end() || driver == s.drivers.end()) {
      return;
    }
    DIOCPARAMETERS params{code,
                          const_cast<void*>(in),
                          inSize,
                          out,
                          outSize,
                          &written,
                          overlapped ? &overlappedMarker : nullptr,
                          id_};
    // The control procedure's answer is the call's Win32 result, with 0 for success.
    result = driver->second->ddb->DDB_Control_Proc(W32_DEVICEIOCONTROL, &params);
  });
  if (returned != nullptr) {
    *returned = written;
  }
  return result;
}

// closeLock_ makes concurrent closes tell the driver only once. open_ is cleared before entering.
// The handle entry is erased first, and the driver hears DIOC_CLOSEHANDLE only if it is still
// loaded; a handle that its driver's unload already dropped gets no message.
void VxdHandle::Close() {
  std::lock_guard<std::mutex> guard(closeLock_);
  if (!open_) {
    return;
  }
  open_ = false;
  Vmm::Services& s = vmm_.services();
  vmm_.Enter([&] {
    auto it = s.handles.find(id_);
    auto driver = s.drivers.find(driver_);
    if (it == s.handles.end()) {
      return;
    }
    s.handles.erase(it);
    if (driver != s.drivers.end()) {
      DWORD ignored = 0;
      DIOCPARAMETERS params{DIOC_CLOSEHANDLE, nullptr, 0, nullptr, 0, &ignored, nullptr, id_};
      driver->second->ddb->DDB_Control_Proc(W32_DEVICEIOCONTROL, &params);
    }
  });
}

// ---- the VMM ----

Vmm::Vmm() : services_(std::make_unique<Services>()) {
  // The VMM becomes current right away, so the services that drivers it starts call reach it.
  gCurrent.store(this);
}

// Drivers unload from the highest id down, each hearing Sys_Dynamic_Device_Exit, and then the
// ring-0 descriptors still open are closed. The ids are copied first because UnloadPortDriver
// erases from drivers.
Vmm::~Vmm() {
  std::vector<int> ids;
  {
    Guard guard(services_->lock);
    for (auto& [id, driver] : services_->drivers) {
      ids.push_back(id);
    }
  }
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    UnloadPortDriver(*it);
  }
  for (auto& [file, fd] : services_->files) {
    ::close(fd);
  }
  Vmm* self = this;
  // compare_exchange leaves gCurrent alone if a newer VMM has replaced this one.
  gCurrent.compare_exchange_strong(self, nullptr);
}

Vmm* Vmm::Current() {
  return gCurrent.load();
}

void Vmm::SetRegistry(std::shared_ptr<RegistryStore> registry) {
  Guard guard(services_->lock);
  services_->registry = std::move(registry);
}

void Vmm::SetPathMap(PathMap paths) {
  Guard guard(services_->lock);
  services_->paths = std::move(paths);
}

void Vmm::SetLogSink(std::function<void(const std::string&)> sink) {
  Guard guard(services_->lock);
  services_->logSink = std::move(sink);
}

std::vector<std::string> Vmm::Log() const {
  Guard guard(services_->lock);
  return services_->log;
}

void Vmm::SetMachineLetters(std::string letters) {
  Guard guard(services_->lock);
  // Letters the machine's own drives hold; AssignLetter skips any letter that appears in this
  // string.
  services_->machineLetters = UpperAscii(letters);
}

void Vmm::SetNoticeSink(std::function<void(const Notice&)> sink) {
  Guard guard(services_->lock);
  services_->noticeSink = std::move(sink);
}

void Vmm::SetLetterObserver(std::function<void()> observer) {
  Guard guard(services_->lock);
  services_->letterObserver = std::move(observer);
}

// Every call into a driver goes through here, under the VMM lock, with depth counting nested
// entries. Only the outermost entry, as it ends, runs the callbacks queued by
// SHELL_CallAtAppyTime, so they run after the driver's entry returned.
void Vmm::Enter(const std::function<void()>& work) {
  Services& s = *services_;
  Guard guard(s.lock);
  ++s.depth;
  work();
  if (s.depth == 1) {
    s.RunAppyTime();
  }
  --s.depth;
}

namespace {

// The letter of a DCB the supervisor just made: from the range of its letter key's
// UserDriveLetterAssignment, else from D; the first that no machine drive and no other DCB has.
void AssignLetter(Vmm::Services& s, DcbState& state, const Adapter& adapter) {
  // The letter key ends in ROOT&ADAPTER& followed by the driver index in 4 digits, the target's
  // last digit, and 0. For example, driver index 3 and target 1 give ROOT&ADAPTER&000310.
  DCB& dcb = *state.dcb;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "ROOT&ADAPTER&%04u%c0", adapter.driverIndex % 10000,
                '0' + dcb.DCB_target_id % 10);
  std::string key = "Enum\\ESDI\\" + DeviceId(dcb.DCB_inquiry_data) + "\\" + suffix;
  char first = 'D';
  char last = 'Z';
  if (s.registry != nullptr) {
    // The first two bytes of the value give the range, in either case: "ff" pins the DCB to F, and
    // "EG" allows E to G. A value that is too short, holds non-letters or is reversed leaves D to
    // Z.
    if (auto value = s.registry->Value(key, "UserDriveLetterAssignment");
        value && value->data.size() >= 2) {
      char a = UpperAscii(value->data.substr(0, 1))[0];
      char b = UpperAscii(value->data.substr(1, 1))[0];
      if (a >= 'A' && a <= 'Z' && b >= a && b <= 'Z') {
        first = a;
        last = b;
      }
    }
  }
  // Reset first, so a search that finds nothing leaves the DCB with no letter and DCB_NO_LETTER.
  state.letter = 0;
  dcb.DCB_drive_lttr_equiv = DCB_NO_LETTER;
  // A letter is taken when the machine holds it or another DCB does. For example, machine letters
  // "CD" and a DCB on E give a new DCB F with the default range, and DCB_drive_lttr_equiv 5.
  for (char c = first; c <= last; ++c) {
    bool taken = s.machineLetters.find(c) != std::string::npos;
    for (const DcbState& other : s.dcbs) {
      taken = taken || (&other != &state && other.letter == c);
    }
    if (!taken) {
      state.letter = c;
      dcb.DCB_drive_lttr_equiv = static_cast<ULONG>(c - 'A');
      return;
    }
  }
  // Having no letter does not fail the boot; the DCB stays, and only a log line records it.
  s.Note(std::string("no drive letter from ") + first + " to " + last + " for " + key);
}

// Stamps the event with the driver's DDB and load group 0, then calls the DRP_aer the driver
// registered; the caller reads AEP_result after this returns.
void SendEvent(Vmm& vmm, PortDriver& driver, AEP& aep) {
  aep.AEP_ddb = driver.ddb;
  aep.AEP_lgn = 0;
  vmm.Enter([&] { driver.drp->DRP_aer(&aep); });
}

} // namespace

// The DDB symbol is named after the file: its base name up to the first dot, upper-cased, plus
// _DDB. For example, /lib/cdport.so.1 looks up CDPORT_DDB. RTLD_LOCAL keeps one driver's symbols
// from resolving another's.
bool Vmm::LoadPortDriver(const std::string& sharedObject, const Adapter& adapter, int* id) {
  std::string base = sharedObject.substr(sharedObject.find_last_of('/') + 1);
  base = UpperAscii(base.substr(0, base.find('.')));
  void* handle = ::dlopen(sharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    Guard guard(services_->lock);
    services_->Note("cannot load " + sharedObject + ": " + ::dlerror());
    return false;
  }
  auto* ddb = static_cast<DDB*>(::dlsym(handle, (base + "_DDB").c_str()));
  if (ddb == nullptr) {
    ::dlclose(handle);
    Guard guard(services_->lock);
    services_->Note(sharedObject + " exports no " + base + "_DDB");
    return false;
  }
  auto driver = std::make_unique<PortDriver>();
  driver->sharedObject = handle;
  driver->ddb = ddb;
  return Start(std::move(driver), adapter, id);
}

// For a driver linked into the process, sharedObject stays null, so nothing is dlclosed when the
// driver goes.
bool Vmm::StartPortDriver(DDB* ddb, const Adapter& adapter, int* id) {
  auto driver = std::make_unique<PortDriver>();
  driver->ddb = ddb;
  return Start(std::move(driver), adapter, id);
}

// Boots one port driver in order: Sys_Dynamic_Device_Init, during which the driver must register;
// AEP_INITIALIZE with the adapter's devnode; one AEP_DEVICE_INQUIRY per target until one fails;
// AEP_CONFIG_DCB for each DCB; then AEP_BOOT_COMPLETE. A failure at any step sends
// Sys_Dynamic_Device_Exit once init is past, removes the driver's DCBs, erases the driver and
// closes its object.
bool Vmm::Start(std::unique_ptr<PortDriver> image, const Adapter& adapter, int* id) {
  Services& s = *services_;
  std::function<void()> observer;
  bool loaded = false;
  {
    Guard guard(s.lock);
    PortDriver& driver = *image;
    driver.id = s.nextDriverId++;
    driver.adapter = adapter;
    // The driver is stored in drivers and marked initialising before its init runs, so
    // IOS_Register and ISP_CREATE_DCB called during init find it.
    s.drivers[driver.id] = std::move(image);
    std::string name = DdbName(*driver.ddb);
    s.initialising = &driver;
    bool exit = false; // whether the driver must hear Sys_Dynamic_Device_Exit on the way out
    bool ok = false;
    // The control procedure answers VXD_SUCCESS (0) to accept the message.
    Enter([&] { ok = driver.ddb->DDB_Control_Proc(Sys_Dynamic_Device_Init, nullptr) == 0; });
    if (!ok) {
      s.Note(name + ": Sys_Dynamic_Device_Init failed");
    } else if (driver.drp == nullptr || (driver.drp->DRP_reg_result != DRP_REMAIN_RESIDENT &&
                                         driver.drp->DRP_reg_result != DRP_MINIMIZE)) {
      // A driver that did not register, or registered with a result other than staying resident or
      // minimising, is still told to exit.
      s.Note(name + ": registered with no I/O supervisor");
      exit = true;
    } else {
      exit = true;
      AEP init{};
      init.AEP_func = AEP_INITIALIZE;
      init.AEP_bi_devnode = adapter.devnode;
      SendEvent(*this, driver, init);
      if (init.AEP_result != AEP_SUCCESS) {
        s.Note(name + ": AEP_INITIALIZE answered " + std::to_string(init.AEP_result));
      } else {
        // Sends AEP_CONFIG_DCB. A DCB from this driver's inquiry that got no calldown is dropped,
        // since a DCB with an empty chain answers every request IORS_NOT_SUPPORTED. A foreign DCB
        // (driver 0) is kept either way.
        auto configure = [&](DCB* dcb) {
          AEP config{};
          config.AEP_func = AEP_CONFIG_DCB;
          config.AEP_dcb = dcb;
          SendEvent(*this, driver, config);
          DcbState* state = s.StateOf(dcb);
          if (state != nullptr && state->driver != 0 && state->chain.empty()) {
            s.Note(name + ": inserted no calldown for target " +
                   std::to_string(dcb->DCB_target_id) + ": DCB dropped");
            // Erasing shifts the later DCBs, so the chain is relinked at once.
            s.dcbs.erase(s.dcbs.begin() + (state - s.dcbs.data()));
            s.Relink();
          }
        };
        // With OfferForeignDcb on, the driver is first shown a CD-ROM DCB with fixed inquiry data
        // that belongs to no driver and has no letter, before any of its own DCBs.
        if (s.offerForeign) {
          DcbState foreign;
          foreign.dcb = std::make_unique<DCB>();
          foreign.dcb->DCB_drive_lttr_equiv = DCB_NO_LETTER;
          foreign.dcb->DCB_device_type = DCB_DEV_SCSI_CDROM;
          std::memcpy(foreign.dcb->DCB_inquiry_data,
                      "\x05\x80\x00\x00\x1f\x00\x00\x00OTHER   "
                      "CD-ROM DRIVE    1.00",
                      36);
          DCB* dcb = foreign.dcb.get();
          s.dcbs.push_back(std::move(foreign));
          s.Relink();
          configure(dcb);
        }
        std::vector<DCB*> found;
        // Targets are asked from 0 upward, and the first answer other than AEP_SUCCESS ends the
        // scan. A device at target 2 behind an empty target 1 is therefore never asked about.
        for (int target = 0; target < kTargets; ++target) {
          DcbState fresh;
          fresh.dcb = std::make_unique<DCB>();
          fresh.dcb->DCB_target_id = static_cast<BYTE>(target);
          fresh.dcb->DCB_drive_lttr_equiv = DCB_NO_LETTER;
          fresh.dcb->DCB_port_ddb = driver.ddb;
          fresh.driver = driver.id;
          AEP inquiry{};
          inquiry.AEP_func = AEP_DEVICE_INQUIRY;
          inquiry.AEP_dcb = fresh.dcb.get();
          SendEvent(*this, driver, inquiry);
          if (inquiry.AEP_result != AEP_SUCCESS) {
            break; // no device at this target: the supervisor asks no further
          }
          DCB* dcb = fresh.dcb.get();
          // The DCB joins the chain and gets its letter before it is configured, so AssignLetter
          // already sees the letters of all earlier DCBs.
          s.dcbs.push_back(std::move(fresh));
          s.Relink();
          AssignLetter(s, s.dcbs.back(), adapter);
          // InquireAllFirst holds every AEP_CONFIG_DCB until all inquiries are done; otherwise
          // each DCB is configured right after its inquiry.
          if (s.inquireAllFirst) {
            found.push_back(dcb);
          } else {
            configure(dcb);
          }
        }
        for (DCB* dcb : found) {
          configure(dcb);
        }
        AEP done{};
        done.AEP_func = AEP_BOOT_COMPLETE;
        SendEvent(*this, driver, done);
        if (done.AEP_result != AEP_SUCCESS) {
          s.Note(name + ": AEP_BOOT_COMPLETE answered " + std::to_string(done.AEP_result) +
                 ": unloaded");
        } else {
          loaded = true;
        }
      }
    }
    // Cleared on every path, so IOS_Register and ISP_CREATE_DCB no longer treat this driver as the
    // one initialising.
    s.initialising = nullptr;
    if (loaded) {
      *id = driver.id;
    } else {
      int gone = driver.id;
      if (exit) {
        Enter([&] { driver.ddb->DDB_Control_Proc(Sys_Dynamic_Device_Exit, nullptr); });
      }
      auto& dcbs = s.dcbs;
      // Only this driver's DCBs are removed; a foreign DCB offered during its boot stays.
      dcbs.erase(std::remove_if(dcbs.begin(), dcbs.end(),
                                [gone](const DcbState& d) { return d.driver == gone; }),
                 dcbs.end());
      s.Relink();
      void* object = driver.sharedObject;
      s.drivers.erase(gone);
      if (object != nullptr) {
        ::dlclose(object);
      }
    }
    // The observer is copied under the lock and called after the lock is released, and only when
    // the driver stays loaded.
    observer = s.letterObserver;
  }
  if (loaded && observer) {
    observer();
  }
  return loaded;
}

// An unknown id is ignored. The driver hears Sys_Dynamic_Device_Exit. Then its DCBs leave the
// chain, or every DCB does if this is the last driver, and its open handles are dropped without a
// DIOC_CLOSEHANDLE. Its object is closed after it is erased. The letter observer runs after the
// lock is released.
void Vmm::UnloadPortDriver(int id) {
  Services& s = *services_;
  std::function<void()> observer;
  {
    Guard guard(s.lock);
    auto it = s.drivers.find(id);
    if (it == s.drivers.end()) {
      return;
    }
    PortDriver& driver = *it->second;
    Enter([&] { driver.ddb->DDB_Control_Proc(Sys_Dynamic_Device_Exit, nullptr); });
    s.dcbs.erase(std::remove_if(s.dcbs.begin(), s.dcbs.end(),
                                [id](const DcbState& d) { return d.driver == id; }),
                 s.dcbs.end());
    // A DCB of another adapter that the boot offered goes with the last driver.
    if (s.drivers.size() == 1) {
      s.dcbs.clear();
    }
    s.Relink();
    for (auto h = s.handles.begin(); h != s.handles.end();) {
      h = h->second == id ? s.handles.erase(h) : std::next(h);
    }
    void* object = driver.sharedObject;
    s.drivers.erase(it);
    if (object != nullptr) {
      ::dlclose(object);
    }
    observer = s.letterObserver;
  }
  if (observer) {
    observer();
  }
}

// Names are compared upper-cased against DdbName, so the match is case-insensitive, and a name
// longer than 8 characters never matches. The driver sees DIOC_OPEN with the new handle id first;
// a nonzero answer is returned and no handle is kept, although the id is used up.
DWORD Vmm::OpenDevice(std::string_view name, std::unique_ptr<VxdHandle>* handle) {
  Services& s = *services_;
  std::string wanted = UpperAscii(name);
  std::unique_lock<std::recursive_mutex> guard(s.lock);
  if (wanted.empty() || wanted.size() > 8) {
    return kErrorFileNotFound;
  }
  for (auto& entry : s.drivers) {
    int id = entry.first;
    PortDriver* driver = entry.second.get();
    if (DdbName(*driver->ddb) != wanted) {
      continue;
    }
    ULONG_PTR hid = s.nextHandle++;
    DWORD result = 0;
    Enter([&] {
      DWORD ignored = 0;
      DIOCPARAMETERS params{DIOC_OPEN, nullptr, 0, nullptr, 0, &ignored, nullptr, hid};
      result = driver->ddb->DDB_Control_Proc(W32_DEVICEIOCONTROL, &params);
    });
    if (result != 0) {
      return result;
    }
    s.handles[hid] = id;
    std::unique_ptr<VxdHandle> made(new VxdHandle(*this, id, hid));
    // The caller's old handle closes outside the VMM lock: its close takes its own lock first.
    guard.unlock();
    *handle = std::move(made);
    return 0;
  }
  return kErrorFileNotFound;
}

// A snapshot in chain order, listing each DCB's calldown flags in insertion order.
std::vector<DcbInfo> Vmm::Dcbs() const {
  Guard guard(services_->lock);
  std::vector<DcbInfo> out;
  for (const DcbState& state : services_->dcbs) {
    DcbInfo info{state.dcb.get(), state.letter, state.driver, {}};
    for (const Calldown& c : state.chain) {
      info.calldownFlags.push_back(c.flags);
    }
    out.push_back(std::move(info));
  }
  return out;
}

// The letter is upper-cased, so 'e' and 'E' find the same DCB; a DCB with no letter never matches.
DCB* Vmm::DcbOfLetter(char letter) const {
  char wanted = UpperAscii(std::string_view(&letter, 1))[0];
  Guard guard(services_->lock);
  for (const DcbState& state : services_->dcbs) {
    if (state.letter != 0 && state.letter == wanted) {
      return state.dcb.get();
    }
  }
  return nullptr;
}

// Copies the caller's IOR into a new packet and calls the calldown inserted last, inside one
// entry. If the callback ran during the call, the packet is freed on return. Otherwise it is kept
// in abandoned, so a later callback still finds a live packet and runs done then. The final IOR is
// copied back to *ior either way.
RequestResult Vmm::SubmitRequest(DCB* dcb, IOR* ior, std::function<void(const IOR&)> done) {
  Services& s = *services_;
  RequestResult result;
  Enter([&] {
    DcbState* state = s.StateOf(dcb);
    if (state == nullptr || state->chain.empty()) {
      result.status = IORS_NOT_SUPPORTED;
      return;
    }
    auto packet = std::make_unique<Packet>();
    packet->iop.IOP_ior = *ior;
    packet->iop.IOP_physical_dcb = dcb;
    packet->iop.IOP_callback = RequestDone;
    packet->iop.IOP_callback_ref = reinterpret_cast<ULONG_PTR>(packet.get());
    packet->done = std::move(done);
    void (*calldown)(IOP*) = state->chain.back().routine;
    calldown(&packet->iop);
    // Read as soon as the calldown returns: a driver that queued the IOP and completes it later
    // shows completed as false here.
    result.completed = packet->completions > 0;
    *ior = packet->iop.IOP_ior;
    result.status = ior->IOR_status;
    result.ioctlReturn = ior->IOR_ioctl_return;
    if (!result.completed) {
      s.abandoned.push_back(std::move(packet));
    }
  });
  return result;
}

std::size_t Vmm::PagesOutstanding() const {
  Guard guard(services_->lock);
  std::size_t pages = 0;
  for (auto& [p, n] : services_->pages) {
    pages += n;
  }
  return pages;
}

std::size_t Vmm::ListNodesOutstanding() const {
  Guard guard(services_->lock);
  return services_->listNodes;
}

std::size_t Vmm::Ring0FilesOpen() const {
  Guard guard(services_->lock);
  return services_->files.size();
}

// Arms the page knob for TakeFailure: the next skip PageAllocate calls succeed, then count calls
// fail (all of them when count is negative).
void Vmm::FailPages(int skip, int count) {
  Guard guard(services_->lock);
  services_->pageSkip = skip;
  services_->pageFail = count;
}

void Vmm::FailListNodes(int skip, int count) {
  Guard guard(services_->lock);
  services_->nodeSkip = skip;
  services_->nodeFail = count;
}

// Releasing the hold outside any entry runs the queue at once through an empty entry.
void Vmm::HoldAppyTime(bool hold) {
  Guard guard(services_->lock);
  services_->holdAppy = hold;
  if (!hold && services_->depth == 0) {
    Enter([] {});
  }
}

void Vmm::InquireAllFirst(bool on) {
  Guard guard(services_->lock);
  services_->inquireAllFirst = on;
}

void Vmm::OfferForeignDcb(bool on) {
  Guard guard(services_->lock);
  services_->offerForeign = on;
}

// Sets the list that the configuration manager walks for this devnode; descriptor handles are
// addresses of entries in this list.
void Vmm::SetDevnodeResources(DEVNODE devnode, std::vector<DevnodeResource> resources) {
  Guard guard(services_->lock);
  services_->resources[devnode] = std::move(resources);
}

} // namespace vxd
