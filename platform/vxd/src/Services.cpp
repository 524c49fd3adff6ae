// The services a port driver calls: IOS registration and the linkage block, the configuration
// manager's resource walk, ring-0 file I/O, lists, pages, the VMM registry and application time.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The size PageAllocate multiplies nPages by and PageFree unmaps with; a count of 3 pages maps
// 12288 bytes.
constexpr std::size_t kPageSize = 4096;
// Fresh pages are not zeroed unless asked: a driver that reads what it never wrote sees this,
// and freed pages are overwritten so that a use after the free shows.
constexpr unsigned char kPagePoison = 0xA5;
// Written over a list node by List_Deallocate and over pages by PageFree just before they are
// released; it differs from kPagePoison, so a dump tells freed memory from fresh memory.
constexpr unsigned char kFreedPoison = 0xDF;

// Win32 error codes that IFSMgr_Ring0_FileIO returns; 0 is success.
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorPathNotFound = 3;
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorFilenameExcedRange = 206;
// The ring-0 open reads a path of at most this many bytes, its NUL among them: a caller's path
// that runs on is refused, never read past.
constexpr std::size_t kRing0PathMax = 256;
// The answer for a function code that IFSMgr_Ring0_FileIO has no case for.
constexpr DWORD kErrorInvalidFunction = 1;

// Reports the reason and the address it concerns on stderr, then aborts. It is used for misuse a
// caller cannot recover from: an unknown DCB, list, list node or page address.
[[noreturn]] void Stop(const char* why, const void* what) {
  // Windows 9x stops the machine here; so do we, with the reason.
  std::fprintf(stderr, "qnvvxd: %s: %p\n", why, what);
  std::abort();
}

// The linkage block's service routine. It dispatches on ISP_func under the VMM lock and sets
// ISP_result to 1 for an unknown DCB, a missing owner or routine, or a function it does not
// handle.
void ServiceRoutine(ISP* isp) {
  vxd::Vmm::Services& s = vxd::CurrentServices();
  Guard guard(s.lock);
  // Cleared first, so each case only has to set it on failure.
  isp->ISP_result = 0;
  switch (isp->ISP_func) {
  case ISP_CREATE_DCB: {
    // The record is the supervisor's: it goes when the driver that asked for it unloads.
    vxd::PortDriver* owner = s.initialising;
    for (auto& [id, driver] : s.drivers) {
      if (owner == nullptr && driver->ddb == isp->ISP_ddb) {
        owner = driver.get();
      }
    }
    // With no driver to own it, the request fails and no record is made.
    if (owner == nullptr) {
      isp->ISP_result = 1;
      break;
    }
    // A size of 0 still gets one byte, so ISP_dcb_ptr is a distinct non-null address.
    std::size_t size = std::max<ULONG>(isp->ISP_dcb_size, 1);
    owner->records.push_back(std::make_unique<unsigned char[]>(size));
    std::memset(owner->records.back().get(), 0, size);
    isp->ISP_dcb_ptr = owner->records.back().get();
    break;
  }
  case ISP_INSERT_CALLDOWN: {
    // Only DCBs the VMM made are found here; a record from ISP_CREATE_DCB is not one of them.
    vxd::DcbState* state = s.StateOf(isp->ISP_dcb);
    if (state == nullptr || isp->ISP_req == nullptr) {
      isp->ISP_result = 1;
      break;
    }
    // Appended at the back. SubmitRequest calls chain.back(), so the calldown inserted last is the
    // one that receives requests.
    state->chain.push_back({isp->ISP_req, isp->ISP_ddb, isp->ISP_flags});
    break;
  }
  case ISP_MEDIA_REMOVED:
  case ISP_MEDIA_CHANGED: {
    vxd::DcbState* state = s.StateOf(isp->ISP_dcb);
    if (state == nullptr) {
      isp->ISP_result = 1;
      break;
    }
    // The notice carries the DCB's letter (0 when it has none) and ISP_flags. With no sink, the
    // notice is dropped and still answers 0.
    if (s.noticeSink) {
      s.noticeSink({isp->ISP_func, isp->ISP_dcb, state->letter, isp->ISP_flags});
    }
    break;
  }
  default:
    isp->ISP_result = 1;
    break;
  }
}

