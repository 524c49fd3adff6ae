#include "qnvwin32/Paths.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Root.h"

namespace qnvwin32 {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasAsciiLetter(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      return true;
    }
  }
  return false;
}

void AppendComponent(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path.append(name);
}

// Splits the rest of a path into its names, dropping "." and empty names; ".." goes up but never
// above the drive's root, as Windows treats "C:\..\x" as "C:\x".
std::vector<std::string_view> Components(std::string_view rest) {
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) {
      ++end;
    }
    std::string_view name = rest.substr(pos, end - pos);
    if (name == "..") {
      if (!names.empty()) {
        names.pop_back();
      }
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    pos = end + 1;
  }
  return names;
}

// The names of a folder by their folded form, kept while the folder is unchanged: the folded
// lookup sits under every path of the programs, and a folder of 10,000 images must not be read
// again for each one. A hit is checked with lstat (the entry may have gone since); a miss is
// believed only when the folder's last change lies well before the scan, since a change within
// the file system's timestamp tick after the scan would leave the time unchanged.
struct FolderIndex {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed {};
  timespec scanned {};
  std::unordered_map<std::string, std::string> byFolded; // the first spelling in byte order
};

struct FolderCache {
  std::mutex mutex; // guards folders
  std::unordered_map<std::string, FolderIndex> folders;
};

constexpr std::size_t kCachedFolders = 64;

FolderCache& Cache() {
  static auto* cache = new FolderCache;
  return *cache;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<FolderIndex> ScanFolder(const std::string& folder, const struct stat& st) {
  FolderIndex index;
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.changed = st.st_mtim;
  ::clock_gettime(CLOCK_REALTIME, &index.scanned);
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    auto [it, inserted] = index.byFolded.try_emplace(ToLowerAscii(name), name);
    if (!inserted && name < it->second) {
      it->second = std::string(name);
    }
  }
  ::closedir(dir);
  return index;
}

// The one name in folder that equals name without regard to ASCII case; where several do (a host
// folder may hold "a" and "A"), the first in byte order, so every process picks the same one.
std::optional<std::string> FindFolded(const std::string& folder, std::string_view name) {
  if (!HasAsciiLetter(name)) {
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  std::string folded = ToLowerAscii(name);
  FolderCache& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.folders.find(folder);
    if (it != cache.folders.end() && it->second.device == st.st_dev &&
        it->second.inode == st.st_ino && SameTime(it->second.changed, st.st_mtim)) {
      const FolderIndex& index = it->second;
      auto hit = index.byFolded.find(folded);
      if (hit != index.byFolded.end()) {
        std::string candidate = folder + "/" + hit->second;
        struct stat entry {};
        if (::lstat(candidate.c_str(), &entry) == 0) {
          return hit->second;
        }
      } else if (index.changed.tv_sec + 1 < index.scanned.tv_sec) {
        return std::nullopt;
      }
    }
  }
  std::optional<FolderIndex> index = ScanFolder(folder, st);
  if (!index) {
    return std::nullopt;
  }
  std::optional<std::string> found;
  if (auto hit = index->byFolded.find(folded); hit != index->byFolded.end()) {
    found = hit->second;
  }
  std::lock_guard lock(cache.mutex);
  if (cache.folders.size() >= kCachedFolders) {
    cache.folders.clear();
  }
  cache.folders[folder] = std::move(*index);
  return found;
}

std::string LookUp(const std::string& base, const std::vector<std::string_view>& names,
                   bool* asWritten) {
  std::string exact = base;
  for (std::string_view name : names) {
    AppendComponent(exact, name);
  }
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0) {
    *asWritten = true;
    return exact;
  }
  std::string current = base;
  std::size_t i = 0;
  for (; i < names.size(); ++i) {
    std::string candidate = current;
    AppendComponent(candidate, names[i]);
    if (::lstat(candidate.c_str(), &st) == 0) {
      current = std::move(candidate);
      continue;
    }
    std::optional<std::string> folded = FindFolded(current, names[i]);
    if (!folded) {
      break;
    }
    AppendComponent(current, *folded);
  }
  // What does not exist keeps the caller's spelling: it is the name a create makes.
  for (; i < names.size(); ++i) {
    AppendComponent(current, names[i]);
  }
  return current;
}

std::string CurrentHostFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

ResolvedPath Invalid(DWORD error) {
  ResolvedPath r;
  r.kind = ResolvedPath::Kind::Invalid;
  r.error = error;
  return r;
}

// Lexical normal form of an absolute host path.
std::string NormalHost(std::string_view host) {
  std::string absolute = !host.empty() && host[0] == '/'
                             ? std::string(host)
                             : CurrentHostFolder() + "/" + std::string(host);
  std::string out = "/";
  for (std::string_view name : Components(absolute)) {
    AppendComponent(out, name);
  }
  return out;
}

