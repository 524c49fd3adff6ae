// The kernel services a driver calls besides the I/O manager: pool, mutexes, strings, the
// registry query, kernel file access, debug output and the status-to-error table.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Internal.h"

namespace nt {

namespace {

// Fresh pool is not zeroed on Windows: a driver that reads what it never wrote sees this, and
// freed pool is overwritten so that a use after the free shows.
constexpr unsigned char kPoolPoison = 0xA5;
constexpr unsigned char kFreedPoison = 0xDF;

// How long a closed kernel file stays open on the host for the next request: a drive read in a
// run comes back within microseconds, an ejected image must soon be free to delete or unmount.
constexpr std::chrono::milliseconds kParkedFileTime{250};
// A file per image that a machine's drives hold at most, with room to spare.
constexpr std::size_t kParkedFiles = 32;

// Device, inode and status-change time together. A file replaced at the same path gets a new inode
// or ctime, so a parked descriptor of the old file is not handed out again.
Kernel::Services::FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec};
}

// Closes parked files once they lay unused for kParkedFileTime, until the kernel goes away.
void ReapParkedFiles(Kernel::Services& s) {
  std::unique_lock<std::mutex> guard(s.lock);
  while (!s.stopping) {
    if (s.parked.empty()) {
      // reaperAsleep tells StartReaper that this wait has no deadline and needs a notify to notice
      // a newly parked file.
      s.reaperAsleep = true;
      s.parkedChanged.wait(guard);
      s.reaperAsleep = false;
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    std::vector<int> expired;
    for (auto it = s.parked.begin(); it != s.parked.end();) {
      // A file parked at 0 ms is closed on the first pass at or after 250 ms. One parked at 100 ms
      // sets next to 350 ms if it is the earliest still live.
      if (now - it->second.since >= kParkedFileTime) {
        expired.push_back(it->second.fd);
        it = s.parked.erase(it);
      } else {
        next = std::min(next, it->second.since + kParkedFileTime);
        ++it;
      }
    }
    if (!expired.empty()) {
      // Descriptors are closed with the lock released, so other threads' opens and closes do not
      // wait on the host's close.
      guard.unlock();
      for (int fd : expired) {
        ::close(fd);
      }
      guard.lock();
      // The table is rescanned after relocking, since opens and closes may have changed it in the
      // meantime.
      continue;
    }
    // Sleeps until the earliest deadline. An early or spurious wake only repeats the scan.
    s.parkedChanged.wait_until(guard, next);
  }
}

// Makes sure a reaper will see a file parked now; false when no thread can be had (the file is
// then closed at once). Called with lock held.
bool StartReaper(Kernel::Services& s) {
  // The thread is created lazily, at the first park. If it cannot be created, the caller closes
  // the file instead of parking it.
  if (!s.reaper.joinable()) {
    try {
      // std::ref makes the thread work on this Services object, which CloseParkedFiles joins
      // before it is gone.
      s.reaper = std::thread(ReapParkedFiles, std::ref(s));
    } catch (const std::system_error&) {
      return false;
    }
  } else if (s.reaperAsleep) {
    // Only a reaper without a deadline needs waking: one with a deadline comes back on its own,
    // and waking it for every request would cost each request two switches of threads.
    s.parkedChanged.notify_one();
  }
  return true;
}

// Opens a host file for reading, or takes a parked one again while the path still names it.
NTSTATUS OpenHostFile(Kernel::Services& s, const std::string& host, int* fd,
                      Kernel::Services::FileIdentity* identity) {
  std::optional<Kernel::Services::ParkedFile> parked;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (auto it = s.parked.find(host); it != s.parked.end()) {
      parked = it->second;
      // The entry is removed under the lock and examined outside it, so two opens of the same path
      // cannot both take one descriptor.
      s.parked.erase(it);
    }
  }
  struct stat st {};
  if (parked) {
    // A parked descriptor is reused only while stat of the path gives the same identity. Sharing
    // its file offset does not matter, because ZwReadFile reads with pread at the handle's own
    // position.
    if (::stat(host.c_str(), &st) == 0 && IdentityOf(st) == parked->identity) {
      *fd = parked->fd;
      *identity = parked->identity;
      return STATUS_SUCCESS;
    }
    ::close(parked->fd); // another file now, or none: the path decides, as for a fresh open
  }
  // O_CLOEXEC keeps the descriptor out of any program the process starts.
  int opened = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened < 0) {
    int e = errno;
    // Example: a missing file gives STATUS_OBJECT_NAME_NOT_FOUND, and a path through a regular
    // file gives STATUS_OBJECT_PATH_NOT_FOUND.
    return e == ENOENT    ? STATUS_OBJECT_NAME_NOT_FOUND
           : e == ENOTDIR ? STATUS_OBJECT_PATH_NOT_FOUND
           : e == EACCES  ? STATUS_ACCESS_DENIED
                          : STATUS_UNSUCCESSFUL;
  }
  // A directory opens for reading on the host, so it is refused after fstat. A failed fstat is
  // answered the same way.
  if (::fstat(opened, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(opened);
    return STATUS_FILE_IS_A_DIRECTORY;
  }
  *fd = opened;
  *identity = IdentityOf(st);
  return STATUS_SUCCESS;
}

} // namespace

