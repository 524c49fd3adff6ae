// The profile calls: INI files read and written as Windows' GetPrivateProfileStringA and
// WritePrivateProfileStringA do, on the suite's one INI rule set (text/IniDocument), and the
// process's current folder.
//
// Other programs read these files while we write them (the library's record files, "skin.ini"),
// so every write goes to the file at once: under an exclusive lock on the file, a new file is
// written beside it and renamed over it, so a reader sees the old content or the new, never a
// torn one. A writer that waited for the lock checks that the name still holds the file it locked;
// when another writer replaced it meanwhile, it locks the new one. Each process keeps the parsed
// files it used, checked against the file's identity, size and time at every call, so a run of
// writes into one file never parses it again.
//
// The replaced file is held open by our lock until the write ends, so closing it is what frees
// its blocks, which on some disks costs more than the whole write; a helper thread does that
// while the caller goes on.
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Internal.h"
#include "qnvwin32/Paths.h"
#include "text/Gbk.h"
#include "text/IniDocument.h"

namespace qnvwin32 {

namespace {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};

  static FileIdentity Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct CachedProfile {
  std::string hostPath;
  FileIdentity identity;
  text::IniDocument document;
};

// A handful of files is in use at a time (the index, a record, "skin.ini"); the most recently
// used stay.
constexpr std::size_t kCachedProfiles = 16;

struct ProfileCache {
  std::mutex mutex; // guards profiles and the documents in them
  std::list<CachedProfile> profiles;
};

ProfileCache& Cache() {
  static auto* cache = new ProfileCache;
  return *cache;
}

// The cached document of hostPath when the file is still the one it was parsed from, moved to the
// front; nullptr otherwise. The caller holds the cache's mutex.
text::IniDocument* Cached(ProfileCache& cache, const std::string& hostPath,
                          const FileIdentity& identity) {
  for (auto it = cache.profiles.begin(); it != cache.profiles.end(); ++it) {
    if (it->hostPath == hostPath) {
      if (!(it->identity == identity)) {
        cache.profiles.erase(it);
        return nullptr;
      }
      cache.profiles.splice(cache.profiles.begin(), cache.profiles, it);
      return &cache.profiles.front().document;
    }
  }
  return nullptr;
}

text::IniDocument& Remember(ProfileCache& cache, const std::string& hostPath,
                            const FileIdentity& identity, text::IniDocument document) {
  cache.profiles.remove_if([&](const CachedProfile& p) { return p.hostPath == hostPath; });
  cache.profiles.push_front({hostPath, identity, std::move(document)});
  if (cache.profiles.size() > kCachedProfiles) {
    cache.profiles.pop_back();
  }
  return cache.profiles.front().document;
}

void Forget(ProfileCache& cache, const std::string& hostPath) {
  cache.profiles.remove_if([&](const CachedProfile& p) { return p.hostPath == hostPath; });
}

std::optional<std::string> ReadFd(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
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

// A bare file name lies in the Windows folder, as Windows looks for "win.ini" style files.
std::string ProfilePath(std::string_view fileName) {
  if (fileName.find_first_of("\\/") == std::string_view::npos &&
      !(fileName.size() >= 2 && fileName[1] == ':')) {
    return WindowsFolder() + "\\" + std::string(fileName);
  }
  return std::string(fileName);
}

// The whole file behind a drive that is not a host folder (a virtual or physical CD), through
// the file calls; nullopt when it cannot be read.
std::optional<std::string> ReadThroughFileCalls(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  DWORD done = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &done, nullptr) != FALSE) && done > 0) {
    content.append(buffer, done);
  }
  CloseHandle(file);
  return ok ? std::optional<std::string>(std::move(content)) : std::nullopt;
}