// Appends to the DCB's FIFO queue, and DequeueIop takes from the front, so IOPs leave in the order
// they came. An unknown DCB stops the process.
void EnqueueIop(IOP* iop, DCB* dcb) {
  vxd::Vmm::Services& s = vxd::CurrentServices();
  Guard guard(s.lock);
  vxd::DcbState* state = s.StateOf(dcb);
  if (state == nullptr) {
    Stop("IOP enqueued on an unknown DCB", dcb);
  }
  state->queue.push_back(iop);
}

// Answers null both for an empty queue and for a DCB the VMM does not know.
IOP* DequeueIop(DCB* dcb) {
  vxd::Vmm::Services& s = vxd::CurrentServices();
  Guard guard(s.lock);
  vxd::DcbState* state = s.StateOf(dcb);
  if (state == nullptr || state->queue.empty()) {
    return nullptr;
  }
  IOP* iop = state->queue.front();
  state->queue.pop_front();
  return iop;
}

// The one linkage block that every registered driver's DRP_ilb points at. Its routines look up the
// current VMM themselves, so the block holds no state of its own.
ILB gLinkage{ServiceRoutine, EnqueueIop, DequeueIop};

// Trims backslashes from both ends of sub and joins it to parent with one backslash. For example,
// parent "Enum" with sub "\ESDI\" gives "Enum\ESDI"; an empty sub returns parent unchanged, and an
// empty parent returns sub alone.
std::string KeyPath(const std::string& parent, std::string_view sub) {
  while (!sub.empty() && sub.front() == '\\') {
    sub.remove_prefix(1);
  }
  while (!sub.empty() && sub.back() == '\\') {
    sub.remove_suffix(1);
  }
  if (parent.empty()) {
    return std::string(sub);
  }
  return sub.empty() ? parent : parent + "\\" + std::string(sub);
}

} // namespace

// A failure knob: the first skip calls pass, then the next fail calls fail; a negative fail never
// runs out. With skip 2 and fail 1, calls 1 and 2 succeed, call 3 fails, and call 4 on succeed.
bool vxd::TakeFailure(int& skip, int& fail) {
  if (skip > 0) {
    --skip;
    return false;
  }
  if (fail == 0) {
    return false;
  }
  if (fail > 0) {
    --fail;
  }
  return true;
}

using vxd::CurrentServices;

// ---- the I/O supervisor ----

void IOS_Register(DRP* drp) {
  // Registration is accepted once, and only from the driver whose Sys_Dynamic_Device_Init Start is
  // running. The DRP pointer is kept, so the driver's DRP must stay valid while the driver is
  // loaded.
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  if (s.initialising == nullptr || s.initialising->drp != nullptr) {
    drp->DRP_reg_result = DRP_ABORT; // only during a driver's own init, once
    return;
  }
  drp->DRP_ilb = &gLinkage;
  drp->DRP_reg_result = DRP_REMAIN_RESIDENT;
  // Recording the DRP both marks the driver as registered and gives Start the DRP_aer it sends the
  // async events through.
  s.initialising->drp = drp;
}

// ---- the configuration manager ----

CONFIGRET CONFIGMG_Get_First_Log_Conf(LOG_CONF* plcLogConf, DEVNODE dnDevNode, ULONG ulFlags) {
  // Only the allocated configuration (ulFlags exactly ALLOC_LOG_CONF) of a devnode with at least
  // one resource yields a log conf. Its handle is a new walk entry at index -1, so the first
  // Get_Next_Res_Des starts at resource 0.
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  if (dnDevNode == 0) {
    return CR_INVALID_DEVNODE;
  }
  auto it = s.resources.find(dnDevNode);
  if (ulFlags != ALLOC_LOG_CONF || it == s.resources.end() || it->second.empty()) {
    return CR_NO_MORE_LOG_CONF;
  }
  ULONG_PTR handle = s.nextWalk++;
  s.walks[handle] = {dnDevNode, -1};
  *plcLogConf = handle;
  return CR_SUCCESS;
}

