// The registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are hive files in the root's registry
// folder, shared by every process of the root and by the kernel host.
//
// A change is made under an exclusive lock on the hive's lock file: reload if another process
// committed meanwhile, apply, write a new file and rename it over the hive. Readers never lock:
// a rename is atomic, so any hive they open is whole. Each process keeps the hive it loaded open
// and compares its inode with the name's at every call; since hives are only ever replaced,
// never written in place, a different inode is another process's committed change (keeping the
// old file open stops its inode number from being reused).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Internal.h"
#include "qnvwin32/Root.h"
#include "shlwapi.h"

namespace qnvwin32 {

namespace {

// Windows' own bound on key depth; it also bounds the recursion that reads a hive.
constexpr int kMaxDepth = 512;
constexpr std::size_t kMaxKeyName = 255;
constexpr char kMagic[8] = {'Q', 'N', 'V', 'H', 'I', 'V', 'E', '1'};

struct RegValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct RegKey {
  std::uint64_t id = 0;
  std::string name;
  std::vector<RegValue> values; // in creation order, as RegEnumValueA returns them
  std::map<std::string, std::unique_ptr<RegKey>> subkeys; // by lower-case name: sorted as
                                                          // RegEnumKeyExA returns them

  RegValue* FindValue(std::string_view valueName) {
    for (RegValue& v : values) {
      if (ToLowerAscii(v.name) == ToLowerAscii(valueName)) {
        return &v;
      }
    }
    return nullptr;
  }
};

// Hive file layout, little-endian:
//   0   char[8] "QNVHIVE1"
//   8   u64     next key id
//   16  key:    u64 id, u32 name length, name, u32 value count,
//               values (u32 name length, name, u32 type, u32 data length, data),
//               u32 subkey count, subkeys (key ...)
class HiveReader {
public:
  explicit HiveReader(std::string_view bytes) : rest_(bytes) {}
  bool U32(std::uint32_t* v) { return Raw(v, 4); }
  bool U64(std::uint64_t* v) { return Raw(v, 8); }
  bool Text(std::string* s) {
    std::uint32_t n = 0;
    if (!U32(&n) || n > rest_.size()) {
      return false;
    }
    s->assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }
  bool Key(RegKey* key, int depth) {
    std::uint32_t count = 0;
    if (depth > kMaxDepth || !U64(&key->id) || !Text(&key->name) || !U32(&count)) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      RegValue v;
      if (!Text(&v.name) || !U32(&v.type) || !Text(&v.data)) {
        return false;
      }
      key->values.push_back(std::move(v));
    }
    if (!U32(&count)) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      auto sub = std::make_unique<RegKey>();
      // Windows has no subkey without a name or with a backslash or a NUL in it, and any of
      // them would make a key reach itself or another by the name that RegEnumKeyExA gives
      // (RegOpenKeyEx of "" is the key itself).
      if (!Key(sub.get(), depth + 1) || sub->name.empty() ||
          sub->name.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
        return false;
      }
      std::string lower = ToLowerAscii(sub->name);
      key->subkeys[lower] = std::move(sub);
    }
    return true;
  }
  [[nodiscard]] bool AtEnd() const { return rest_.empty(); }
  bool Magic() {
    if (rest_.size() < sizeof kMagic || std::memcmp(rest_.data(), kMagic, sizeof kMagic) != 0) {
      return false;
    }
    rest_.remove_prefix(sizeof kMagic);
    return true;
  }

private:
  bool Raw(void* out, std::size_t n) {
    if (rest_.size() < n) {
      return false;
    }
    std::memcpy(out, rest_.data(), n);
    rest_.remove_prefix(n);
    return true;
  }
  std::string_view rest_;
};