void CloseParkedFiles(Kernel::Services& s) {
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // stopping is set under the lock before the notify, so the reaper sees it whether it was
    // waiting or scanning. ZwClose checks it too and stops parking.
    s.stopping = true;
  }
  s.parkedChanged.notify_all();
  if (s.reaper.joinable()) {
    s.reaper.join();
  }
  // After the join no thread touches parked, so the remaining descriptors can be closed without
  // delay.
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto& [host, file] : s.parked) {
    ::close(file.fd);
  }
  s.parked.clear();
}

std::string Utf8FromUnicodeString(PCUNICODE_STRING s) {
  // A null string or a null buffer gives an empty result.
  if (s == nullptr || s->Buffer == nullptr) {
    return {};
  }
  // Length counts bytes, so it is halved into units. An odd Length of 7 gives 3 units.
  return Utf8FromUtf16(std::u16string_view(s->Buffer, s->Length / sizeof(WCHAR)));
}

// ---- host paths ----

namespace {

// A name inside a host folder: the exact one when it exists, else the first entry that matches
// without regard to ASCII case, else the name as given (for the open to fail on).
std::string FindComponent(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  struct stat st {};
  // lstat, so a symbolic link counts as an exact match even when its target is missing.
  if (::lstat(exact.c_str(), &st) == 0) {
    return exact;
  }
  // An empty folder means the root, which is what Below leaves after trimming "/".
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) {
    return exact;
  }
  std::string wanted = UpperAscii(name);
  std::string found = exact;
  // When several entries differ only in case and none matches exactly, whichever readdir returns
  // first wins.
  while (dirent* entry = ::readdir(dir)) {
    if (UpperAscii(entry->d_name) == wanted) {
      found = folder + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::optional<std::string> Below(const std::string& hostFolder, std::string_view rest) {
  std::string path = hostFolder;
  // Trailing slashes are stripped so each component is joined with exactly one "/". The folder "/"
  // becomes "".
  while (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  std::size_t start = 0;
  // The <= lets the last part after a separator be processed. For "\dir\f.iso" the parts are "",
  // "dir" and "f.iso".
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      return std::nullopt; // a name never climbs out of its drive
    }
    // Empty parts and "." are skipped, so "a\\b", "a\.\b" and a trailing separator resolve the
    // same way as "a\b".
    if (!part.empty() && part != ".") {
      path = FindComponent(path, std::string(part));
    }
    start = end + 1;
  }
  // An empty path can only mean the root folder.
  return path.empty() ? std::string("/") : path;
}

} // namespace

void FolderPathMap::MapLetter(char letter, std::string hostFolder) {
  std::lock_guard<std::mutex> guard(lock_);
  // The letter is upper-cased, so mapping 'c' and 'C' affects the same entry, and a new mapping
  // replaces the old one.
  letters_[UpperAscii(std::string_view(&letter, 1))[0]] = std::move(hostFolder);
}

void FolderPathMap::MapShare(std::string_view serverShare, std::string hostFolder) {
  std::lock_guard<std::mutex> guard(lock_);
  // The key is the server and share part, as in "SERVER\SHARE", compared without ASCII case.
  shares_[UpperAscii(serverShare)] = std::move(hostFolder);
}

std::optional<KernelFileName> SplitKernelFileName(std::string_view ntName) {
  constexpr std::string_view kDos = R"(\??\)";
  if (!ntName.empty() && ntName.front() == '/') {
    return KernelFileName{true, ntName};
  }
  if (ntName.substr(0, kDos.size()) != kDos) {
    return std::nullopt;
  }
  std::string_view rest = ntName.substr(kDos.size());
  // A host path handed down as it was written.
  return KernelFileName{!rest.empty() && rest.front() == '/', rest};
}

std::optional<std::string> FolderPathMap::HostPath(std::string_view ntName) const {
  std::optional<KernelFileName> name = SplitKernelFileName(ntName);
  if (!name) {
    return std::nullopt;
  }
  if (name->hostPath) {
    return std::string(name->rest);
  }
  std::string_view rest = name->rest;
  std::lock_guard<std::mutex> guard(lock_);
  // A rest of "UNC\srv\share\dir\f" drops its prefix to "srv\share\dir\f". With server at 3 and
  // share at 9, the key is "srv\share" and "\dir\f" is resolved below the share folder.
  if (UpperAscii(rest.substr(0, 4)) == R"(UNC\)") {
    rest.remove_prefix(4);
    // With no second backslash, share stays npos and the whole remainder is the key, which maps to
    // the share folder itself.
    std::size_t server = rest.find('\\');
    std::size_t share = server == std::string_view::npos ? server : rest.find('\\', server + 1);
    std::string_view key = rest.substr(0, share);
    auto it = shares_.find(UpperAscii(key));
    if (it == shares_.end()) {
      return std::nullopt;
    }
    return Below(it->second, share == std::string_view::npos ? "" : rest.substr(share));
  }
  // "C:\dir\f" resolves "\dir\f" below the folder mapped for C, and "C:" alone is that folder. Any
  // other form is not mapped.
  if (rest.size() >= 2 && rest[1] == ':') {
    auto it = letters_.find(UpperAscii(rest.substr(0, 1))[0]);
    if (it == letters_.end()) {
      return std::nullopt;
    }
    return Below(it->second, rest.substr(2));
  }
  return std::nullopt;
}

// ---- the kernel's knobs ----

std::size_t Kernel::PoolOutstanding() const {
  // The number of live allocations: ExAllocatePoolWithTag adds one and ExFreePool removes one.
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->pool.size();
}

std::size_t Kernel::PoolAllocations() const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->poolAllocations;
}

