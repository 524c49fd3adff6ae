// Mutexes, named ones across the root's processes. A mutex is owned by a thread, counts its
// owner's waits and is abandoned when its owner ends without releasing it: the next wait that
// takes it answers WAIT_ABANDONED. Between processes the owner holds an open-file-description
// lock on a byte of the object's file, which the kernel drops when the owning process dies; a
// second byte says "held" while an owner has it, so a lock found free with the byte still set
// was left by a process that died owning it.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "NamedObjects.h"
#include "Sync.h"

namespace qnvwin32 {

namespace {

constexpr off_t kHeldOffset = 1; // '1' while an owner holds the mutex
constexpr off_t kLockOffset = 2; // the byte the owning process locks

// The kernel has no timed wait for a file lock, so a wait for a mutex that another process owns
// tries again at growing intervals, up to this one.
constexpr auto kLongestRetry = std::chrono::milliseconds(16);
// How often a thread waiting for another thread of this process looks whether the owner lives.
constexpr auto kOwnerCheck = std::chrono::milliseconds(50);

bool ThreadAlive(DWORD tid) {
  return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(tid), 0) == 0 || errno != ESRCH;
}

bool ByteLock(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kLockOffset;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

class MutexObject;

struct MutexTable {
  std::mutex mutex; // guards byName, and orders making and dropping an object's file
  std::map<std::string, std::weak_ptr<MutexObject>, std::less<>> byName;
};

MutexTable& Mutexes() {
  static auto* table = new MutexTable;
  return *table;
}

class MutexObject : public KernelObject {
public:
  MutexObject(std::string name, UniqueFd fd, bool owned)
      : name_(std::move(name)), fd_(std::move(fd)), owner_(owned ? GetCurrentThreadId() : 0),
        count_(owned ? 1 : 0) {}

  ~MutexObject() override {
    if (!fd_.Valid()) {
      return;
    }
    MutexTable& table = Mutexes();
    std::lock_guard lock(table.mutex);
    if (auto it = table.byName.find(name_); it != table.byName.end() && it->second.expired()) {
      table.byName.erase(it);
    }
    CloseNamedObject(name_, std::move(fd_));
  }

  DWORD Wait(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const DWORD self = GetCurrentThreadId();
    std::unique_lock lock(mutex_);
    if (owner_ == self) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    bool abandoned = false;
    while (owner_ != 0 || acquiring_) {
      if (owner_ != 0 && !ThreadAlive(owner_)) {
        // The owner thread ended without releasing: this process keeps the lock for the next.
        owner_ = 0;
        count_ = 0;
        abandoned = true;
        inherited_ = true;
        break;
      }
      auto slice = forever ? kOwnerCheck
                           : std::min<Clock::duration>(kOwnerCheck, deadline - Clock::now());
      if (slice <= Clock::duration::zero()) {
        return WAIT_TIMEOUT;
      }
      cv_.wait_for(lock, slice);
    }
    if (inherited_ || !fd_.Valid()) {
      inherited_ = false;
      owner_ = self;
      count_ = 1;
      return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }
    acquiring_ = true;
    lock.unlock();
    bool taken = false;
    for (auto retry = std::chrono::milliseconds(1);;
         retry = std::min<std::chrono::milliseconds>(retry * 2, kLongestRetry)) {
      if (ByteLock(fd_.Get(), F_WRLCK)) {
        taken = true;
        break;
      }
      auto left = deadline - Clock::now();
      if (!forever && left <= Clock::duration::zero()) {
        break;
      }
      std::this_thread::sleep_for(forever ? retry : std::min<Clock::duration>(retry, left));
    }
    if (taken) {
      char held = 0;
      abandoned = ::pread(fd_.Get(), &held, 1, kHeldOffset) == 1 && held == '1';
      const char mark = '1';
      (void)::pwrite(fd_.Get(), &mark, 1, kHeldOffset);
    }
    lock.lock();
    acquiring_ = false;
    if (!taken) {
      cv_.notify_one();
      return WAIT_TIMEOUT;
    }
    owner_ = self;
    count_ = 1;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    std::lock_guard lock(mutex_);
    if (owner_ != GetCurrentThreadId()) {
      return false;
    }
    if (--count_ > 0) {
      return true;
    }
    owner_ = 0;
    if (fd_.Valid()) {
      const char mark = '0';
      (void)::pwrite(fd_.Get(), &mark, 1, kHeldOffset);
      ByteLock(fd_.Get(), F_UNLCK);
    }
    cv_.notify_one();
    return true;
  }

private:
  const std::string name_; // empty: unnamed, this process's alone
  UniqueFd fd_;            // the object's file, for a named mutex
  std::mutex mutex_;       // guards owner_, count_, acquiring_ and inherited_
  std::condition_variable cv_;
  DWORD owner_ = 0;
  unsigned count_ = 0;
  bool acquiring_ = false; // a thread of this process waits for the file lock
  bool inherited_ = false; // this process holds the file lock of an owner thread that ended
};

// The creator's ownership of a named mutex it makes, taken before any other process can open it.
bool TakeAtCreation(int fd) {
  const char mark = '1';
  return ByteLock(fd, F_WRLCK) && ::pwrite(fd, &mark, 1, kHeldOffset) == 1;
}

HANDLE MakeHandle(const std::shared_ptr<MutexObject>& mutex, DWORD error) {
  HANDLE handle = InsertHandle(mutex);
  SetLastError(error);
  return handle;
}

} // namespace

std::optional<DWORD> WaitForMutex(HANDLE handle, DWORD milliseconds) {
  auto mutex = LookupHandleAs<MutexObject>(handle);
  if (!mutex) {
    return std::nullopt;
  }
  return mutex->Wait(milliseconds);
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*lpMutexAttributes*/, BOOL bInitialOwner,
                           LPCSTR lpName) {
  if (lpName == nullptr || *lpName == '\0') {
    return MakeHandle(
        std::make_shared<MutexObject>(std::string(), UniqueFd(), bInitialOwner != FALSE),
        ERROR_SUCCESS);
  }
  MutexTable& table = Mutexes();
  std::lock_guard lock(table.mutex);
  if (auto it = table.byName.find(std::string_view(lpName)); it != table.byName.end()) {
    if (std::shared_ptr<MutexObject> existing = it->second.lock()) {
      // An existing mutex is opened as it is: the initial owner is not taken.
      return MakeHandle(existing, ERROR_ALREADY_EXISTS);
    }
  }
  std::optional<NamedObjectFile> file =
      OpenNamedObject(lpName, NamedKind::Mutex, true,
                      bInitialOwner != FALSE ? TakeAtCreation : std::function<bool(int)>());
  if (!file) {
    return nullptr;
  }
  bool created = file->created;
  auto mutex =
      std::make_shared<MutexObject>(lpName, std::move(file->fd), created && bInitialOwner != FALSE);
  table.byName[lpName] = mutex;
  return MakeHandle(mutex, created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
}

HANDLE WINAPI OpenMutexA(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, LPCSTR lpName) {
  if (lpName == nullptr || *lpName == '\0') {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  MutexTable& table = Mutexes();
  std::lock_guard lock(table.mutex);
  if (auto it = table.byName.find(std::string_view(lpName)); it != table.byName.end()) {
    if (std::shared_ptr<MutexObject> existing = it->second.lock()) {
      return MakeHandle(existing, ERROR_SUCCESS);
    }
  }
  std::optional<NamedObjectFile> file = OpenNamedObject(lpName, NamedKind::Mutex, false);
  if (!file) {
    return nullptr;
  }
  auto mutex = std::make_shared<MutexObject>(lpName, std::move(file->fd), false);
  table.byName[lpName] = mutex;
  return MakeHandle(mutex, ERROR_SUCCESS);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupHandleAs<MutexObject>(hMutex);
  if (!mutex) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (!mutex->Release()) {
    return Fail(ERROR_NOT_OWNER, FALSE);
  }
  return TRUE;
}

} // extern "C"