// Continues a walk from the entry that rdResDes names. It searches from index+1 for the next
// resource of the asked type (ResType_All matches any) and registers the descriptor it returns as
// a walk entry. For example, resources IO, IRQ, IO asked for IO give index 0, then index 2, then
// CR_NO_MORE_RES_DES.
CONFIGRET CONFIGMG_Get_Next_Res_Des(RES_DES* prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                                    RESOURCEID* pResourceID, ULONG) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  auto walk = s.walks.find(rdResDes);
  if (walk == s.walks.end()) {
    return CR_NO_MORE_RES_DES;
  }
  auto [devnode, index] = walk->second;
  std::vector<vxd::DevnodeResource>& list = s.resources[devnode];
  for (int i = index + 1; i < static_cast<int>(list.size()); ++i) {
    if (ForResource != ResType_All && list[i].type != ForResource) {
      continue;
    }
    // The descriptor is the address of its data, which stays put while the list is unchanged.
    auto handle = list[i].type == ResType_IRQ ? reinterpret_cast<ULONG_PTR>(&list[i].irq)
                                              : reinterpret_cast<ULONG_PTR>(&list[i].io);
    // Walk entries are keyed by the descriptor's address, so two walks that reach the same
    // resource share one entry with the same devnode and index.
    s.walks[handle] = {devnode, i};
    *prdResDes = handle;
    if (pResourceID != nullptr) {
      *pResourceID = list[i].type;
    }
    return CR_SUCCESS;
  }
  return CR_NO_MORE_RES_DES;
}

// ---- ring-0 file I/O ----

DWORD IFSMgr_Ring0_FileIO(ULONG function, ULONG handle, ULONG count, ULONG position, PVOID buffer,
                          ULONG* result) {
  // Only the handle bookkeeping runs under the VMM lock; open, fstat and pread on the host run
  // outside it.
  vxd::Vmm::Services& s = CurrentServices();
  switch (function) {
  case R0_OPENCREATFILE: {
    // Only what the driver asks for: an existing file, read-only.
    if ((handle & 0x7) != OPEN_ACCESS_READONLY || position != ACTION_OPENEXISTING ||
        buffer == nullptr) {
      return kErrorInvalidParameter;
    }
    const auto* text = static_cast<const char*>(buffer);
    // strnlen looks at no more than 256 bytes. A result of 256 means no NUL was found, so 255
    // bytes is the longest path accepted.
    std::size_t length = ::strnlen(text, kRing0PathMax);
    if (length == kRing0PathMax) {
      return kErrorFilenameExcedRange;
    }
    std::string path(text, length);
    std::optional<std::string> host;
    {
      Guard guard(s.lock);
      // With a path map installed, the map alone decides the host path and may refuse it. Without
      // one, only an absolute host path (starting with '/') is used, as it stands.
      if (s.paths) {
        host = s.paths(path);
      } else if (!path.empty() && path.front() == '/') {
        host = path;
      }
    }
    if (!host) {
      return kErrorPathNotFound;
    }
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
    // ENOENT answers file not found, ENOTDIR answers path not found, and every other open failure
    // answers access denied.
    if (fd < 0) {
      return errno == ENOENT    ? kErrorFileNotFound
             : errno == ENOTDIR ? kErrorPathNotFound
                                : kErrorAccessDenied;
    }
    struct stat st {};
    // A directory opens on the host but is refused as a file, and its descriptor is closed.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return kErrorAccessDenied;
    }
    // Handle numbers count up from 1 and are not reused after a close.
    Guard guard(s.lock);
    ULONG id = s.nextFile++;
    s.files[id] = fd;
    *result = id;
    return 0;
  }
  // The descriptor is fetched under the lock and read outside it. pread repeats until count bytes
  // are in, the end of the file is reached or an error other than EINTR occurs. For example, 100
  // bytes at position 950 of a 1000-byte file read 50, set *result to 50 and answer 0.
  case R0_READFILE: {
    int fd = -1;
    {
      Guard guard(s.lock);
      auto it = s.files.find(handle);
      if (it == s.files.end()) {
        return kErrorInvalidHandle;
      }
      fd = it->second;
    }
    std::size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(position) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return kErrorAccessDenied;
      }
      if (got == 0) {
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    *result = static_cast<ULONG>(done);
    return 0;
  }
  case R0_GETFILESIZE: {
    Guard guard(s.lock);
    auto it = s.files.find(handle);
    if (it == s.files.end()) {
      return kErrorInvalidHandle;
    }
    struct stat st {};
    if (::fstat(it->second, &st) != 0) {
      return kErrorAccessDenied;
    }
    *result = static_cast<ULONG>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), 0xFFFFFFFFu));
    return 0;
  }
  // The handle is erased on close, so a second close of it answers kErrorInvalidHandle.
  case R0_CLOSEFILE: {
    Guard guard(s.lock);
    auto it = s.files.find(handle);
    if (it == s.files.end()) {
      return kErrorInvalidHandle;
    }
    ::close(it->second);
    s.files.erase(it);
    return 0;
  }
  default:
    return kErrorInvalidFunction;
  }
}

// ---- lists ----