// skip allocations succeed first, then count of them fail. A negative count is never decremented,
// so every later allocation fails.
void Kernel::FailPool(int skip, int count) {
  std::lock_guard<std::mutex> guard(services_->lock);
  services_->poolSkip = skip;
  services_->poolFail = count;
}

// The next count calls to MmMapLockedPages return null.
void Kernel::FailMapLockedPages(int count) {
  std::lock_guard<std::mutex> guard(services_->lock);
  services_->mapFail = count;
}

#if QNV_NT_FAULTS
void Kernel::FailService(Service service, std::size_t nth, std::size_t every, bool shortRead) {
  std::lock_guard<std::mutex> guard(services_->lock);
  Services::FaultPlan& plan = services_->faults[static_cast<int>(service)];
  // nth counts from the calls already made. After 10 calls, nth 3 faults the 13th call, and every
  // 5 then faults the 18th, 23rd and so on. An nth of 0 disarms the plan.
  plan.next = nth == 0 ? 0 : plan.calls + nth;
  plan.every = every;
  plan.shortRead = shortRead;
}

std::size_t Kernel::ServiceCalls(Service service) const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->faults[static_cast<int>(service)].calls;
}

std::size_t Kernel::ServiceFaults(Service service) const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->faults[static_cast<int>(service)].faults;
}

bool Faulted(Kernel::Services& s, Kernel::Service service, bool* shortRead) {
  Kernel::Services::FaultPlan& plan = s.faults[static_cast<int>(service)];
  // The caller holds lock. Every call is counted, armed or not, so ServiceCalls reports all of
  // them.
  ++plan.calls;
  if (plan.next == 0 || plan.calls != plan.next) {
    return false;
  }
  plan.next = plan.every != 0 ? plan.calls + plan.every : 0;
  ++plan.faults;
  if (shortRead != nullptr) {
    *shortRead = plan.shortRead;
  }
  return true;
}
#endif

