// File calls: CreateFileA and the calls on its handles, copy, delete, folders, attributes,
// searches with Windows' wildcards, drive types and the system's folders.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "Providers.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {

// Owns a host file descriptor, closed when the last reference to the object goes; CloseHandle only
// drops the table's reference.
class FileObject : public KernelObject {
public:
  explicit FileObject(UniqueFd fd) : fd(std::move(fd)) {}
  UniqueFd fd;
};

// A search's results, taken whole and sorted by FindFirstFileA; next is the index FindNextFileA
// hands out next.
class FindObject : public KernelObject {
public:
  std::mutex mutex; // guards next
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// Example: tv_sec 0 gives 116444736000000000, which is high 0x019DB1DE and low 0xD53E8000.
FILETIME FileTimeFrom(const timespec& t) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  std::uint64_t value = static_cast<std::uint64_t>(t.tv_sec + kEpochDifference) * 10000000ULL +
                        static_cast<std::uint64_t>(t.tv_nsec / 100);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// A folder is FILE_ATTRIBUTE_DIRECTORY, anything else FILE_ATTRIBUTE_ARCHIVE. A file whose owner
// write bit is clear (mode 0444) is also read-only, whoever the caller is.
DWORD AttributesFrom(const struct stat& st) {
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes;
}

// Callers stat through links, so whether the name itself is a link needs a separate lstat.
DWORD LinkAttribute(const std::string& hostPath) {
  struct stat link {};
  return ::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
             ? FILE_ATTRIBUTE_REPARSE_POINT
             : 0;
}

// A name that does not fit cFileName with its NUL is refused, and the caller skips that entry.
// Folders report size 0. The memset leaves every field not set here zero.
bool FillFindData(const std::string& name, const struct stat& st, WIN32_FIND_DATAA* data) {
  if (name.size() >= sizeof data->cFileName) {
    return false;
  }
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesFrom(st);
  data->ftCreationTime = FileTimeFrom(st.st_ctim);
  data->ftLastAccessTime = FileTimeFrom(st.st_atim);
  data->ftLastWriteTime = FileTimeFrom(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    auto size = static_cast<std::uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
  }
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// Only ASCII letters fold; other bytes, including UTF-8 sequences, compare exactly.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// '*' and '?' as FindFirstFile knows them; '?' stands for one character, which in UTF-8 may be
// several bytes.
bool Glob(std::string_view pattern, std::string_view name) {
  // Matching is greedy with one backtrack point: star is the pattern index of the last '*', and
  // mark is where its match in name ends. On a mismatch, the star swallows one more byte and
  // matching restarts after it. For "a*c" against "abcbc", 'c' first matches at index 2. Then the
  // name continues with no pattern left, the star grows to "bcb", and the final 'c' matches.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto charLength = [&name](std::size_t at) {
    std::size_t len = 1;
    // Continuation bytes of UTF-8 look like 10xxxxxx, so "é" (C3 A9) counts as one character of 2
    // bytes.
    while (at + len < name.size() && (static_cast<unsigned char>(name[at + len]) & 0xC0) == 0x80) {
      ++len;
    }
    return len;
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += charLength(n);
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && Fold(pattern[p]) == Fold(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, so "abc*" matches "abc".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Windows' extra rules on top of the plain wildcards: "*.*" is everything, a trailing "." asks
// for names without an extension, and "name.*" also finds "name".
bool MatchesMask(std::string_view mask, std::string_view name) {
  // mask must not be empty; FindFirstFileA refuses an empty mask before calling.
  if (mask == "*" || mask == "*.*") {
    return true;
  }
  bool noDot = name.find('.') == std::string_view::npos;
  // "*." matches "README" but not "a.txt". "abc.." is first cut to "abc" and then needs a name
  // without a dot.
  if (mask.back() == '.') {
    while (!mask.empty() && mask.back() == '.') {
      mask.remove_suffix(1);
    }
    return noDot && Glob(mask, name);
  }
  // "name.*" finds "name" through this branch; names with a dot go through the plain Glob below.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && noDot &&
      Glob(mask.substr(0, mask.size() - 2), name)) {
    return true;
  }
  return Glob(mask, name);
}

// Entries come back in the order NTFS gives them: by name without regard to case.
bool FindOrder(const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
  // "." sorts first and ".." second, then names compare without ASCII case. Names equal that way
  // put the shorter first, then the byte-wise smaller, so "B" comes before "b".
  std::string_view x(a.cFileName), y(b.cFileName);
  auto rank = [](std::string_view s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
  if (rank(x) != rank(y)) {
    return rank(x) < rank(y);
  }
  // Without regard to ASCII case first, then exactly; no copies, as a folder may hold thousands.
  auto lower = [](char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  };
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (lower(x[i]) != lower(y[i])) {
      return lower(x[i]) < lower(y[i]);
    }
  }
  // A name that is a prefix of the other, without regard to case, comes first: "ab" before "abc".
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Reads everything a device or file object holds, for copying off a provider's drive.
DWORD CopyDeviceToFd(Device& source, int fd) {
  // Reads in 1 MiB steps until the device reports 0 bytes, writing each piece fully before the
  // next read.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (DWORD error = source.Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return error;
    }
    if (got == 0) {
      return ERROR_SUCCESS;
    }
    // write may take less than asked; the loop resumes at done until the whole piece is written.
    for (DWORD done = 0; done < got;) {
      ssize_t n = ::write(fd, buffer.data() + done, got - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return ErrorFromErrno(errno);
      }
      done += static_cast<DWORD>(n);
    }
  }
}

// Same loop as CopyDeviceToFd for two host descriptors; interrupted reads and writes are retried.
DWORD CopyFdToFd(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return ErrorFromErrno(errno);
    }
    if (got == 0) {
      return ERROR_SUCCESS;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t n = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return ErrorFromErrno(errno);
      }
      done += n;
    }
  }
}