void PutU32(std::string& out, std::uint32_t v) {
  out.append(reinterpret_cast<const char*>(&v), 4);
}
void PutU64(std::string& out, std::uint64_t v) {
  out.append(reinterpret_cast<const char*>(&v), 8);
}
void PutText(std::string& out, std::string_view s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}
void PutKey(std::string& out, const RegKey& key) {
  PutU64(out, key.id);
  PutText(out, key.name);
  PutU32(out, static_cast<std::uint32_t>(key.values.size()));
  for (const RegValue& v : key.values) {
    PutText(out, v.name);
    PutU32(out, v.type);
    PutText(out, v.data);
  }
  PutU32(out, static_cast<std::uint32_t>(key.subkeys.size()));
  for (const auto& [lower, sub] : key.subkeys) {
    PutKey(out, *sub);
  }
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (end > pos) {
      names.emplace_back(path.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return names;
}

class Hive {
public:
  explicit Hive(std::string path) : path_(std::move(path)), lockPath_(path_ + ".lock") {}

  // Runs f on the current tree. f returns a Win32 error.
  template <typename F> LONG Read(F&& f) {
    std::lock_guard lock(mutex_);
    if (LONG error = Refresh()) {
      return error;
    }
    return f(*root_);
  }

  // Runs f on the current tree under the hive's lock and commits when f succeeds and says it
  // changed something.
  template <typename F> LONG Change(F&& f) {
    std::lock_guard lock(mutex_);
    UniqueFd lockFd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lockFd.Valid()) {
      return ERROR_ACCESS_DENIED;
    }
    while (::flock(lockFd.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        return ERROR_ACCESS_DENIED;
      }
    }
    if (LONG error = Refresh()) {
      return error;
    }
    bool changed = false;
    LONG error = f(*root_, &changed);
    if (error == ERROR_SUCCESS && changed) {
      error = Commit();
    }
    return error; // the lock goes with lockFd
  }

  std::uint64_t NewId() { return nextId_++; }

private:
  LONG Refresh() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      if (!root_ || loaded_.Valid()) {
        // No hive yet (or it was removed): an empty one, which the first change writes.
        root_ = std::make_unique<RegKey>();
        root_->id = 1;
        nextId_ = 2;
        loaded_ = UniqueFd();
      }
      return ERROR_SUCCESS;
    }
    if (root_ && loaded_.Valid() && st.st_ino == loadedIno_ && st.st_dev == loadedDev_) {
      return ERROR_SUCCESS;
    }
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
      return ERROR_BADDB;
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(opened.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n =
          ::pread(fd.Get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return ERROR_BADDB;
      }
      got += static_cast<std::size_t>(n);
    }
    HiveReader reader(bytes);
    auto root = std::make_unique<RegKey>();
    std::uint64_t nextId = 0;
    if (!reader.Magic() || !reader.U64(&nextId) || !reader.Key(root.get(), 0) || !reader.AtEnd()) {
      return ERROR_BADDB;
    }
    root_ = std::move(root);
    nextId_ = nextId;
    loaded_ = std::move(fd);
    loadedIno_ = opened.st_ino;
    loadedDev_ = opened.st_dev;
    return ERROR_SUCCESS;
  }

  LONG Commit() {
    std::string bytes(kMagic, sizeof kMagic);
    PutU64(bytes, nextId_);
    PutKey(bytes, *root_);
    std::string temp = path_ + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) {
      return ERROR_ACCESS_DENIED;
    }
    bool ok = ::fchmod(fd.Get(), 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ok = n > 0;
      done += ok ? static_cast<std::size_t>(n) : 0;
    }
    struct stat st {};
    ok = ok && ::fsync(fd.Get()) == 0 && ::fstat(fd.Get(), &st) == 0 &&
         ::rename(temp.c_str(), path_.c_str()) == 0;
    if (!ok) {
      ::unlink(temp.c_str());
      loaded_ = UniqueFd(); // what is in memory is not what is on disk: reload at the next call
      return ERROR_DISK_FULL;
    }
    loaded_ = std::move(fd);
    loadedIno_ = st.st_ino;
    loadedDev_ = st.st_dev;
    return ERROR_SUCCESS;
  }

  std::mutex mutex_; // guards everything below, and is held while a call works on the tree
  std::string path_;
  std::string lockPath_;
  std::unique_ptr<RegKey> root_;
  std::uint64_t nextId_ = 2;
  UniqueFd loaded_;
  ino_t loadedIno_ = 0;
  dev_t loadedDev_ = 0;
};