std::size_t Kernel::FileOpens() const {
  std::lock_guard<std::mutex> guard(services_->lock);
  // Counts successful ZwCreateFile calls, including ones that took a parked descriptor.
  return services_->fileOpens;
}

std::size_t Kernel::OpenFiles() const {
  std::lock_guard<std::mutex> guard(services_->lock);
  return services_->files.size();
}

} // namespace nt

using nt::CurrentServices;

// ---- pool ----

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T NumberOfBytes, ULONG) {
  nt::Kernel::Services& s = CurrentServices();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (nt::Faulted(s, nt::Kernel::Service::Pool)) {
      return nullptr;
    }
    // Allocations passed over by skip come before any failure. While poolFail is non-zero, each
    // call fails.
    if (s.poolSkip > 0) {
      --s.poolSkip;
    } else if (s.poolFail != 0) {
      if (s.poolFail > 0) {
        --s.poolFail;
      }
      return nullptr;
    }
  }
  // A zero-byte request still gets a distinct non-null block, so it can be recorded and freed like
  // any other.
  void* p = std::malloc(NumberOfBytes == 0 ? 1 : NumberOfBytes);
  if (p == nullptr) {
    return nullptr;
  }
  // Poisoning happens outside the lock, and only over the bytes asked for.
  std::memset(p, nt::kPoolPoison, NumberOfBytes);
  std::lock_guard<std::mutex> guard(s.lock);
  // The recorded size lets ExFreePool poison the whole block before freeing it.
  s.pool.emplace(p, NumberOfBytes);
  ++s.poolAllocations;
  return p;
}

VOID ExFreePool(PVOID P) {
  nt::Kernel::Services& s = CurrentServices();
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.pool.find(P);
    // Freeing a block twice lands here as well, since the first free removed it from the table.
    if (it == s.pool.end()) {
      // Windows stops the machine here; so do we, with the reason.
      std::fprintf(stderr, "qnvnt: ExFreePool of memory that is not pool: %p\n", P);
      std::abort();
    }
    size = it->second;
    s.pool.erase(it);
  }
  // The poison is written while the block is still owned, and only then is it returned to malloc.
  std::memset(P, nt::kFreedPoison, size);
  std::free(P);
}

// ---- mutexes ----

static_assert(sizeof(std::recursive_mutex) <= sizeof(KMUTEX::Opaque));
// Together with the size check above, this guarantees the opaque storage of a KMUTEX can hold a
// std::recursive_mutex.
static_assert(alignof(std::recursive_mutex) <= alignof(KMUTEX));

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
  // A recursive mutex, so the owning thread can wait on the same KMUTEX again without blocking
  // itself. Each wait then needs its own release.
  new (Mutex->Opaque) std::recursive_mutex();
}

// The wait reason, mode, alertable flag and timeout are not looked at. The call blocks until this
// thread owns the mutex and always answers STATUS_SUCCESS.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER) {
  // Mutexes are the only objects our drivers wait on.
  std::launder(reinterpret_cast<std::recursive_mutex*>(static_cast<PRKMUTEX>(Object)->Opaque))
      ->lock();
  return STATUS_SUCCESS;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
  // Must be called by the owning thread, as std::recursive_mutex requires. The return value is
  // always 0.
  std::launder(reinterpret_cast<std::recursive_mutex*>(Mutex->Opaque))->unlock();
  return 0;
}

// ---- strings ----

VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  std::size_t length =
      SourceString == nullptr ? 0 : std::char_traits<char16_t>::length(SourceString);
  // Capped at 0xFFFC bytes so that Length plus the terminator, 0xFFFE, still fits a USHORT. "ABC"
  // gives Length 6 and MaximumLength 8, and a null source gives 0 and 0.
  length = std::min<std::size_t>(length * sizeof(WCHAR), 0xFFFC);
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
  DestinationString->Length = static_cast<USHORT>(length);
  DestinationString->MaximumLength =
      static_cast<USHORT>(SourceString == nullptr ? 0 : length + sizeof(WCHAR));
}

VOID RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString) {
  // Capped at 0xFFFE so that Length plus the terminator fits a USHORT. "abc" gives Length 3 and
  // MaximumLength 4.
  std::size_t length = SourceString == nullptr ? 0 : std::strlen(SourceString);
  length = std::min<std::size_t>(length, 0xFFFE);
  DestinationString->Buffer = const_cast<PCHAR>(SourceString);
  DestinationString->Length = static_cast<USHORT>(length);
  DestinationString->MaximumLength = static_cast<USHORT>(SourceString == nullptr ? 0 : length + 1);
}