// Runs answer on the document of a profile file; a missing or unreadable file is an empty one.
template <typename Answer> DWORD WithProfile(const std::string& path, Answer answer) {
  ResolvedPath r = ResolvePath(path);
  if (r.kind != ResolvedPath::Kind::HostFile) {
    std::optional<std::string> bytes =
        r.kind == ResolvedPath::Kind::ProviderDrive ? ReadThroughFileCalls(path) : std::nullopt;
    return answer(bytes ? text::IniDocument::FromBytes(*bytes) : text::IniDocument());
  }
  UniqueFd fd(::open(r.host.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return answer(text::IniDocument());
  }
  FileIdentity identity = FileIdentity::Of(st);
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (text::IniDocument* document = Cached(cache, r.host, identity)) {
    return answer(*document);
  }
  std::optional<std::string> bytes = ReadFd(fd.Get());
  if (!bytes) {
    return answer(text::IniDocument());
  }
  // A file changed while it was read is answered but not kept.
  struct stat after {};
  if (::fstat(fd.Get(), &after) != 0 || !(FileIdentity::Of(after) == identity)) {
    return answer(text::IniDocument::FromBytes(*bytes));
  }
  return answer(Remember(cache, r.host, identity, text::IniDocument::FromBytes(*bytes)));
}

// Copies a value: the length when it fits; a value cut to the buffer gives size - 1, as Windows
// says, and never ends in part of a character.
DWORD CopyProfileString(std::string_view value, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  if (value.size() < size) {
    std::memcpy(buffer, value.data(), value.size());
    buffer[value.size()] = '\0';
    return static_cast<DWORD>(value.size());
  }
  std::string_view kept = text::FitUtf8Bytes(value, size - 1);
  std::memcpy(buffer, kept.data(), kept.size());
  std::memset(buffer + kept.size(), 0, size - kept.size());
  return size - 1;
}

// Copies names as a list, each ended by a NUL and the list by another; a list cut to the buffer
// gives size - 2.
DWORD CopyProfileList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty()) {
      buffer[1] = '\0';
    }
    return static_cast<DWORD>(list.size());
  }
  std::string_view kept = text::FitUtf8Bytes(list, size - 2);
  std::memcpy(buffer, kept.data(), kept.size());
  std::memset(buffer + kept.size(), 0, size - kept.size());
  return size - 2;
}

// A CR or LF would end the line and let the rest be read as a section or key of its own (the
// record files hold comments typed by the user): each becomes a blank.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return line;
}

struct ProfileWrite {
  std::string section;
  std::optional<std::string> key;   // none: erase the section
  std::optional<std::string> value; // none: delete the key
};

// Closes the descriptors of replaced files on a thread of its own. Past a backlog the caller
// closes its own, so a long run of writes never holds more than a few freed files open.
class ReplacedFileCloser {
public:
  void Close(UniqueFd fd) {
    std::unique_lock lock(mutex_);
    // The copy the thread is closing counts too: it is still open until its close returns.
    if (waiting_.size() + closing_ >= kBacklog) {
      lock.unlock();
      return; // fd closes here
    }
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    waiting_.push_back(std::move(fd));
    ready_.notify_one();
  }

private:
  static constexpr std::size_t kBacklog = 8;

  [[noreturn]] void Run() {
    for (;;) {
      UniqueFd fd;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !waiting_.empty(); });
        fd = std::move(waiting_.front());
        waiting_.pop_front();
        closing_ = 1;
      }
      fd = UniqueFd();
      std::lock_guard lock(mutex_);
      closing_ = 0;
    }
  }

  std::mutex mutex_; // guards waiting_, closing_ and started_
  std::condition_variable ready_;
  std::deque<UniqueFd> waiting_;
  std::size_t closing_ = 0; // 1 while the thread closes a copy it took
  bool started_ = false;
};

ReplacedFileCloser& Closer() {
  static auto* closer = new ReplacedFileCloser; // its thread outlives every static destructor
  return *closer;
}

