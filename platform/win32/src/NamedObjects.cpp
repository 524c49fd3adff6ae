#include "NamedObjects.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnvwin32 {

namespace {

// Longer escaped names end in a hash of the whole name: a file name holds 255 bytes.
constexpr std::size_t kLongestFileName = 160;

std::string ObjectsFolder() {
  return RootPath() + "/objects";
}

// Object names are compared exactly (Windows' are case-sensitive) and may hold any byte but
// NUL; what is not a plain letter, digit, '_' or '-' is written as %XX.
std::string FileNameOf(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (out.size() > kLongestFileName) {
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : name) {
      hash = (hash ^ c) * 1099511628211ull;
    }
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, kLongestFileName) + tail;
  }
  return out;
}

// The folder's lock, held while an object is made, opened or removed.
UniqueFd LockFolder() {
  std::string folder = ObjectsFolder();
  ::mkdir(folder.c_str(), 0700);
  UniqueFd lock(::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  while (lock.Valid() && ::flock(lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  return lock;
}

} // namespace

std::optional<NamedObjectFile> OpenNamedObject(std::string_view name, NamedKind kind, bool create,
                                               const std::function<bool(int fd)>& made) {
  if (name.size() > MAX_PATH) {
    return Fail(ERROR_FILENAME_EXCED_RANGE, std::optional<NamedObjectFile>());
  }
  UniqueFd lock = LockFolder();
  if (!lock.Valid()) {
    return Fail(ERROR_ACCESS_DENIED, std::optional<NamedObjectFile>());
  }
  std::string path = ObjectsFolder() + "/" + FileNameOf(name);
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  NamedObjectFile file;
  file.fd = UniqueFd(::open(path.c_str(), flags, 0600));
  if (!file.fd.Valid()) {
    return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno),
                std::optional<NamedObjectFile>());
  }
  // Nobody else holds the file: whatever it says is left from handles gone (or a process that
  // died), and the object is not there.
  if (::flock(file.fd.Get(), LOCK_EX | LOCK_NB) == 0) {
    if (!create) {
      return Fail(ERROR_FILE_NOT_FOUND, std::optional<NamedObjectFile>());
    }
    char header[2] = {static_cast<char>(kind), 0};
    if (::ftruncate(file.fd.Get(), 0) != 0 ||
        ::pwrite(file.fd.Get(), header, sizeof header, kNamedKindOffset) != sizeof header) {
      return Fail(ERROR_ACCESS_DENIED, std::optional<NamedObjectFile>());
    }
    if (made && !made(file.fd.Get())) {
      return Fail(ERROR_ACCESS_DENIED, std::optional<NamedObjectFile>());
    }
    file.created = true;
  } else {
    char stored = 0;
    if (::pread(file.fd.Get(), &stored, 1, kNamedKindOffset) != 1 ||
        stored != static_cast<char>(kind)) {
      return Fail(ERROR_INVALID_HANDLE, std::optional<NamedObjectFile>());
    }
  }
  // Shared from here on: the holders only tell that the object exists.
  if (::flock(file.fd.Get(), LOCK_SH) != 0) {
    return Fail(ERROR_ACCESS_DENIED, std::optional<NamedObjectFile>());
  }
  SetLastError(file.created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return file;
}

void CloseNamedObject(std::string_view name, UniqueFd fd) {
  UniqueFd lock = LockFolder();
  fd = UniqueFd();
  if (!lock.Valid()) {
    return;
  }
  std::string path = ObjectsFolder() + "/" + FileNameOf(name);
  UniqueFd probe(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (probe.Valid() && ::flock(probe.Get(), LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
  }
}

} // namespace qnvwin32