namespace {

// Stores units (with a terminating zero unit when there is room) into a counted string, either
// in pool of its own or in the caller's buffer; a buffer too small for all of them takes what
// fits with its terminator and answers STATUS_BUFFER_OVERFLOW.
template <typename Unit, typename Counted>
NTSTATUS StoreCounted(Counted* destination, const std::basic_string<Unit>& units, bool allocate) {
  std::size_t bytes = units.size() * sizeof(Unit);
  // The text plus its terminator must fit a USHORT. 32766 UTF-16 units need 65534 bytes and pass,
  // while 32767 would need 65536 and are refused.
  if (bytes + sizeof(Unit) > 0xFFFF) {
    return STATUS_INVALID_PARAMETER;
  }
  if (allocate) {
    // Taken from pool, so RtlFreeUnicodeString and RtlFreeAnsiString can return it through
    // ExFreePool.
    auto* buffer = static_cast<Unit*>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(Unit), 0));
    if (buffer == nullptr) {
      return STATUS_NO_MEMORY;
    }
    std::memcpy(buffer, units.data(), bytes);
    buffer[units.size()] = 0;
    destination->Buffer = buffer;
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(Unit));
    return STATUS_SUCCESS;
  }
  std::size_t room = destination->MaximumLength / sizeof(Unit);
  // room counts whole units. A 10-byte UTF-16 buffer has room 5: up to 4 units fit with a
  // terminator, and 5 or more are cut to 4 with Length 8 and an overflow status.
  if (units.size() < room) {
    std::memcpy(destination->Buffer, units.data(), bytes);
    destination->Buffer[units.size()] = 0;
    destination->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
  }
  // A buffer with no room is left unwritten.
  if (room == 0) {
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(destination->Buffer, units.data(), (room - 1) * sizeof(Unit));
  destination->Buffer[room - 1] = 0;
  destination->Length = static_cast<USHORT>((room - 1) * sizeof(Unit));
  return STATUS_BUFFER_OVERFLOW;
}

} // namespace

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString,
                                      const ANSI_STRING* SourceString,
                                      BOOLEAN AllocateDestinationString) {
  // The ANSI bytes are read as UTF-8, and exactly Length of them are used.
  std::string_view source(SourceString->Buffer == nullptr ? "" : SourceString->Buffer,
                          SourceString->Length);
  return StoreCounted(DestinationString, nt::Utf16FromUtf8(source), AllocateDestinationString != 0);
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING DestinationString, PCUNICODE_STRING SourceString,
                                      BOOLEAN AllocateDestinationString) {
  // The "ANSI" result holds UTF-8 bytes.
  return StoreCounted(DestinationString, nt::Utf8FromUnicodeString(SourceString),
                      AllocateDestinationString != 0);
}

VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
  // The struct is zeroed afterwards, so a second free finds a null Buffer and does nothing.
  if (UnicodeString->Buffer != nullptr) {
    ExFreePool(UnicodeString->Buffer);
  }
  *UnicodeString = UNICODE_STRING{};
}

VOID RtlFreeAnsiString(PANSI_STRING AnsiString) {
  if (AnsiString->Buffer != nullptr) {
    ExFreePool(AnsiString->Buffer);
  }
  *AnsiString = ANSI_STRING{};
}

// A linear search of the listed statuses. Any other status gets the fallback below.
ULONG RtlNtStatusToDosError(NTSTATUS Status) {
  struct Row {
    NTSTATUS status;
    ULONG error;
  } static const kTable[] = {
      {STATUS_SUCCESS, 0},
      {STATUS_PENDING, 997},
      {STATUS_INVALID_PARAMETER, 87},
      {STATUS_INVALID_DEVICE_REQUEST, 1},
      {STATUS_NO_MEDIA_IN_DEVICE, 21},
      {STATUS_IO_DEVICE_ERROR, 1117},
      {STATUS_BUFFER_OVERFLOW, 234},
      {STATUS_BUFFER_TOO_SMALL, 122},
      {STATUS_VERIFY_REQUIRED, 1110},
      {STATUS_INSUFFICIENT_RESOURCES, 1450},
      {STATUS_DEVICE_NOT_CONNECTED, 1167},
      {STATUS_OBJECT_NAME_NOT_FOUND, 2},
      {STATUS_OBJECT_PATH_NOT_FOUND, 3},
      {STATUS_ACCESS_DENIED, 5},
      {STATUS_INVALID_HANDLE, 6},
      {STATUS_NO_MEMORY, 8},
      {STATUS_END_OF_FILE, 38},
  };
  for (const Row& row : kTable) {
    if (row.status == Status) {
      return row.error;
    }
  }
  return 317; // ERROR_MR_MID_NOT_FOUND, Windows' answer for a status it has no error for
}