// Writes the new content beside the file and renames it over, keeping the file's mode. No
// fsync: the profile calls never flushed to disk either, and the rename alone keeps readers
// from seeing a torn file.
DWORD Replace(const std::string& hostPath, std::string_view content, mode_t mode,
              FileIdentity* identity) {
  auto [folder, name] = SplitAtLastSeparator(hostPath);
  std::string temp = std::string(folder) + "/." + std::string(name) + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  DWORD error = ::fchmod(fd.Get(), mode) == 0 ? ERROR_SUCCESS : ErrorFromErrno(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  while (error == ERROR_SUCCESS && left > 0) {
    ssize_t n = ::write(fd.Get(), data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error = n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  struct stat st {};
  if (error == ERROR_SUCCESS && ::fstat(fd.Get(), &st) != 0) {
    error = ErrorFromErrno(errno);
  }
  if (error == ERROR_SUCCESS && ::rename(temp.c_str(), hostPath.c_str()) != 0) {
    error = ErrorFromErrno(errno);
  }
  if (error != ERROR_SUCCESS) {
    ::unlink(temp.c_str());
    return error;
  }
  *identity = FileIdentity::Of(st);
  return ERROR_SUCCESS;
}

DWORD WriteProfile(const std::string& path, const ProfileWrite& change) {
  ResolvedPath r = ResolvePath(path);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return r.error;
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    return ERROR_ACCESS_DENIED;
  }
  bool erasing = !change.key || !change.value;
  UniqueFd fd;
  struct stat st {};
  for (;;) {
    struct stat named {};
    if (::stat(r.host.c_str(), &named) == 0) {
      if (S_ISDIR(named.st_mode) || (named.st_mode & 0222) == 0) {
        return ERROR_ACCESS_DENIED; // a read-only file stays as it is, as on Windows
      }
    } else if (errno != ENOENT) {
      return ErrorFromErrno(errno);
    } else if (erasing) {
      DWORD missing = ErrorForMissing(r.host);
      return missing == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : missing;
    }
    fd = UniqueFd(::open(r.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
      return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    }
    while (::flock(fd.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        return ErrorFromErrno(errno);
      }
    }
    if (::fstat(fd.Get(), &st) != 0) {
      return ErrorFromErrno(errno);
    }
    if (::stat(r.host.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
      break;
    }
    // Another writer replaced the file while we waited: lock the one the name holds now.
  }

  FileIdentity identity = FileIdentity::Of(st);
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  text::IniDocument* document = Cached(cache, r.host, identity);
  if (document == nullptr) {
    std::optional<std::string> bytes = ReadFd(fd.Get());
    if (!bytes) {
      return ERROR_READ_FAULT;
    }
    document = &Remember(cache, r.host, identity, text::IniDocument::FromBytes(*bytes));
  }
  bool changed = true;
  if (!change.key) {
    changed = document->EraseSection(change.section);
  } else if (!change.value) {
    changed = document->DeleteKey(change.section, *change.key);
  } else {
    document->SetValue(change.section, *change.key, *change.value);
  }
  if (!changed) {
    return ERROR_SUCCESS;
  }
  FileIdentity written;
  DWORD error = Replace(r.host, document->ToBytes(), st.st_mode & 07777, &written);
  if (error != ERROR_SUCCESS) {
    Forget(cache, r.host); // the document holds a change the file does not
    return error;
  }
  cache.profiles.front().identity = written; // the document is at the front since the lookup
  // The lock goes now; the replaced file's last descriptor closes off this thread.
  ::flock(fd.Get(), LOCK_UN);
  Closer().Close(std::move(fd));
  return ERROR_SUCCESS;
}

} // namespace

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, CopyProfileString("", lpReturnedString, nSize));
  }
  std::string path = ProfilePath(lpFileName);
  if (lpAppName == nullptr) {
    return WithProfile(path, [&](const text::IniDocument& doc) {
      return CopyProfileList(doc.SectionNames(), lpReturnedString, nSize);
    });
  }
  if (lpKeyName == nullptr) {
    return WithProfile(path, [&](const text::IniDocument& doc) {
      return CopyProfileList(doc.Keys(lpAppName), lpReturnedString, nSize);
    });
  }
  return WithProfile(path, [&](const text::IniDocument& doc) {
    std::optional<std::string> value = doc.Value(lpAppName, lpKeyName);
    if (value) {
      return CopyProfileString(*value, lpReturnedString, nSize);
    }
    std::string_view fallback = lpDefault != nullptr ? lpDefault : "";
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) {
      fallback.remove_suffix(1);
    }
    return CopyProfileString(fallback, lpReturnedString, nSize);
  });
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                       LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (lpAppName == nullptr) {
    // All three NULL asks Windows to flush its cache; ours never holds unwritten changes.
    return lpKeyName == nullptr && lpString == nullptr ? TRUE
                                                       : Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  ProfileWrite change;
  change.section = OneLine(lpAppName);
  if (change.section.find(']') != std::string::npos) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (lpKeyName != nullptr) {
    change.key = OneLine(lpKeyName);
    if (change.key->find('=') != std::string::npos) {
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (lpString != nullptr) {
      change.value = OneLine(lpString);
    }
  }
  DWORD error = WriteProfile(ProfilePath(lpFileName), change);
  if (error != ERROR_SUCCESS) {
    return Fail(error, FALSE);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char host[PATH_MAX];
  if (::getcwd(host, sizeof host) == nullptr) {
    return Fail(ErrorFromErrno(errno), 0u);
  }
  return CopyOutString(WindowsPathFromHost(host), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (lpPathName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  ResolvedPath r = ResolvePath(lpPathName);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, FALSE);
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    // The process's folder is a host folder; the drives of the kernel and of the CD drives have
    // none.
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    return Fail(ErrorForMissing(r.host), FALSE);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(ERROR_DIRECTORY, FALSE);
  }
  if (::chdir(r.host.c_str()) != 0) {
    return Fail(ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

} // extern "C"
