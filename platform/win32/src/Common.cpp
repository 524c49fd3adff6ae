/*
 * Shared plumbing for the Win32 layer: it maps errno values to Win32 error codes and keeps the
 * per-thread last error behind GetLastError and SetLastError. It keeps a process-wide table from
 * HANDLE values to shared kernel objects, and offers file helpers: whole-file reads,
 * write-then-rename replacement, case-insensitive lookup in a folder, and the program's and
 * library's locations. Other modules call InsertHandle when they make an object and LookupHandle
 * on each call that uses it. RemoveHandle drops only the table's reference, so an object lives on
 * while any caller still holds its shared_ptr.
 */
#include "Internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {
// Each thread has its own copy, so one thread's failure never changes the error another thread
// reads.
thread_local DWORD tLastError = 0;
} // namespace

// Any errno not listed falls to ERROR_ACCESS_DENIED, so an unexpected host error still reads as a
// plain refusal.
DWORD ErrorFromErrno(int err) {
  switch (err) {
  case 0:
    return ERROR_SUCCESS;
  case ENOENT:
    return ERROR_FILE_NOT_FOUND;
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EROFS:
    return ERROR_ACCESS_DENIED;
  case EEXIST:
    return ERROR_FILE_EXISTS;
  case ENOTEMPTY:
    return ERROR_DIR_NOT_EMPTY;
  case ENOSPC:
  case EDQUOT:
    return ERROR_DISK_FULL;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case EMFILE:
  case ENFILE:
    return ERROR_TOO_MANY_OPEN_FILES;
  case ENOMEM:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EBADF:
    return ERROR_INVALID_HANDLE;
  case EINVAL:
    return ERROR_INVALID_PARAMETER;
  case EIO:
    return ERROR_READ_FAULT;
  default:
    return ERROR_ACCESS_DENIED;
  }
}

// Windows tells a missing file in an existing folder from a missing folder. For "/a/b/c", the
// result is ERROR_FILE_NOT_FOUND if "/a/b" is a directory and ERROR_PATH_NOT_FOUND otherwise. A
// path with no separator is a missing file.
DWORD ErrorForMissing(const std::string& hostPath) {
  auto [folder, name] = SplitAtLastSeparator(hostPath);
  if (folder.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  struct stat st {};
  std::string dir(folder);
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Self-move must not close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

namespace {

// Handle values look like Windows' (multiples of 4, never 0 or -1) and are not reused soon, so a
// stale handle rarely reaches another object.
struct HandleTable {
  std::mutex mutex; // guards objects and next
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // The first handle is 0x100 and each new one is 4 more (0x100, 0x104, 0x108…). Nothing lowers
  // next, so a closed value is not handed out again.
  std::uintptr_t next = 0x100;
};

HandleTable& Handles() {
  static auto* table = new HandleTable; // outlives every static destructor that closes handles
  return *table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  // The caller gets its own reference, so the object survives a concurrent RemoveHandle for as
  // long as the caller uses it.
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) {
    return nullptr;
  }
  // The object leaves the map under the lock, but the caller releases the last reference after the
  // mutex is unlocked. The object's destructor therefore never runs under the table's lock.
  std::shared_ptr<KernelObject> object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

// Returns nullopt if the file cannot be opened or a read fails. An empty file gives an empty
// string, not nullopt. Interrupted reads are retried.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

namespace {

// The content goes to a temporary ".NAME.XXXXXX" beside the target and is renamed over it. A
// reader of path sees either the old file or the whole new one. fchmod sets the mode exactly,
// without the umask. With durable, the data is flushed before the rename.
bool WriteAndRename(const std::string& path, std::string_view content, unsigned mode,
                    bool durable) {
  auto [folder, name] = SplitAtLastSeparator(path);
  std::string temp = std::string(folder) + "/." + std::string(name) + ".XXXXXX";
  // mkostemp replaces the X's in temp itself, so temp afterwards holds the real name that rename
  // and unlink use.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    return false;
  }
  bool ok = ::fchmod(fd.Get(), mode) == 0;
  const char* data = content.data();
  std::size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd.Get(), data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && (!durable || ::fsync(fd.Get()) == 0);
  // The descriptor is closed before the rename so that every write is finished on it.
  fd = UniqueFd();
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
    return true;
  }
  ::unlink(temp.c_str());
  return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
  return WriteAndRename(path, content, mode, true);
}

// A private (0600) replacement without the fsync.
bool ReplaceFileContent(const std::string& path, std::string_view content) {
  return WriteAndRename(path, content, 0600, false);
}

// Follows the Win32 convention: on success it returns the length without the NUL, and when the
// buffer is null or too small it returns the size needed with the NUL. For a 10-character text,
// size 10 returns 11 and copies nothing, and size 11 copies and returns 10.
UINT CopyOutString(const std::string& text, LPSTR buffer, UINT size) {
  if (buffer == nullptr || text.size() + 1 > size) {
    return static_cast<UINT>(text.size() + 1);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<UINT>(text.size());
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// The first of the candidate names (compared without regard to ASCII case) in folder.
std::optional<std::string> FindNameInFolder(const std::string& folder,
                                            const std::vector<std::string>& candidates) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  std::string bestName;
  // A rank equal to candidates.size() means nothing has matched yet.
  std::size_t bestRank = candidates.size();
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!EqualsIgnoreAsciiCase(name, candidates[i])) {
        continue;
      }
      // Between several entries that match the same candidate, the byte-wise smallest name wins.
      // For candidate "a.ini" with entries "a.INI" and "A.ini", the result is "A.ini".
      if (i < bestRank || (i == bestRank && name < bestName)) {
        bestName = std::string(name);
        best = folder + "/" + bestName;
        bestRank = i;
      }
      // An entry counts only for the first candidate it matches.
      break;
    }
  }
  ::closedir(dir);
  return best;
}

std::string OwnLibraryPath() {
  Dl_info info{};
  // dladdr on one of this library's own functions gives the file of the shared object that holds
  // it. The result is empty if that is unknown.
  if (::dladdr(reinterpret_cast<void*>(&OwnLibraryPath), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  return info.dli_fname;
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink writes no NUL, so the length n builds the string. A failure gives ".".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) {
    return ".";
  }
  std::string exe(buffer, static_cast<std::size_t>(n));
  return std::string(SplitAtLastSeparator(exe).first);
}

} // namespace qnvwin32

extern "C" {

// Reads the calling thread's own value set through SetLastError or Fail.
DWORD WINAPI GetLastError(void) {
  return qnvwin32::tLastError;
}
void WINAPI SetLastError(DWORD dwErrCode) {
  qnvwin32::tLastError = dwErrCode;
}

} // extern "C"