enum class HiveId { Machine, User };

struct Hives {
  std::mutex mutex; // guards the members
  unsigned generation = ~0u;
  std::shared_ptr<Hive> machine;
  std::shared_ptr<Hive> user;
};

Hives& AllHives() {
  static auto* hives = new Hives;
  return *hives;
}

std::shared_ptr<Hive> HiveOf(HiveId id) {
  Hives& hives = AllHives();
  std::lock_guard lock(hives.mutex);
  if (hives.generation != RootGeneration() || !hives.machine) {
    std::string folder = RootPath() + "/registry";
    hives.machine = std::make_shared<Hive>(folder + "/HKLM.hive");
    hives.user = std::make_shared<Hive>(folder + "/HKCU.hive");
    hives.generation = RootGeneration();
  }
  return id == HiveId::Machine ? hives.machine : hives.user;
}

// An open key: its hive, the lower-case names from the hive's root, and the id it had when it
// was opened, so that a key that another process deleted (even if one of the same name was made
// again) is told apart.
class KeyObject : public KernelObject {
public:
  std::shared_ptr<Hive> hive;
  std::vector<std::string> path;
  std::uint64_t id = 0;
};

struct KeyRef {
  std::shared_ptr<Hive> hive;
  std::vector<std::string> path;
  std::uint64_t id = 0; // 0: a predefined root, whatever its id in the file
};

std::optional<KeyRef> RefOf(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) {
    return KeyRef{HiveOf(HiveId::Machine), {}, 0};
  }
  if (key == HKEY_CURRENT_USER) {
    return KeyRef{HiveOf(HiveId::User), {}, 0};
  }
  auto object = LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) {
    return std::nullopt;
  }
  return KeyRef{object->hive, object->path, object->id};
}

RegKey* Walk(RegKey& root, const KeyRef& ref) {
  RegKey* key = &root;
  for (const std::string& name : ref.path) {
    auto it = key->subkeys.find(name);
    if (it == key->subkeys.end()) {
      return nullptr;
    }
    key = it->second.get();
  }
  return ref.id == 0 || key->id == ref.id ? key : nullptr;
}

HKEY NewKeyHandle(const KeyRef& parent, const std::vector<std::string>& lowerNames,
                  std::uint64_t id) {
  auto object = std::make_shared<KeyObject>();
  object->hive = parent.hive;
  object->path = parent.path;
  object->path.insert(object->path.end(), lowerNames.begin(), lowerNames.end());
  object->id = id;
  return reinterpret_cast<HKEY>(InsertHandle(std::move(object)));
}