std::optional<std::string> WindowsFromDrives(const DriveLetterTable& letters,
                                             const std::string& host) {
  const DriveLetter* best = nullptr;
  for (const DriveLetter& d : letters.letters) {
    if (d.kind != LetterKind::HostFolder) {
      continue;
    }
    const std::string& folder = d.target;
    bool inside = folder == "/" || host == folder ||
                  (host.size() > folder.size() && host.compare(0, folder.size(), folder) == 0 &&
                   host[folder.size()] == '/');
    if (inside && (best == nullptr || folder.size() > best->target.size())) {
      best = &d;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  std::string rest = best->target == "/" ? host : host.substr(best->target.size());
  std::string windows(1, best->letter);
  windows += ':';
  for (char c : rest) {
    windows += c == '/' ? '\\' : c;
  }
  if (windows.size() == 2) {
    windows += '\\';
  }
  return windows;
}

} // namespace

std::pair<std::string_view, std::string_view> SplitAtLastSeparator(std::string_view path) {
  std::size_t pos = path.find_last_of("\\/");
  if (pos == std::string_view::npos) {
    return {std::string_view(), path};
  }
  return {path.substr(0, pos), path.substr(pos + 1)};
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

ResolvedPath ResolvePath(std::string_view path) {
  if (path.empty()) {
    return Invalid(ERROR_PATH_NOT_FOUND);
  }
  auto sepAt = [&path](std::size_t i) { return i < path.size() && IsSeparator(path[i]); };
  if (sepAt(0) && sepAt(1) && path.size() >= 3 && path[2] == '.' && sepAt(3)) {
    ResolvedPath r;
    r.kind = ResolvedPath::Kind::Device;
    r.inner = std::string(path.substr(4));
    return r;
  }
  if (sepAt(0) && sepAt(1) && path.size() >= 3 && path[2] == '?' && sepAt(3)) {
    path.remove_prefix(4); // "\\?\" only lifts Windows' length limit, which we do not have
    if (path.empty()) {
      return Invalid(ERROR_PATH_NOT_FOUND);
    }
  }

  std::string base;
  std::string_view rest;
  if (sepAt(0) && sepAt(1)) {
    std::shared_ptr<const MachineConfig> machine = CurrentMachine();
    std::vector<std::string_view> names = Components(path.substr(2));
    if (names.size() < 2) {
      return Invalid(ERROR_BAD_NETPATH);
    }
    std::string share = "\\\\" + std::string(names[0]) + "\\" + std::string(names[1]);
    const ShareEntry* found = nullptr;
    for (const ShareEntry& s : machine->shares) {
      if (EqualsIgnoreAsciiCase(s.name, share)) {
        found = &s;
      }
    }
    if (found == nullptr) {
      return Invalid(ERROR_BAD_NETPATH);
    }
    base = found->hostFolder;
    rest = path.substr(static_cast<std::size_t>(names[1].data() - path.data()) + names[1].size());
  } else if (path.size() >= 2 && path[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::shared_ptr<const DriveLetterTable> letters = CurrentDriveLetters();
    const DriveLetter* drive = letters->Find(path[0]);
    if (drive == nullptr) {
      return Invalid(ERROR_PATH_NOT_FOUND);
    }
    rest = path.substr(2);
    if (drive->kind != LetterKind::HostFolder) {
      ResolvedPath r;
      r.kind = ResolvedPath::Kind::ProviderDrive;
      r.letter = drive->letter;
      for (std::string_view name : Components(rest)) {
        r.inner += '\\';
        r.inner.append(name);
      }
      if (r.inner.empty()) {
        r.inner = "\\";
      }
      return r;
    }
    base = drive->target;
    if (!sepAt(2)) {
      // "C:name" is relative to the current folder when that is on C:, else to C:'s root.
      std::string cwd = CurrentHostFolder();
      std::optional<std::string> cwdWindows = WindowsFromDrives(*letters, cwd);
      if (cwdWindows && FoldAscii((*cwdWindows)[0]) == FoldAscii(drive->letter)) {
        base = cwd;
      }
    }
  } else if (path[0] == '/') {
    base = "/"; // a host path
    rest = path;
  } else if (path[0] == '\\') {
    // The root of the current folder's drive.
    std::string cwd = CurrentHostFolder();
    std::shared_ptr<const DriveLetterTable> letters = CurrentDriveLetters();
    std::optional<std::string> cwdWindows = WindowsFromDrives(*letters, cwd);
    const DriveLetter* drive = cwdWindows ? letters->Find((*cwdWindows)[0]) : nullptr;
    base = drive != nullptr ? drive->target : "/";
    rest = path;
  } else {
    base = CurrentHostFolder();
    rest = path;
  }
  ResolvedPath r;
  r.kind = ResolvedPath::Kind::HostFile;
  r.host = LookUp(base, Components(rest), &r.asWritten);
  return r;
}

std::string HostPathInFolder(const std::string& folder, std::string_view inner) {
  bool asWritten = false;
  return LookUp(folder, Components(inner), &asWritten);
}

std::string FullPathName(std::string_view path) {
  auto sepAt = [&path](std::size_t i) { return i < path.size() && IsSeparator(path[i]); };
  if (sepAt(0) && sepAt(1) && path.size() >= 3 && (path[2] == '.' || path[2] == '?') && sepAt(3)) {
    return std::string(path); // a device or a path past the length limit: taken as written
  }
  if (!path.empty() && path[0] == '/') {
    return WindowsPathFromHost(path);
  }
  std::string prefix; // "X:" or "\\server\share", to which the names are added
  std::string rest(path);
  auto current = [] {
    char host[PATH_MAX];
    return WindowsPathFromHost(::getcwd(host, sizeof host) != nullptr ? host : "/");
  };
  if (sepAt(0) && sepAt(1)) {
    // The server and the share as written; names after them cannot climb above the share.
    std::size_t end = 2;
    for (int part = 0; part < 2; ++part) {
      std::size_t start = end;
      while (end < path.size() && !IsSeparator(path[end])) {
        ++end;
      }
      prefix += "\\" + std::string(path.substr(start, end - start));
      if (part == 0 && end < path.size()) {
        ++end;
      }
    }
    prefix.insert(0, "\\");
    rest = path.substr(end);
  } else if (path.size() >= 2 && path[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(path[0]))) {
    prefix = std::string(path.substr(0, 2));
    rest = path.substr(2);
    if (!sepAt(2)) {
      // "X:name" is relative to the current folder when that is on X:, else to X:'s root.
      std::string here = current();
      if (FoldAscii(here[0]) == FoldAscii(path[0])) {
        prefix = here.substr(0, 2);
        rest = here.substr(2) + "\\" + rest;
      }
    }
  } else {
    std::string here = current();
    prefix = here.substr(0, 2);
    // A leading separator is the root of the current folder's drive.
    rest = sepAt(0) ? std::string(path) : here.substr(2) + "\\" + std::string(path);
  }
  std::string full = prefix;
  std::vector<std::string_view> names = Components(rest);
  for (std::string_view name : names) {
    full += '\\';
    full.append(name);
  }
  if ((names.empty() && full.size() == 2 && full[1] == ':') ||
      (!names.empty() && IsSeparator(path.back()))) {
    full += '\\';
  }
  return full;
}

std::string WindowsPathFromHost(std::string_view hostPath) {
  std::shared_ptr<const DriveLetterTable> letters = CurrentDriveLetters();
  std::string host = NormalHost(hostPath);
  std::optional<std::string> windows = WindowsFromDrives(*letters, host);
  if (windows && (*windows)[0] != 'Z') {
    return *windows;
  }
  // The drive folders are written as the root names them; the path may reach them through a
  // link (a temporary folder under /tmp that is a link elsewhere).
  if (char* real = ::realpath(host.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    if (std::optional<std::string> viaReal = WindowsFromDrives(*letters, resolved);
        viaReal && (*viaReal)[0] != 'Z') {
      return *viaReal;
    }
  }
  if (windows) {
    return *windows;
  }
  std::string z = "Z:";
  for (char c : host) {
    z += c == '/' ? '\\' : c;
  }
  return z;
}

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                              LPSTR* lpFilePart) {
  if (lpFileName == nullptr || *lpFileName == '\0') {
    return Fail(ERROR_INVALID_NAME, DWORD{0});
  }
  std::string full = FullPathName(lpFileName);
  DWORD n = CopyOutString(full, lpBuffer, nBufferLength);
  if (lpFilePart != nullptr) {
    *lpFilePart = nullptr;
    if (n == full.size() && lpBuffer != nullptr) {
      std::size_t last = full.find_last_of('\\');
      if (last != std::string::npos && last + 1 < full.size()) {
        *lpFilePart = lpBuffer + last + 1;
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return n;
}

} // extern "C"

namespace {

// Where the names of a path begin: after "X:\" (or "X:"), after "\\server\share\", else at 0.
std::size_t NamesStart(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') {
    return path.size() > 2 && (path[2] == '\\' || path[2] == '/') ? 3 : 2;
  }
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    std::size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) {
      return path.size();
    }
    std::size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  return 0;
}

} // namespace

extern "C" {

DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer) {
  if (lpszShortPath == nullptr || *lpszShortPath == '\0') {
    return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
  }
  std::string path = lpszShortPath;
  std::size_t pos = NamesStart(path);
  std::string result = path.substr(0, pos);
  while (pos < path.size()) {
    std::size_t end = path.find_first_of("\\/", pos);
    bool last = end == std::string::npos;
    if (last) {
      end = path.size();
    }
    std::string name = path.substr(pos, end - pos);
    if (name.find_first_of("*?") != std::string::npos) {
      return Fail(ERROR_INVALID_NAME, DWORD{0});
    }
    if (!name.empty() && name != "." && name != "..") {
      WIN32_FIND_DATAA found{};
      HANDLE search = FindFirstFileA((result + name).c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) {
        return Fail(last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, DWORD{0});
      }
      FindClose(search);
      name = found.cFileName;
    }
    result += name;
    if (!last) {
      result += path[end];
    }
    pos = end + 1;
  }
  DWORD n = CopyOutString(result, lpszLongPath, cchBuffer);
  SetLastError(ERROR_SUCCESS);
  return n;
}

} // extern "C"