// ---- the registry query ----

namespace {

NTSTATUS StoreRegistryValue(const RTL_QUERY_REGISTRY_TABLE& entry, const nt::RegistryValue& value) {
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    std::string text = value.data;
    // Trailing zero bytes are dropped, so stored "abc\0" is delivered as "abc" with its own
    // terminator.
    while (!text.empty() && text.back() == '\0') {
      text.pop_back();
    }
    auto* target = static_cast<PUNICODE_STRING>(entry.EntryContext);
    std::u16string units = nt::Utf16FromUtf8(text);
    // A caller-supplied buffer must hold the text and a terminator, or the call fails outright
    // instead of truncating. "abc" needs 8 bytes, so a MaximumLength of 6 fails. A null Buffer
    // makes StoreCounted allocate pool.
    if (target->Buffer != nullptr && (units.size() + 1) * sizeof(WCHAR) > target->MaximumLength) {
      return STATUS_BUFFER_TOO_SMALL;
    }
    return StoreCounted(target, units, target->Buffer == nullptr);
  }
  // Non-string values of up to four bytes land in one 32-bit word, little-endian as stored.
  if (value.data.size() > sizeof(ULONG)) {
    // Longer binary or numeric data does not fit the word and is refused.
    return STATUS_BUFFER_TOO_SMALL;
  }
  ULONG word = 0;
  // Shorter data fills the low bytes and the rest stay zero. A two-byte value leaves the upper two
  // bytes of the word at 0.
  std::memcpy(&word, value.data.data(), value.data.size());
  std::memcpy(entry.EntryContext, &word, sizeof(word));
  return STATUS_SUCCESS;
}

} // namespace

NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                PVOID, PVOID) {
  // Only absolute paths are served, and a null path is refused.
  if (RelativeTo != RTL_REGISTRY_ABSOLUTE || Path == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  std::shared_ptr<nt::RegistryStore> registry;
  {
    nt::Kernel::Services& s = CurrentServices();
    std::lock_guard<std::mutex> guard(s.lock);
    registry = s.registry;
  }
  std::string key = nt::Utf8FromUtf16(Path);
  // Trailing backslashes are removed, so "...\Parameters\" and "...\Parameters" name the same key.
  while (!key.empty() && key.back() == '\\') {
    key.pop_back();
  }
  if (!registry || !registry->KeyExists(key)) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  // The table ends at the first entry whose QueryRoutine and Name are both null.
  for (PRTL_QUERY_REGISTRY_TABLE entry = QueryTable;
       entry->QueryRoutine != nullptr || entry->Name != nullptr; ++entry) {
    // Our drivers read straight into their variables; the callback form is not served.
    if ((entry->Flags & RTL_QUERY_REGISTRY_DIRECT) == 0 || entry->Name == nullptr ||
        entry->EntryContext == nullptr) {
      return STATUS_INVALID_PARAMETER;
    }
    std::optional<nt::RegistryValue> value = registry->Value(key, nt::Utf8FromUtf16(entry->Name));
    // A missing optional value leaves the driver's variable exactly as it was.
    if (!value) {
      if ((entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
      }
      continue;
    }
    NTSTATUS status = StoreRegistryValue(*entry, *value);
    // The first failure stops the walk. Entries stored before it keep their new values.
    if (!NT_SUCCESS(status)) {
      return status;
    }
  }
  return STATUS_SUCCESS;
}

// ---- kernel file access ----

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG, ULONG,
                      ULONG CreateDisposition, ULONG, PVOID, ULONG) {
  nt::Kernel::Services& s = CurrentServices();
  IoStatusBlock->Information = 0;
  // Every failure path sets IoStatusBlock->Status and returns the same status. Information was
  // already cleared above.
  auto fail = [IoStatusBlock](NTSTATUS status) {
    IoStatusBlock->Status = status;
    return status;
  };
  if (CreateDisposition != FILE_OPEN) {
    return fail(STATUS_NOT_IMPLEMENTED); // kernel files are read here, never made
  }
  if (ObjectAttributes == nullptr || ObjectAttributes->ObjectName == nullptr) {
    return fail(STATUS_OBJECT_NAME_INVALID);
  }
  std::shared_ptr<nt::PathMap> paths;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (nt::Faulted(s, nt::Kernel::Service::CreateFile)) {
      return fail(STATUS_INSUFFICIENT_RESOURCES);
    }
    // The map is copied under the lock, so a SetPathMap during this open does not free the map in
    // use.
    paths = s.paths;
  }
  std::string name = nt::Utf8FromUnicodeString(ObjectAttributes->ObjectName);
  // Names the map does not understand, such as a device path, fail as a path not found.
  std::optional<std::string> host = paths ? paths->HostPath(name) : std::nullopt;
  if (!host) {
    return fail(STATUS_OBJECT_PATH_NOT_FOUND);
  }
  int fd = -1;
  nt::Kernel::Services::FileIdentity identity;
  NTSTATUS status = nt::OpenHostFile(s, *host, &fd, &identity);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND) {
    // The map may have answered from what it kept; a name that is gone is looked up again.
    std::optional<std::string> fresh = paths->FreshHostPath(name);
    if (!fresh) {
      return fail(STATUS_OBJECT_PATH_NOT_FOUND);
    }
    // Retried only when the fresh lookup gives a different path, since the same path would fail in
    // the same way.
    if (*fresh != *host) {
      host = std::move(fresh);
      status = nt::OpenHostFile(s, *host, &fd, &identity);
    }
  }
  if (!NT_SUCCESS(status)) {
    return fail(status);
  }
  std::lock_guard<std::mutex> guard(s.lock);
  // Handles start from nextHandle and step by four. Every successful open takes the next value.
  ULONG_PTR handle = s.nextHandle;
  s.nextHandle += 4;
  // The position starts at 0 for each open, even when a parked descriptor is reused.
  s.files[handle] = {fd, 0, std::move(*host), identity};
  ++s.fileOpens;
  *FileHandle = reinterpret_cast<HANDLE>(handle);
  IoStatusBlock->Status = STATUS_SUCCESS;
  IoStatusBlock->Information = 1; // FILE_OPENED
  return STATUS_SUCCESS;
}

NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK IoStatusBlock,
                    PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset, PULONG) {
  nt::Kernel::Services& s = CurrentServices();
  int fd = -1;
  std::uint64_t offset = 0;
  IoStatusBlock->Information = 0;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.files.find(reinterpret_cast<ULONG_PTR>(FileHandle));
    if (it == s.files.end()) {
      IoStatusBlock->Status = STATUS_INVALID_HANDLE;
      return STATUS_INVALID_HANDLE;
    }
    // The descriptor and position are copied, and the read itself runs without the lock.
    fd = it->second.fd;
    offset = it->second.position;
    bool shortRead = false;
    if (nt::Faulted(s, nt::Kernel::Service::ReadFile, &shortRead)) {
      if (!shortRead) {
        IoStatusBlock->Status = STATUS_INSUFFICIENT_RESOURCES;
        return STATUS_INSUFFICIENT_RESOURCES;
      }
      // A planned short read halves the request, so 4096 bytes become 2048. The caller sees a
      // success with fewer bytes than asked for.
      Length /= 2;
    }
  }
  // An explicit offset overrides the handle's position. Without one the read continues where the
  // last read ended.
  if (ByteOffset != nullptr) {
    if (ByteOffset->QuadPart < 0) {
      IoStatusBlock->Status = STATUS_INVALID_PARAMETER;
      return STATUS_INVALID_PARAMETER;
    }
    offset = static_cast<std::uint64_t>(ByteOffset->QuadPart);
  }
  std::size_t done = 0;
  // Retries partial reads and interrupted calls. A zero return means end of file and ends the loop
  // with whatever was read.
  while (done < Length) {
    ssize_t n = ::pread(fd, static_cast<unsigned char*>(Buffer) + done, Length - done,
                        static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      IoStatusBlock->Status = STATUS_IO_DEVICE_ERROR;
      return STATUS_IO_DEVICE_ERROR;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  {
    // The position is advanced only if the handle still exists, since another thread may have
    // closed it during the read.
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.files.find(reinterpret_cast<ULONG_PTR>(FileHandle));
    if (it != s.files.end()) {
      it->second.position = offset + done;
    }
  }
  // A read that starts at or past the end finds nothing; one that runs over it gets the rest.
  NTSTATUS status = done == 0 && Length != 0 ? STATUS_END_OF_FILE : STATUS_SUCCESS;
  // With a 1000-byte file, reading 200 bytes at offset 900 gives 100 bytes and success. The same
  // read at offset 1000 gives 0 bytes and STATUS_END_OF_FILE.
  IoStatusBlock->Status = status;
  IoStatusBlock->Information = done;
  return status;
}

NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                PVOID FileInformation, ULONG Length,
                                FILE_INFORMATION_CLASS FileInformationClass) {
  nt::Kernel::Services& s = CurrentServices();
  IoStatusBlock->Information = 0;
  if (FileInformationClass != FileStandardInformation) {
    IoStatusBlock->Status = STATUS_INVALID_PARAMETER;
    return STATUS_INVALID_PARAMETER;
  }
  // Size is checked before the handle, so a short buffer reports a length mismatch even for an
  // unknown handle.
  if (FileInformation == nullptr || Length < sizeof(FILE_STANDARD_INFORMATION)) {
    IoStatusBlock->Status = STATUS_INFO_LENGTH_MISMATCH;
    return STATUS_INFO_LENGTH_MISMATCH;
  }
  int fd = -1;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.files.find(reinterpret_cast<ULONG_PTR>(FileHandle));
    if (it == s.files.end()) {
      IoStatusBlock->Status = STATUS_INVALID_HANDLE;
      return STATUS_INVALID_HANDLE;
    }
    fd = it->second.fd;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    IoStatusBlock->Status = STATUS_IO_DEVICE_ERROR;
    return STATUS_IO_DEVICE_ERROR;
  }
  FILE_STANDARD_INFORMATION info{};
  // st_blocks counts 512-byte units, which turns the host's allocated size into bytes.
  info.AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(st.st_size);
  info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
  // Handles from ZwCreateFile never refer to directories, because OpenHostFile refuses them.
  info.Directory = S_ISDIR(st.st_mode) ? TRUE : FALSE;
  std::memcpy(FileInformation, &info, sizeof info);
  IoStatusBlock->Status = STATUS_SUCCESS;
  IoStatusBlock->Information = sizeof info;
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle) {
  nt::Kernel::Services& s = CurrentServices();
  int closing = -1;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.files.find(reinterpret_cast<ULONG_PTR>(Handle));
    if (it == s.files.end()) {
      return STATUS_INVALID_HANDLE;
    }
    nt::Kernel::Services::OpenFile& file = it->second;
    closing = file.fd;
    // Parking needs the kernel still running, fewer than kParkedFiles parked, no parked descriptor
    // for the same path and a reaper. If one is already parked for the path, that one stays and
    // this one is closed.
    if (!s.stopping && s.parked.size() < nt::kParkedFiles && s.parked.count(file.host) == 0 &&
        nt::StartReaper(s)) {
      s.parked.emplace(std::move(file.host),
                       nt::Kernel::Services::ParkedFile{file.fd, file.identity,
                                                        std::chrono::steady_clock::now()});
      closing = -1;
    }
    // The handle is gone either way, so a second ZwClose answers STATUS_INVALID_HANDLE.
    s.files.erase(it);
  }
  // A descriptor that was not parked is closed outside the lock.
  if (closing >= 0) {
    ::close(closing);
  }
  return STATUS_SUCCESS;
}

ULONG DbgPrint(PCSTR Format, ...) {
  nt::Kernel::Services& s = CurrentServices();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Checked first, so nothing is formatted while debug logging is off.
    if (!s.debugLog) {
      return 0;
    }
  }
  char line[512];
  va_list args;
  va_start(args, Format);
  // Lines longer than 511 characters are cut, and vsnprintf always leaves the buffer terminated.
  std::vsnprintf(line, sizeof(line), Format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(s.lock);
  s.Note(line);
  return 0;
}