namespace {

// Any handle that List_Create did not return, or that List_Destroy already erased, stops the
// process.
vxd::ListState& ListOf(vxd::Vmm::Services& s, HLIST list) {
  auto it = s.lists.find(list);
  if (it == s.lists.end()) {
    Stop("not a list", list);
  }
  return *it->second;
}

} // namespace

// The handle is the ListState's own address, so it is unique while the list lives; the flags and
// node size are kept for List_Allocate.
HLIST List_Create(ULONG flags, ULONG nodeSize) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  auto state = std::make_unique<vxd::ListState>();
  state->flags = flags;
  state->nodeSize = nodeSize;
  HLIST handle = state.get();
  s.lists.emplace(handle, std::move(state));
  return handle;
}

// The node-failure knob is checked first. A failure stops the machine unless the list was created
// with LF_ALLOC_ERROR, in which case it answers null. A node is the size given at creation (one
// byte at least) and is filled with kPagePoison, not zeroed.
PVOID List_Allocate(HLIST list) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  if (vxd::TakeFailure(s.nodeSkip, s.nodeFail)) {
    if ((state.flags & LF_ALLOC_ERROR) == 0) {
      Stop("a list node could not be allocated", list);
    }
    return nullptr;
  }
  void* node = std::malloc(std::max<ULONG>(state.nodeSize, 1));
  if (node == nullptr) {
    return nullptr;
  }
  std::memset(node, kPagePoison, state.nodeSize);
  // Only nodes recorded here may be attached or deallocated; listNodes feeds ListNodesOutstanding.
  state.allocated.insert(node);
  ++s.listNodes;
  return node;
}

// Inserts the node at the front. The node must come from this list's own List_Allocate.
void List_Attach(HLIST list, PVOID node) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  if (state.allocated.count(node) == 0) {
    Stop("List_Attach of a node that is not the list's", node);
  }
  state.attached.insert(state.attached.begin(), node);
}

void List_Attach_Tail(HLIST list, PVOID node) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  if (state.allocated.count(node) == 0) {
    Stop("List_Attach_Tail of a node that is not the list's", node);
  }
  state.attached.push_back(node);
}

PVOID List_Get_First(HLIST list) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  return state.attached.empty() ? nullptr : state.attached.front();
}

// A linear search that answers null when node is the last attached node or is not attached at all.
PVOID List_Get_Next(HLIST list, PVOID node) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  auto it = std::find(state.attached.begin(), state.attached.end(), node);
  if (it == state.attached.end() || ++it == state.attached.end()) {
    return nullptr;
  }
  return *it;
}

// Detaches only the first matching entry; the node stays allocated until List_Deallocate.
int List_Remove(HLIST list, PVOID node) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  auto it = std::find(state.attached.begin(), state.attached.end(), node);
  if (it == state.attached.end()) {
    return 0;
  }
  state.attached.erase(it);
  return 1;
}

// Also detaches every entry of the node before poisoning and freeing it, so the list never hands
// back freed memory.
void List_Deallocate(HLIST list, PVOID node) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  if (state.allocated.erase(node) == 0) {
    Stop("List_Deallocate of a node that is not the list's", node);
  }
  state.attached.erase(std::remove(state.attached.begin(), state.attached.end(), node),
                       state.attached.end());
  std::memset(node, kFreedPoison, state.nodeSize);
  std::free(node);
  --s.listNodes;
}

// Frees every node still allocated, attached or not, and drops the handle; a later call with that
// handle stops in ListOf.
void List_Destroy(HLIST list) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  vxd::ListState& state = ListOf(s, list);
  for (void* node : state.allocated) {
    std::free(node);
    --s.listNodes;
  }
  s.lists.erase(list);
}

// ---- pages ----

PVOID PageAllocate(ULONG nPages, ULONG, HVM, ULONG, ULONG, ULONG, PVOID* physAddr, ULONG flags) {
  // Only nPages and PAGEZEROINIT are used; the page type, VM, alignment and physical range are
  // ignored. The failure knob is taken before the zero-count check, so a call for zero pages still
  // uses up a skip or a fail.
  vxd::Vmm::Services& s = CurrentServices();
  {
    Guard guard(s.lock);
    if (vxd::TakeFailure(s.pageSkip, s.pageFail)) {
      return nullptr;
    }
  }
  if (nPages == 0) {
    return nullptr;
  }
  std::size_t bytes = static_cast<std::size_t>(nPages) * kPageSize;
  // mmap returns page-aligned anonymous memory, which gives the alignment the header promises.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    return nullptr;
  }
  std::memset(p, (flags & PAGEZEROINIT) != 0 ? 0 : kPagePoison, bytes);
  if (physAddr != nullptr) {
    *physAddr = nullptr; // no physical memory here
  }
  Guard guard(s.lock);
  // Recorded by linear address with its page count: PageFree needs the count to unmap, and
  // PagesOutstanding sums it.
  s.pages.emplace(p, nPages);
  return p;
}