bool ValidNames(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (n.size() > kMaxKeyName) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Lowered(const std::vector<std::string>& names) {
  std::vector<std::string> lower;
  lower.reserve(names.size());
  for (const std::string& n : names) {
    lower.push_back(ToLowerAscii(n));
  }
  return lower;
}

LONG CopyData(const std::string& data, LPBYTE out, LPDWORD size) {
  if (out != nullptr && size == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (size == nullptr) {
    return ERROR_SUCCESS;
  }
  DWORD room = *size;
  *size = static_cast<DWORD>(data.size());
  if (out == nullptr) {
    return ERROR_SUCCESS;
  }
  if (room < data.size()) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, data.data(), data.size());
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, LPSTR out, LPDWORD chars) {
  if (out == nullptr || chars == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (*chars <= name.size()) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Deletes the named subkey of an open key. whole: with everything below it (Windows 9x,
// SHDeleteKey); otherwise only a key without subkeys, as NT does.
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool whole) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  if (lpSubKey == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::string> names = Lowered(SplitKeyPath(lpSubKey));
  if (names.empty() && ref->path.empty()) {
    return ERROR_ACCESS_DENIED; // a hive's root stays
  }
  return ref->hive->Change([&](RegKey& root, bool* changed) -> LONG {
    RegKey* parent = Walk(root, *ref);
    if (parent == nullptr) {
      return ERROR_KEY_DELETED;
    }
    std::vector<std::string> full = ref->path;
    full.insert(full.end(), names.begin(), names.end());
    RegKey* holder = &root;
    for (std::size_t i = 0; i + 1 < full.size(); ++i) {
      auto it = holder->subkeys.find(full[i]);
      if (it == holder->subkeys.end()) {
        return ERROR_FILE_NOT_FOUND;
      }
      holder = it->second.get();
    }
    auto it = holder->subkeys.find(full.back());
    if (it == holder->subkeys.end()) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (!whole && !it->second->subkeys.empty()) {
      return ERROR_ACCESS_DENIED;
    }
    holder->subkeys.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

} // namespace

bool SeedRegistry(const std::string& root) {
  // The keys a fresh Windows has that the system's programs open rather than create.
  Hive machine(root + "/registry/HKLM.hive");
  Hive user(root + "/registry/HKCU.hive");
  auto seed = [](Hive& hive, std::initializer_list<const char*> paths) {
    return hive.Change([&hive, &paths](RegKey& top, bool* changed) -> LONG {
      for (const char* path : paths) {
        RegKey* key = &top;
        for (const std::string& name : SplitKeyPath(path)) {
          std::unique_ptr<RegKey>& slot = key->subkeys[ToLowerAscii(name)];
          if (!slot) {
            slot = std::make_unique<RegKey>();
            slot->id = hive.NewId();
            slot->name = name;
          }
          key = slot.get();
        }
      }
      *changed = true;
      return ERROR_SUCCESS;
    });
  };
  return seed(machine, {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                        "SYSTEM\\CurrentControlSet\\Services\\Class",
                        "SYSTEM\\CurrentControlSet\\Control", "SYSTEM\\MountedDevices",
                        "Enum\\Root", "HARDWARE", "SOFTWARE\\Classes"}) == ERROR_SUCCESS &&
         seed(user, {"Software\\Microsoft\\Windows\\CurrentVersion\\Run"}) == ERROR_SUCCESS;
}

namespace {

// HKEY_CLASSES_ROOT is the machine's SOFTWARE\Classes (the per-user overlay is not kept).
std::string ClassesSubKey(LPCSTR subKey) {
  std::string sub = "SOFTWARE\\Classes";
  if (subKey != nullptr && *subKey != '\0') {
    sub += "\\";
    sub += subKey;
  }
  return sub;
}

} // namespace

} // namespace qnvwin32

using namespace qnvwin32;

extern "C" {

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                            DWORD /*dwOptions*/, REGSAM /*samDesired*/,
                            LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
  if (hKey == HKEY_CLASSES_ROOT) {
    std::string sub = ClassesSubKey(lpSubKey);
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, 0, nullptr, phkResult,
                           lpdwDisposition);
  }
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  if (phkResult == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::string> names = SplitKeyPath(lpSubKey != nullptr ? lpSubKey : "");
  if (!ValidNames(names)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::uint64_t id = 0;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  LONG error = ref->hive->Change([&](RegKey& root, bool* changed) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    for (const std::string& name : names) {
      std::unique_ptr<RegKey>& slot = key->subkeys[ToLowerAscii(name)];
      if (!slot) {
        slot = std::make_unique<RegKey>();
        slot->id = ref->hive->NewId();
        slot->name = name;
        disposition = REG_CREATED_NEW_KEY;
        *changed = true;
      }
      key = slot.get();
    }
    id = key->id;
    return ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) {
    return error;
  }
  *phkResult = NewKeyHandle(*ref, Lowered(names), names.empty() ? ref->id : id);
  if (lpdwDisposition != nullptr) {
    *lpdwDisposition = disposition;
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                          PHKEY phkResult) {
  if (hKey == HKEY_CLASSES_ROOT) {
    std::string sub = ClassesSubKey(lpSubKey);
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, 0, phkResult);
  }
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  if (phkResult == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::string> names = Lowered(SplitKeyPath(lpSubKey != nullptr ? lpSubKey : ""));
  std::uint64_t id = 0;
  LONG error = ref->hive->Read([&](RegKey& root) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    for (const std::string& name : names) {
      auto it = key->subkeys.find(name);
      if (it == key->subkeys.end()) {
        return ERROR_FILE_NOT_FOUND;
      }
      key = it->second.get();
    }
    id = key->id;
    return ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) {
    return error;
  }
  *phkResult = NewKeyHandle(*ref, names, names.empty() ? ref->id : id);
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  std::string_view name = lpValueName != nullptr ? lpValueName : "";
  return ref->hive->Read([&](RegKey& root) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    RegValue* value = key->FindValue(name);
    if (value == nullptr) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (lpType != nullptr) {
      *lpType = value->type;
    }
    return CopyData(value->data, lpData, lpcbData);
  });
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                           const BYTE* lpData, DWORD cbData) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  if (lpData == nullptr && cbData != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string name = lpValueName != nullptr ? lpValueName : "";
  std::string data(reinterpret_cast<const char*>(lpData), lpData != nullptr ? cbData : 0);
  return ref->hive->Change([&](RegKey& root, bool* changed) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    if (RegValue* value = key->FindValue(name)) {
      value->type = dwType; // keeps its place in the enumeration, and its first spelling
      value->data = std::move(data);
    } else {
      key->values.push_back({name, dwType, std::move(data)});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  std::string name = ToLowerAscii(lpValueName != nullptr ? lpValueName : "");
  return ref->hive->Change([&](RegKey& root, bool* changed) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (ToLowerAscii(it->name) == name) {
        key->values.erase(it);
        *changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  // Windows 9x takes the whole subtree; NT refuses while the key has subkeys. The installer
  // removes its keys relying on exactly this difference.
  return DeleteKey(hKey, lpSubKey, Machine().platform == Platform::Win9x);
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                          LPDWORD /*lpReserved*/, LPSTR lpClass, LPDWORD lpcchClass,
                          PFILETIME lpftLastWriteTime) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  return ref->hive->Read([&](RegKey& root) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    if (dwIndex >= key->subkeys.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    auto it = key->subkeys.begin();
    std::advance(it, dwIndex);
    if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
      lpClass[0] = '\0';
      *lpcchClass = 0;
    }
    if (lpftLastWriteTime != nullptr) {
      *lpftLastWriteTime = FILETIME{0, 0};
    }
    return CopyName(it->second->name, lpName, lpcchName);
  });
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  std::optional<KeyRef> ref = RefOf(hKey);
  if (!ref) {
    return ERROR_INVALID_HANDLE;
  }
  return ref->hive->Read([&](RegKey& root) -> LONG {
    RegKey* key = Walk(root, *ref);
    if (key == nullptr) {
      return ERROR_KEY_DELETED;
    }
    if (dwIndex >= key->values.size()) {
      return ERROR_NO_MORE_ITEMS;
    }
    const RegValue& value = key->values[dwIndex];
    if (LONG error = CopyName(value.name, lpValueName, lpcchValueName)) {
      return error;
    }
    if (lpType != nullptr) {
      *lpType = value.type;
    }
    return CopyData(value.data, lpData, lpcbData);
  });
}

LONG WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) {
    return ERROR_SUCCESS;
  }
  if (!LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(hKey)) ||
      !RemoveHandle(reinterpret_cast<HANDLE>(hKey))) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}

DWORD WINAPI SHDeleteKeyA(HKEY hkey, LPCSTR pszSubKey) {
  return static_cast<DWORD>(DeleteKey(hkey, pszSubKey, true));
}

} // extern "C"