std::unique_ptr<Device> OpenOnProvider(const ResolvedPath& r, DWORD access, DWORD disposition,
                                       DWORD* error) {
  UINT type = DRIVE_UNKNOWN;
  // DriveProviderFor also reports the drive type, which decides the read-only rule below.
  DriveProvider* provider = DriveProviderFor(r.letter, &type);
  if (provider == nullptr) {
    *error = ERROR_NOT_READY; // a CD drive whose owner is not running
    return nullptr;
  }
  // On a CD, writing access or a disposition that may create or truncate is refused before the
  // provider is asked.
  if (type == DRIVE_CDROM && ((access & (GENERIC_WRITE | GENERIC_ALL)) != 0 ||
                              (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS))) {
    *error = ERROR_ACCESS_DENIED; // a CD is read-only: nothing on it is written or made
    return nullptr;
  }
  return provider->OpenFile(r.letter, r.inner, access, disposition, error);
}

// A letter without a running provider is ERROR_NOT_READY, as a CD drive with no owner.
bool ProviderVolume(char letter, VolumeInfo* volume, DWORD* error) {
  DriveProvider* provider = DriveProviderFor(letter, nullptr);
  if (provider == nullptr) {
    *error = ERROR_NOT_READY;
    return false;
  }
  return provider->Volume(letter, volume, error);
}

// A host folder's drive as a fixed disk: no label, a serial number from the folder's file
// system and inode, so that it stays the same across runs.
bool HostVolume(const std::string& hostFolder, VolumeInfo* volume, DWORD* error) {
  struct stat st {};
  struct statvfs vfs {};
  if (::stat(hostFolder.c_str(), &st) != 0 || ::statvfs(hostFolder.c_str(), &vfs) != 0) {
    *error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    return false;
  }
  // The device and inode are folded into 32 bits. For dev 1 and inode 2, id is 0x100000002 and the
  // serial 0x00000003. The same folder keeps the same serial across runs while it is not
  // recreated.
  std::uint64_t id = (static_cast<std::uint64_t>(st.st_dev) << 32) ^ st.st_ino;
  volume->serialNumber = static_cast<DWORD>(id ^ (id >> 32));
  volume->maxComponentLength = 255;
  volume->flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  volume->fileSystem = "NTFS";
  // Sizes are counted in fragment units (f_frsize), as statvfs defines them. freeBytes uses the
  // blocks available to unprivileged users.
  volume->totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  volume->freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

// "\\server\share\" and nothing below it.
bool ShareRoot(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() < 5 || !separator(path[0]) || !separator(path[1])) {
    return false;
  }
  path.remove_prefix(2);
  path.remove_suffix(1);
  std::size_t parts = 1;
  for (char c : path) {
    parts += separator(c) ? 1 : 0;
  }
  // A leading or trailing separator after the strip ("\\\srv\" or "\\srv\\") would mean an empty
  // server or share part.
  return parts == 2 && !separator(path.front()) && !separator(path.back());
}

char CurrentDriveLetter() {
  char buffer[PATH_MAX];
  // A failing getcwd falls back to "/", and the letter is whatever drive maps the host root.
  std::string cwd = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  return WindowsPathFromHost(cwd)[0];
}

} // namespace

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