// Accepts only an address exactly as PageAllocate returned it; anything else stops the process.
// The record is removed under the lock, and the poisoning and munmap happen after it is released.
// It always answers 1.
int PageFree(PVOID linear, ULONG) {
  vxd::Vmm::Services& s = CurrentServices();
  std::size_t pages = 0;
  {
    Guard guard(s.lock);
    auto it = s.pages.find(linear);
    if (it == s.pages.end()) {
      Stop("PageFree of memory that PageAllocate did not give", linear);
    }
    pages = it->second;
    s.pages.erase(it);
  }
  std::memset(linear, kFreedPoison, pages * kPageSize);
  ::munmap(linear, pages * kPageSize);
  return 1;
}

// ---- the VMM registry ----

DWORD VMM_RegOpenKey(VMMHKEY hkey, const char* subKey, VMMHKEY* result) {
  // HKEY_LOCAL_MACHINE_VMM is the root, with an empty path. Any other hkey must be an open handle
  // from this function. The subkey is joined through KeyPath and must exist in the store. Each
  // open gets a new number counting from 0x100, even for a path that is already open.
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  std::string parent;
  if (hkey != HKEY_LOCAL_MACHINE_VMM) {
    auto it = s.keys.find(hkey);
    if (it == s.keys.end()) {
      return VMM_ERROR_FILE_NOT_FOUND;
    }
    parent = it->second;
  }
  std::string path = KeyPath(parent, subKey == nullptr ? "" : subKey);
  if (s.registry == nullptr || !s.registry->KeyExists(path)) {
    return VMM_ERROR_FILE_NOT_FOUND;
  }
  VMMHKEY key = s.nextKey++;
  s.keys[key] = path;
  *result = key;
  return VMM_ERROR_SUCCESS;
}

// Sets *cbData to the value's size whenever cbData is given. With null data, that is all it does.
// With a buffer smaller than the value, nothing is copied and VMM_ERROR_MORE_DATA is returned: a
// 4-byte value asked into 2 bytes leaves *cbData at 4 and answers 234.
DWORD VMM_RegQueryValueEx(VMMHKEY hkey, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                          DWORD* cbData) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  auto it = s.keys.find(hkey);
  if (it == s.keys.end() || s.registry == nullptr) {
    return VMM_ERROR_FILE_NOT_FOUND;
  }
  std::optional<vxd::RegistryValue> value =
      s.registry->Value(it->second, valueName == nullptr ? "" : valueName);
  if (!value) {
    return VMM_ERROR_FILE_NOT_FOUND;
  }
  if (type != nullptr) {
    *type = value->type;
  }
  // The caller's capacity is read before *cbData is overwritten with the value's size.
  DWORD capacity = cbData == nullptr ? 0 : *cbData;
  if (cbData != nullptr) {
    *cbData = static_cast<DWORD>(value->data.size());
  }
  if (data == nullptr) {
    return VMM_ERROR_SUCCESS;
  }
  if (value->data.size() > capacity) {
    return VMM_ERROR_MORE_DATA;
  }
  std::memcpy(data, value->data.data(), value->data.size());
  return VMM_ERROR_SUCCESS;
}

// Closing an unknown or already closed handle answers VMM_ERROR_FILE_NOT_FOUND.
DWORD VMM_RegCloseKey(VMMHKEY hkey) {
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  return s.keys.erase(hkey) != 0 ? VMM_ERROR_SUCCESS : VMM_ERROR_FILE_NOT_FOUND;
}

// ---- application time ----

ULONG_PTR SHELL_CallAtAppyTime(APPY_CALLBACK callback, ULONG_PTR refData, ULONG, ULONG) {
  // Inside an entry (depth above 0), the callback is only queued, and Enter runs the queue when
  // the outermost entry ends. The handle is a counter, so the first call returns 1 and no call
  // returns 0.
  vxd::Vmm::Services& s = CurrentServices();
  Guard guard(s.lock);
  s.appy.emplace_back(callback, refData);
  if (s.depth == 0) {
    s.RunAppyTime(); // queued outside any entry: application time is now
  }
  return ++s.appyHandles;
}