// The path is resolved first: device paths go to the device providers, provider drives go to their
// provider, and only host files reach the open below. Share mode, security attributes and template
// are not used.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                          HANDLE /*hTemplateFile*/) {
  if (lpFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  ResolvedPath r = ResolvePath(lpFileName);
  switch (r.kind) {
  case ResolvedPath::Kind::Invalid:
    return Fail(r.error, INVALID_HANDLE_VALUE);
  case ResolvedPath::Kind::Device: {
    // "\\.\X:" opens what the letter's link names; a letter without one names nothing.
    if (r.inner.size() == 2 && r.inner[1] == ':' &&
        CurrentDriveLetters()->Find(r.inner[0]) == nullptr) {
      return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    // Providers are asked in order. ERROR_FILE_NOT_FOUND means the name is not that provider's and
    // the next is asked. Any other error ends the search with that error.
    for (DeviceProvider* provider : DeviceProviders()) {
      DWORD error = ERROR_FILE_NOT_FOUND;
      if (std::unique_ptr<Device> device = provider->OpenDevice(r.inner, dwDesiredAccess, &error)) {
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::make_shared<DeviceObject>(std::move(device)));
      }
      if (error != ERROR_FILE_NOT_FOUND) {
        return Fail(error, INVALID_HANDLE_VALUE);
      }
    }
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  case ResolvedPath::Kind::ProviderDrive: {
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<Device> file =
        OpenOnProvider(r, dwDesiredAccess, dwCreationDisposition, &error);
    if (!file) {
      return Fail(error, INVALID_HANDLE_VALUE);
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<DeviceObject>(std::move(file)));
  }
  case ResolvedPath::Kind::HostFile:
    break;
  }

  // GENERIC_ALL counts as both reading and writing.
  bool write = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  bool read = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  struct stat st {};
  // Existence is checked before the open to choose the error for missing paths and to report
  // ERROR_ALREADY_EXISTS afterwards.
  bool existed = ::stat(r.host.c_str(), &st) == 0;
  switch (dwCreationDisposition) {
  case CREATE_NEW:
    flags |= O_CREAT | O_EXCL;
    break;
  case CREATE_ALWAYS:
    flags |= O_CREAT | O_TRUNC;
    break;
  case OPEN_EXISTING:
    break;
  case OPEN_ALWAYS:
    flags |= O_CREAT;
    break;
  // Truncating needs write access, as on Windows.
  case TRUNCATE_EXISTING:
    if (!write) {
      return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    flags |= O_TRUNC;
    break;
  default:
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (existed && S_ISDIR(st.st_mode)) {
    // A folder opens only for its metadata, and only when the caller says it means a folder.
    if ((dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 || write) {
      return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // The flags are replaced, so O_CREAT and O_TRUNC from the disposition never reach a folder.
    flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  // Missing paths fail here with the file-or-folder distinction of ErrorForMissing instead of the
  // open's bare ENOENT.
  if (!existed &&
      (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)) {
    return Fail(ErrorForMissing(r.host), INVALID_HANDLE_VALUE);
  }
  // FILE_ATTRIBUTE_READONLY makes a new file 0444; the process umask still applies, and an
  // existing file's mode is not changed.
  mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  UniqueFd fd(::open(r.host.c_str(), flags, mode));
  if (!fd.Valid()) {
    int err = errno;
    return Fail(err == ENOENT ? ErrorForMissing(r.host) : ErrorFromErrno(err),
                INVALID_HANDLE_VALUE);
  }
  // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file but report ERROR_ALREADY_EXISTS, as
  // Windows does; everything else clears the error.
  bool reported =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reported ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(std::make_shared<FileObject>(std::move(fd)));
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = 0;
  }
  std::shared_ptr<KernelObject> object = LookupHandle(hFile);
  // Device and provider handles go to their Device; only FileObject handles read the host
  // descriptor below.
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    DWORD got = 0;
    DWORD error = device->device->Read(lpBuffer, nNumberOfBytesToRead, &got);
    if (lpNumberOfBytesRead != nullptr) {
      *lpNumberOfBytesRead = got;
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error, FALSE);
  }
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (!file) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // Short reads happen only at the end of the file: a regular file hands out all it has.
  auto* out = static_cast<char*>(lpBuffer);
  // -1 means the current file position. An OVERLAPPED supplies an absolute 64-bit offset, read
  // with pread, which leaves the position where it was. The call still completes before returning.
  off_t offset = -1;
  if (lpOverlapped != nullptr) {
    offset = static_cast<off_t>((static_cast<std::uint64_t>(lpOverlapped->u.s.OffsetHigh) << 32) |
                                lpOverlapped->u.s.Offset);
  }
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t n = offset >= 0 ? ::pread(file->fd.Get(), out + done, nNumberOfBytesToRead - done,
                                      offset + done)
                            : ::read(file->fd.Get(), out + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      if (lpNumberOfBytesRead != nullptr) {
        *lpNumberOfBytesRead = done;
      }
      // A folder opened with FILE_FLAG_BACKUP_SEMANTICS cannot be read and answers
      // ERROR_INVALID_FUNCTION. On error, the count already read is still reported.
      return Fail(errno == EISDIR ? ERROR_INVALID_FUNCTION : ErrorFromErrno(errno), FALSE);
    }
    if (n == 0) {
      break;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead != nullptr) {
    *lpNumberOfBytesRead = done;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = 0;
  }
  std::shared_ptr<KernelObject> object = LookupHandle(hFile);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    DWORD put = 0;
    DWORD error = device->device->Write(lpBuffer, nNumberOfBytesToWrite, &put);
    if (lpNumberOfBytesWritten != nullptr) {
      *lpNumberOfBytesWritten = put;
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error, FALSE);
  }
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (!file) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  const auto* in = static_cast<const char*>(lpBuffer);
  off_t offset = -1;
  if (lpOverlapped != nullptr) {
    offset = static_cast<off_t>((static_cast<std::uint64_t>(lpOverlapped->u.s.OffsetHigh) << 32) |
                                lpOverlapped->u.s.Offset);
  }
  DWORD done = 0;
  // Loops until all bytes are written, so a short write from the host is retried, not passed on.
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = offset >= 0 ? ::pwrite(file->fd.Get(), in + done, nNumberOfBytesToWrite - done,
                                       offset + done)
                            : ::write(file->fd.Get(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (lpNumberOfBytesWritten != nullptr) {
        *lpNumberOfBytesWritten = done;
      }
      // A write of 0 bytes is reported as a full disk. EBADF means the descriptor was opened
      // without write access, which Windows calls access denied.
      return Fail(n == 0           ? ERROR_DISK_FULL
                  : errno == EBADF ? ERROR_ACCESS_DENIED
                                   : ErrorFromErrno(errno),
                  FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten != nullptr) {
    *lpNumberOfBytesWritten = done;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
  // With lpDistanceToMoveHigh, the distance is the 64-bit value high:low. Without it, the low part
  // is sign-extended. So low 0xFFFFFFFF with high 0 moves forward 4294967295 bytes, while without
  // a high part it moves back by 1.
  std::int64_t distance =
      lpDistanceToMoveHigh != nullptr
          ? static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh))
                 << 32) |
                static_cast<std::uint32_t>(lDistanceToMove))
          : static_cast<std::int64_t>(lDistanceToMove);
  // kWhence is indexed by dwMoveMethod (FILE_BEGIN 0, FILE_CURRENT 1, FILE_END 2), so larger
  // values are refused first.
  if (dwMoveMethod > FILE_END) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  std::uint64_t position = 0;
  std::shared_ptr<KernelObject> object = LookupHandle(hFile);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    if (DWORD error = device->device->Seek(distance, dwMoveMethod, &position)) {
      return Fail(error, INVALID_SET_FILE_POINTER);
    }
  } else if (auto file = std::dynamic_pointer_cast<FileObject>(object)) {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The target is worked out in advance so a move before the start fails with
    // ERROR_NEGATIVE_SEEK rather than the host's EINVAL.
    off_t at = ::lseek(file->fd.Get(), 0, SEEK_CUR);
    off_t base = dwMoveMethod == FILE_BEGIN ? 0 : at;
    if (dwMoveMethod == FILE_END) {
      struct stat st {};
      base = ::fstat(file->fd.Get(), &st) == 0 ? st.st_size : 0;
    }
    if (base + distance < 0) {
      return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
    }
    off_t moved = ::lseek(file->fd.Get(), static_cast<off_t>(distance), kWhence[dwMoveMethod]);
    if (moved < 0) {
      return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    }
    position = static_cast<std::uint64_t>(moved);
  } else {
    return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  }
  // The high half of the new position is written back through the same pointer that carried the
  // distance's high half.
  if (lpDistanceToMoveHigh != nullptr) {
    *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  }
  // A position whose low half is 0xFFFFFFFF is told apart from failure by the cleared error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::uint64_t size = 0;
  std::shared_ptr<KernelObject> object = LookupHandle(hFile);
  if (auto device = std::dynamic_pointer_cast<DeviceObject>(object)) {
    // Devices report their own size; files use fstat. Any other object is an invalid handle.
    if (DWORD error = device->device->Size(&size)) {
      return Fail(error, INVALID_FILE_SIZE);
    }
  } else if (auto file = std::dynamic_pointer_cast<FileObject>(object)) {
    struct stat st {};
    if (::fstat(file->fd.Get(), &st) != 0) {
      return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
    }
    size = static_cast<std::uint64_t>(st.st_size);
  } else {
    return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  }
  if (lpFileSizeHigh != nullptr) {
    *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  }
  // Cleared so that a size whose low half is 0xFFFFFFFF (INVALID_FILE_SIZE) is told apart from
  // failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                             PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod) {
  // high goes in as the distance's upper half and comes back as the position's upper half.
  LONG high = liDistanceToMove.u.HighPart;
  DWORD low =
      SetFilePointer(hFile, static_cast<LONG>(liDistanceToMove.u.LowPart), &high, dwMoveMethod);
  // Relies on SetFilePointer clearing the error on success, since its low result may legitimately
  // equal INVALID_SET_FILE_POINTER.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    return FALSE;
  }
  if (lpNewFilePointer != nullptr) {
    lpNewFilePointer->QuadPart = static_cast<LONGLONG>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low);
  }
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  DWORD high = 0;
  DWORD low = GetFileSize(hFile, &high);
  // Same check as SetFilePointerEx: GetFileSize clears the error on success.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    return FALSE;
  }
  if (lpFileSize != nullptr) {
    lpFileSize->QuadPart = static_cast<LONGLONG>((static_cast<std::uint64_t>(high) << 32) | low);
  }
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  // Only host files can be cut; device and provider handles are refused as read-only, unknown
  // handles as invalid.
  auto file = LookupHandleAs<FileObject>(hFile);
  if (!file) {
    // Files of the drives' providers are read-only.
    return Fail(LookupHandle(hFile) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE, FALSE);
  }
  off_t at = ::lseek(file->fd.Get(), 0, SEEK_CUR);
  // The file is set to the current position, which also grows it. At position 100 in a 50-byte
  // file, it becomes 100 bytes with zeros after the old end.
  if (at < 0 || ::ftruncate(file->fd.Get(), at) != 0) {
    return Fail(errno == EFBIG ? ERROR_DISK_FULL : ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

// Linux keeps no creation time to set; the access and write times are set as given, a null or
// zero FILETIME leaves its time as it is.
BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* /*lpCreationTime*/,
                        const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime) {
  auto file = LookupHandleAs<FileObject>(hFile);
  if (!file) {
    return Fail(LookupHandle(hFile) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE, FALSE);
  }
  auto toTimespec = [](const FILETIME* t) {
    // UTIME_OMIT tells futimens to keep that time.
    timespec out{0, UTIME_OMIT};
    if (t == nullptr || (t->dwLowDateTime == 0 && t->dwHighDateTime == 0)) {
      return out;
    }
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    std::uint64_t value = (static_cast<std::uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime;
    // The FILETIME is split into whole seconds since 1601, shifted to 1970, and a remainder of
    // 100-ns units turned into nanoseconds. 116444736000000000 gives tv_sec 0, tv_nsec 0.
    out.tv_sec =
        static_cast<time_t>(static_cast<std::int64_t>(value / 10000000ULL) - kEpochDifference);
    out.tv_nsec = static_cast<long>(value % 10000000ULL) * 100;
    return out;
  };
  // futimens takes the access time first and the modification time second.
  timespec times[2] = {toTimespec(lpLastAccessTime), toTimespec(lpLastWriteTime)};
  if (::futimens(file->fd.Get(), times) != 0) {
    return Fail(ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation) {
  if (lpFileName == nullptr || lpFileInformation == nullptr ||
      fInfoLevelId != GetFileExInfoStandard) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  ResolvedPath r = ResolvePath(lpFileName);
  // Paths that are not host files get only their attributes; times and sizes stay zero.
  if (r.kind != ResolvedPath::Kind::HostFile) {
    // Drives of the providers tell attributes and sizes through their listings.
    DWORD attributes = GetFileAttributesA(lpFileName);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return FALSE;
    }
    std::memset(out, 0, sizeof *out);
    out->dwFileAttributes = attributes;
    return TRUE;
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? ErrorForMissing(r.host) : ErrorFromErrno(errno), FALSE);
  }
  WIN32_FIND_DATAA data;
  // An empty name always fits, so FillFindData only converts the stat fields here.
  if (!FillFindData("", st, &data)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  out->dwFileAttributes = data.dwFileAttributes | LinkAttribute(r.host);
  out->ftCreationTime = data.ftCreationTime;
  out->ftLastAccessTime = data.ftLastAccessTime;
  out->ftLastWriteTime = data.ftLastWriteTime;
  out->nFileSizeHigh = data.nFileSizeHigh;
  out->nFileSizeLow = data.nFileSizeLow;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Works on every kind of handle, since the table holds all of them. A caller still using the
// object keeps it alive after the handle is gone.
BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!RemoveHandle(hObject)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                            DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                            LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  std::shared_ptr<KernelObject> object = LookupHandle(hDevice);
  if (lpBytesReturned != nullptr) {
    *lpBytesReturned = 0;
  }
  auto device = std::dynamic_pointer_cast<DeviceObject>(object);
  if (!device) {
    // A known handle that is not a device answers ERROR_INVALID_FUNCTION; an unknown one
    // ERROR_INVALID_HANDLE.
    return Fail(object ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE, FALSE);
  }
  DWORD returned = 0;
  // An OVERLAPPED is passed on only as a flag; the request still completes within this call.
  DWORD error = device->device->IoControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                          nOutBufferSize, &returned, lpOverlapped != nullptr);
  if (lpBytesReturned != nullptr) {
    *lpBytesReturned = returned;
  }
  return error == ERROR_SUCCESS ? TRUE : Fail(error, FALSE);
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  ResolvedPath from = ResolvePath(lpExistingFileName);
  ResolvedPath to = ResolvePath(lpNewFileName);
  if (from.kind == ResolvedPath::Kind::Invalid) {
    return Fail(from.error, FALSE);
  }
  if (to.kind == ResolvedPath::Kind::Invalid) {
    return Fail(to.error, FALSE);
  }
  // The target must be a host file. A device cannot be a source; a provider drive can.
  if (to.kind != ResolvedPath::Kind::HostFile || from.kind == ResolvedPath::Kind::Device) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }

  std::unique_ptr<Device> sourceDevice;
  UniqueFd sourceFd;
  struct stat sourceStat {};
  if (from.kind == ResolvedPath::Kind::ProviderDrive) {
    DWORD error = ERROR_SUCCESS;
    sourceDevice = OpenOnProvider(from, GENERIC_READ, OPEN_EXISTING, &error);
    if (!sourceDevice) {
      return Fail(error, FALSE);
    }
    // A provider's file has no host mode, so the copy is made 0644 and its times are left as the
    // copy's own.
    sourceStat.st_mode = S_IFREG | 0644;
  } else {
    sourceFd = UniqueFd(::open(from.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (!sourceFd.Valid()) {
      return Fail(errno == ENOENT ? ErrorForMissing(from.host) : ErrorFromErrno(errno), FALSE);
    }
    // A folder cannot be copied and answers ERROR_ACCESS_DENIED.
    if (::fstat(sourceFd.Get(), &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode)) {
      return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
  }

  struct stat targetStat {};
  bool targetExists = ::stat(to.host.c_str(), &targetStat) == 0;
  if (targetExists && bFailIfExists) {
    return Fail(ERROR_FILE_EXISTS, FALSE);
  }
  if (targetExists && S_ISDIR(targetStat.st_mode)) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  if (targetExists && ::access(to.host.c_str(), W_OK) != 0) {
    return Fail(ERROR_ACCESS_DENIED, FALSE); // a read-only target stays, as on Windows
  }
  // The copy is written beside the target and renamed over it: a process that has the old file
  // loaded (the kernel host's driver) keeps its pages, and no reader sees half a file.
  auto [folder, name] = SplitAtLastSeparator(to.host);
  // The temporary sits in the target's own folder so the final rename stays on one file system.
  // mkostemp fills in the X's in temp.
  std::string temp = std::string(folder) + "/.~" + std::string(name) + ".XXXXXX";
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.Valid()) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno), FALSE);
  }
  DWORD error = sourceDevice ? CopyDeviceToFd(*sourceDevice, out.Get())
                             : CopyFdToFd(sourceFd.Get(), out.Get());
  if (error == ERROR_SUCCESS) {
    ::fchmod(out.Get(), sourceStat.st_mode & 0777);
    if (!sourceDevice) {
      timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
      ::futimens(out.Get(), times);
    }
    // The data is flushed before the rename, so the target name never points at a file a crash
    // could leave short.
    if (::fsync(out.Get()) != 0 || ::rename(temp.c_str(), to.host.c_str()) != 0) {
      error = ErrorFromErrno(errno);
    }
  }
  if (error != ERROR_SUCCESS) {
    ::unlink(temp.c_str());
    return Fail(error, FALSE);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  ResolvedPath r = ResolvePath(lpFileName);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, FALSE);
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  struct stat st {};
  // lstat, so a symbolic link is removed itself, even one pointing at a folder, and its target
  // stays.
  if (::lstat(r.host.c_str(), &st) != 0) {
    return Fail(ErrorForMissing(r.host), FALSE);
  }
  if (S_ISDIR(st.st_mode)) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  if (::unlink(r.host.c_str()) != 0) {
    return Fail(ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
  if (lpPathName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  ResolvedPath r = ResolvePath(lpPathName);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, FALSE);
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  // The folder is made 0777 less the process umask.
  if (::mkdir(r.host.c_str(), 0777) != 0) {
    int err = errno;
    return Fail(err == EEXIST   ? ERROR_ALREADY_EXISTS
                : err == ENOENT ? ERROR_PATH_NOT_FOUND
                                : ErrorFromErrno(err),
                FALSE);
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
  }
  ResolvedPath r = ResolvePath(lpFileName);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, INVALID_FILE_ATTRIBUTES);
  }
  if (r.kind == ResolvedPath::Kind::ProviderDrive) {
    // A file on a provider drive is looked up in its parent folder's listing, without regard to
    // case. "\README.TXT" splits into an empty folder, asked for as the root "\", and the name
    // "README.TXT".
    auto [folder, name] = SplitAtLastSeparator(r.inner);
    DriveProvider* provider = DriveProviderFor(r.letter, nullptr);
    if (provider == nullptr) {
      return Fail(ERROR_NOT_READY, INVALID_FILE_ATTRIBUTES);
    }
    if (r.inner == "\\") {
      // The root of a drive is there only with a disc in it.
      VolumeInfo volume;
      DWORD error = ERROR_SUCCESS;
      if (!provider->Volume(r.letter, &volume, &error)) {
        return Fail(error, INVALID_FILE_ATTRIBUTES);
      }
      return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    }
    std::vector<DeviceEntry> entries;
    DWORD error = ERROR_SUCCESS;
    if (!provider->ListFolder(r.letter, folder.empty() ? "\\" : std::string(folder), &entries,
                              &error)) {
      return Fail(error, INVALID_FILE_ATTRIBUTES);
    }
    for (const DeviceEntry& e : entries) {
      if (EqualsIgnoreAsciiCase(e.name, name)) {
        return e.attributes;
      }
    }
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  }
  // Device paths have no attributes and read as not found.
  if (r.kind != ResolvedPath::Kind::HostFile) {
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? ErrorForMissing(r.host) : ErrorFromErrno(errno),
                INVALID_FILE_ATTRIBUTES);
  }
  // stat follows links, so a link reports its target's kind plus the reparse-point bit.
  return AttributesFrom(st) | LinkAttribute(r.host);
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  std::string_view pattern(lpFileName);
  // "C:\DOS\*.EXE" splits into folder "C:\DOS\" and mask "*.EXE"; a bare "*.TXT" searches the
  // current folder ".".
  std::size_t cut = pattern.find_last_of("\\/");
  // The folder keeps its separator, so "C:\*" lists C:'s root and not the current folder on C:.
  std::string folder(cut == std::string_view::npos ? std::string_view(".")
                                                   : pattern.substr(0, cut + 1));
  std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  // "C:\DOS\" with nothing after the separator finds nothing.
  if (mask.empty()) {
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  ResolvedPath r = ResolvePath(folder);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    // A folder that cannot be resolved is reported as a missing path, since the mask is what names
    // files.
    return Fail(r.error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : r.error,
                INVALID_HANDLE_VALUE);
  }
  auto find = std::make_shared<FindObject>();
  if (r.kind == ResolvedPath::Kind::ProviderDrive) {
    DriveProvider* provider = DriveProviderFor(r.letter, nullptr);
    if (provider == nullptr) {
      return Fail(ERROR_NOT_READY, INVALID_HANDLE_VALUE);
    }
    std::vector<DeviceEntry> entries;
    DWORD error = ERROR_SUCCESS;
    if (!provider->ListFolder(r.letter, r.inner, &entries, &error)) {
      return Fail(error, INVALID_HANDLE_VALUE);
    }
    // As on a fixed disk, every folder but the root lists "." and "..".
    if (r.inner != "\\") {
      entries.insert(entries.begin(),
                     {{".", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, 0},
                      {"..", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, 0}});
    }
    find->entries.reserve(entries.size());
    for (const DeviceEntry& e : entries) {
      // Names that would not fit cFileName (MAX_PATH with its NUL) are left out.
      if (!MatchesMask(mask, e.name) || e.name.size() >= MAX_PATH) {
        continue;
      }
      WIN32_FIND_DATAA data{};
      data.dwFileAttributes = e.attributes;
      data.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(e.size);
      std::memcpy(data.cFileName, e.name.c_str(), e.name.size() + 1);
      find->entries.push_back(data);
    }
  } else if (r.kind == ResolvedPath::Kind::HostFile) {
    DIR* dir = ::opendir(r.host.c_str());
    if (dir == nullptr) {
      return Fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND,
                  INVALID_HANDLE_VALUE);
    }
    // A drive's root has no "." and "..", every other folder has both.
    bool isRoot = WindowsPathFromHost(r.host).size() <= 3;
    int dirFd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      std::string name(entry->d_name);
      bool dots = name == "." || name == "..";
      if ((dots && isRoot) || !MatchesMask(mask, name)) {
        continue;
      }
      struct stat st {};
      struct stat link {};
      // stat follows links; a dangling link falls back to lstat so it is still listed.
      if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 &&
          ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      WIN32_FIND_DATAA data;
      if (FillFindData(name, st, &data)) {
        // A symbolic link is the reparse point that NTFS shows for it, over its target's kind.
        if (::fstatat(dirFd, entry->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode)) {
          data.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
        find->entries.push_back(data);
      }
    }
    ::closedir(dir);
  } else {
    return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  // No match gives ERROR_FILE_NOT_FOUND and no handle; an empty search never takes a slot in the
  // table.
  if (find->entries.empty()) {
    return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  // All entries are sorted now; the first goes out at once, and next points at the second.
  std::sort(find->entries.begin(), find->entries.end(), FindOrder);
  *lpFindFileData = find->entries[0];
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::move(find));
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  if (!find || lpFindFileData == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // The lock lets several threads share one search handle without handing out an entry twice.
  std::lock_guard lock(find->mutex);
  if (find->next >= find->entries.size()) {
    return Fail(ERROR_NO_MORE_FILES, FALSE);
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  // Only search handles close here; any other kind is refused and stays open.
  if (!LookupHandleAs<FindObject>(hFindFile) || !RemoveHandle(hFindFile)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}

UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  char letter = 0;
  if (lpRootPathName == nullptr) {
    letter = CurrentDriveLetter();
  } else {
    std::string_view root(lpRootPathName);
    // Accepts "X:" and "X:\" (or "X:/"). A UNC root is remote when it resolves to a host file. Any
    // other text has no root.
    if (root.size() >= 2 && root[1] == ':' &&
        (root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/'))) &&
        std::isalpha(static_cast<unsigned char>(root[0]))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    } else if (root.size() > 2 && (root[0] == '\\' || root[0] == '/') &&
               (root[1] == '\\' || root[1] == '/')) {
      ResolvedPath r = ResolvePath(root);
      return r.kind == ResolvedPath::Kind::HostFile ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    } else {
      return DRIVE_NO_ROOT_DIR;
    }
  }
  std::shared_ptr<const DriveLetterTable> letters = CurrentDriveLetters();
  const DriveLetter* drive = letters->Find(letter);
  if (drive == nullptr) {
    return DRIVE_NO_ROOT_DIR;
  }
  UINT type = DRIVE_UNKNOWN;
  // For letters that are not host folders, a running provider's reported type wins.
  if (drive->kind != LetterKind::HostFolder && DriveProviderFor(letter, &type) != nullptr) {
    return type;
  }
  switch (drive->kind) {
  case LetterKind::HostFolder:
    return DRIVE_FIXED;
  case LetterKind::PhysicalCd:
    return DRIVE_CDROM; // its provider is absent, the drive is still there
  case LetterKind::Device:
    break;
  }
  // A device letter is a CD only when its device type is kCdRomDeviceType.
  return drive->deviceType == kCdRomDeviceType ? DRIVE_CDROM : DRIVE_UNKNOWN;
}

DWORD WINAPI GetLogicalDrives() {
  DWORD mask = 0;
  for (const DriveLetter& d : CurrentDriveLetters()->letters) {
    // Bit 0 is A, so drives C and D give 0xC.
    mask |= DWORD{1} << (d.letter - 'A');
  }
  SetLastError(ERROR_SUCCESS);
  return mask;
}

DWORD WINAPI GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string strings;
  for (const DriveLetter& d : CurrentDriveLetters()->letters) {
    strings += d.letter;
    // Each drive adds 4 bytes, its "X:\" and a NUL; C and D give "C:\\0D:\\0" of 8 bytes.
    strings.append(":\\", 3); // with its NUL
  }
  // The list ends with one more NUL; the call counts it only when the buffer is too small.
  if (lpBuffer == nullptr || nBufferLength < strings.size() + 1) {
    // With the final NUL, C and D need 9 bytes. A buffer smaller than that gets 9 returned. On
    // success, 8 is returned.
    return static_cast<DWORD>(strings.size() + 1);
  }
  std::memcpy(lpBuffer, strings.data(), strings.size());
  lpBuffer[strings.size()] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(strings.size());
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName,
                                PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  // A null directory means the current folder.
  ResolvedPath r = ResolvePath(lpDirectoryName != nullptr ? lpDirectoryName : ".");
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, FALSE);
  }
  if (r.kind == ResolvedPath::Kind::ProviderDrive) {
    VolumeInfo volume;
    DWORD error = ERROR_SUCCESS;
    if (!ProviderVolume(r.letter, &volume, &error)) {
      return Fail(error, FALSE);
    }
    if (lpFreeBytesAvailableToCaller != nullptr) {
      // A provider drive reports the same free bytes for the caller and for the whole volume.
      lpFreeBytesAvailableToCaller->QuadPart = volume.freeBytes;
    }
    if (lpTotalNumberOfBytes != nullptr) {
      lpTotalNumberOfBytes->QuadPart = volume.totalBytes;
    }
    if (lpTotalNumberOfFreeBytes != nullptr) {
      lpTotalNumberOfFreeBytes->QuadPart = volume.freeBytes;
    }
    return TRUE;
  }
  if (r.kind != ResolvedPath::Kind::HostFile) {
    return Fail(ERROR_NOT_READY, FALSE);
  }
  struct statvfs vfs {};
  if (::statvfs(r.host.c_str(), &vfs) != 0) {
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno), FALSE);
  }
  if (lpFreeBytesAvailableToCaller != nullptr) {
    // The caller's free space uses the blocks available to unprivileged users (f_bavail). The
    // total free uses every free block (f_bfree).
    lpFreeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  }
  if (lpTotalNumberOfBytes != nullptr) {
    lpTotalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  }
  if (lpTotalNumberOfFreeBytes != nullptr) {
    lpTotalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  }
  return TRUE;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer,
                                  DWORD nVolumeNameSize, LPDWORD lpVolumeSerialNumber,
                                  LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                                  LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  // A null root means the current drive's root, such as "C:\".
  std::string root =
      lpRootPathName != nullptr ? lpRootPathName : std::string(1, CurrentDriveLetter()) + ":\\";
  // Only the root of a volume names one, with its final backslash: "X:\" or "\\server\share\".
  if (root.empty() || (root.back() != '\\' && root.back() != '/')) {
    return Fail(ERROR_INVALID_NAME, FALSE);
  }
  bool driveRoot =
      root.size() == 3 && root[1] == ':' && std::isalpha(static_cast<unsigned char>(root[0]));
  ResolvedPath r = ResolvePath(root);
  if (r.kind == ResolvedPath::Kind::Invalid) {
    return Fail(r.error, FALSE);
  }
  VolumeInfo volume;
  DWORD error = ERROR_SUCCESS;
  bool known = false;
  // Only a provider drive's root "\", an "X:\" host root or a share root has volume information;
  // any other folder answers ERROR_DIR_NOT_ROOT.
  if (r.kind == ResolvedPath::Kind::ProviderDrive && r.inner == "\\") {
    known = ProviderVolume(r.letter, &volume, &error);
  } else if (r.kind == ResolvedPath::Kind::HostFile && (driveRoot || ShareRoot(root))) {
    known = HostVolume(r.host, &volume, &error);
  } else {
    error = ERROR_DIR_NOT_ROOT;
  }
  if (!known) {
    return Fail(error, FALSE);
  }
  // Each buffer must hold its string plus the NUL; nothing is copied unless both fit. A host
  // drive's empty label needs 1 byte.
  if ((lpVolumeNameBuffer != nullptr && volume.label.size() >= nVolumeNameSize) ||
      (lpFileSystemNameBuffer != nullptr && volume.fileSystem.size() >= nFileSystemNameSize)) {
    return Fail(ERROR_BAD_LENGTH, FALSE);
  }
  if (lpVolumeNameBuffer != nullptr) {
    std::memcpy(lpVolumeNameBuffer, volume.label.c_str(), volume.label.size() + 1);
  }
  if (lpFileSystemNameBuffer != nullptr) {
    std::memcpy(lpFileSystemNameBuffer, volume.fileSystem.c_str(), volume.fileSystem.size() + 1);
  }
  if (lpVolumeSerialNumber != nullptr) {
    *lpVolumeSerialNumber = volume.serialNumber;
  }
  if (lpMaximumComponentLength != nullptr) {
    *lpMaximumComponentLength = volume.maxComponentLength;
  }
  if (lpFileSystemFlags != nullptr) {
    *lpFileSystemFlags = volume.flags;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  // Uses CopyOutString's convention: the length without NUL on success, the size needed with NUL
  // when the buffer is null or short.
  return CopyOutString(SystemFolder(), lpBuffer, uSize);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return CopyOutString(WindowsFolder(), lpBuffer, uSize);
}

// Each root has its own temporary folder, so that what one machine leaves there never meets
// another's.
DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  // The result ends in a backslash, as GetTempPath's does.
  return CopyOutString(WindowsFolder() + "\\TEMP\\", lpBuffer, nBufferLength);
}

} // extern "C"
