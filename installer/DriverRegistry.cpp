/*
 * Installs, detects and removes the virtual CD-ROM driver's files and registry entries under
 * HKEY_LOCAL_MACHINE. The platform id chooses between the Windows 9x path, with a port-driver
 * class key and an adapter enum key, and the NT path, with a kernel service key. InstallDriver
 * writes the product values first and the platform's keys after them. On 9x, UninstallDriver uses
 * the key paths that IsDriverInstalled has just found and stored in the shared RoutineState. That
 * state, with the cached platform id and folders, is discarded whenever qnvwin32::RootGeneration
 * changes. AssignDriveLetters steers which letters the virtual and physical drives receive.
 */
#include "installer/DriverRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "control/Qnvdctrl.h"
#include "qnvwin32/Root.h"

// DevPlanter's copy puts the service into the CD-ROM class drivers' load-order group; the main
// program's copy (qnvdriverregmain) is built with 0 and writes no "Group".
#ifndef QNV_WRITE_SERVICE_GROUP
#define QNV_WRITE_SERVICE_GROUP 1
#endif

namespace installer {

namespace {

constexpr char kProductKey[] = R"(SOFTWARE\!Velm\QNVDRIVE)";
constexpr char kLibrarySubKey[] = "我的光盘库";
constexpr char kClassKeys[] = R"(System\CurrentControlSet\Services\Class\)";
constexpr char kAdapterClassFormat[] = R"(System\CurrentControlSet\Services\Class\Adapter\%04d)";
constexpr char kAdapterEnumKeys[] = R"(Enum\Root\Adapter\)";
constexpr char kAdapterEnumFormat[] = R"(Enum\Root\Adapter\%04d)";
constexpr char kEsdiKey[] = R"(Enum\ESDI\VELM____QNVDRIVE_________)";
constexpr char kServiceKey[] = R"(System\CurrentControlSet\Services\QNVDRIVE\)";
constexpr char kServiceEnumKey[] = R"(System\CurrentControlSet\Services\QNVDRIVE\Enum)";
constexpr char kMountedDevices[] = R"(SYSTEM\MountedDevices)";
constexpr DWORD kProductValueRoom = 260;
constexpr DWORD kCompareRoom = 128;
constexpr DWORD kDriverValueRoom = 256;

// What the routines learnt, for the system root they learnt it from: a process that switches
// roots (the tests do) starts afresh.
struct RoutineState {
  // A value that differs from qnvwin32::RootGeneration() makes State() discard everything cached
  // here.
  unsigned generation = ~0u;
  // 0 means not learnt yet, so GetPlatformId keeps asking until GetVersionExA succeeds.
  int platformId = 0;
  std::optional<std::string> moduleDir;
  std::optional<std::string> systemDir;
  std::string classKeyPath;   // of the last IsIosPortClassKey that held
  std::string adapterKeyPath; // of the last FindAdapterEnumKey that held
};

// Every routine reaches the cache through this, so a root switch is noticed on the next call.
RoutineState& State() {
  static RoutineState state;
  if (state.generation != qnvwin32::RootGeneration()) {
    state = RoutineState{};
    state.generation = qnvwin32::RootGeneration();
  }
  return state;
}

// Closes a key at the end of its scope.
class Key {
public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Open fails when the key is missing. Create opens an existing key or makes it, together with
  // any missing parents. Both ask for KEY_ALL_ACCESS.
  bool Open(const std::string& path) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_) ==
           ERROR_SUCCESS;
  }
  bool Create(const std::string& path) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key_, nullptr) == ERROR_SUCCESS;
  }
  [[nodiscard]] HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

// The size includes the terminating NUL, as REG_SZ data expects.
bool SetString(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

// True only for a REG_DWORD of exactly four bytes equal to expected; a missing value or any other
// type gives false.
bool DwordEquals(HKEY key, const char* name, DWORD expected) {
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value && value == expected;
}

// A REG_SZ value of at most room bytes, cut at its first NUL; a value stored without its NUL
// ends where its bytes end.
std::optional<std::string> ReadString(HKEY key, const char* name, DWORD room) {
  std::string buffer(room, '\0');
  DWORD type = 0;
  DWORD size = room;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // A value longer than room makes RegQueryValueExA fail (ERROR_MORE_DATA), so it reads as absent
  // rather than cut short.
  buffer.resize(size);
  return buffer.substr(0, buffer.find('\0'));
}

// Folds ASCII letters only; bytes of 0x80 and above are compared unchanged.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool KeyOpens(const std::string& path) {
  Key key;
  return key.Open(path);
}

// For example, kAdapterEnumFormat with 3 gives Enum\Root\Adapter\0003. snprintf truncates at
// MAX_PATH.
std::string Formatted(const char* format, int number) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, format, number);
  return path;
}

// The first number whose key does not open yet.
int FirstFreeNumber(const char* format) {
  // Counts up through consecutive keys that exist, so a gap ends the search: with 0000 and 0002
  // present, the answer is 1. The search stops at 10000.
  int n = 0;
  while (n < 10000 && KeyOpens(Formatted(format, n))) {
    ++n;
  }
  return n;
}

std::string DriveRoot(char letter) {
  return std::string(1, letter) + ":\\";
}

// The first letter from D to Z that no drive has, or none.
std::optional<char> FreeLetter() {
  // A, B and C are never offered. DRIVE_NO_ROOT_DIR means no volume answers at that root.
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (GetDriveTypeA(DriveRoot(letter).c_str()) == DRIVE_NO_ROOT_DIR) {
      return letter;
    }
  }
  return std::nullopt;
}

bool CopyDriverFile(const char* fileName, const char* targetFolder) {
  // The source is the program's own folder; FALSE lets the copy overwrite an existing target.
  std::string from = std::string(GetModuleDir()) + "\\" + fileName;
  std::string to = std::string(GetSystemDir()) + "\\" + targetFolder + "\\" + fileName;
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// The class number of an adapter key's Driver value "Adapter\0003".
std::optional<int> ClassNumber(std::string_view classPath) {
  // IsIosPortClassKey stores its path with a trailing backslash. For example,
  // "System\...\Class\Adapter\0003\" yields digits "0003" and so 3. More than four digits, or any
  // non-digit, gives none.
  while (!classPath.empty() && classPath.back() == '\\') {
    classPath.remove_suffix(1);
  }
  std::size_t slash = classPath.rfind('\\');
  std::string_view digits = classPath.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (digits.empty() || digits.size() > 4) {
    return std::nullopt;
  }
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

// Marks the class key as an IOS port driver entry; IsIosPortClassKey later checks DevLoader and
// PortDriver.
bool WriteClassKey(const std::string& path) {
  Key key;
  return key.Create(path) && SetString(key.Get(), "DevLoader", "*IOS") &&
         SetString(key.Get(), "PortDriver", "QNVDRIVE.PDR") &&
         SetString(key.Get(), "DriverDesc", "QN VCDRom");
}

bool WriteAdapterKey(const std::string& path, int classNumber) {
  static const BYTE kNoFlags[4] = {0, 0, 0, 0};
  // For class 3 this writes "Adapter\0003", which FindAdapterEnumKey later passes to
  // IsIosPortClassKey to confirm the pairing.
  std::string driver = Formatted(R"(Adapter\%04d)", classNumber);
  Key key;
  return key.Create(path) && SetString(key.Get(), "Class", "Adapter") &&
         SetString(key.Get(), "DeviceDesc", "QN VCDROM") &&
         SetString(key.Get(), "HardwareID", "QNVDRIVE") && SetString(key.Get(), "Mfg", "Velm") &&
         SetString(key.Get(), "Driver", driver.c_str()) &&
         RegSetValueExA(key.Get(), "ConfigFlags", 0, REG_BINARY, kNoFlags, sizeof kNoFlags) ==
             ERROR_SUCCESS;
}

// Copies the port driver into the system folder's IOSUBSYS, writes or reuses the class and adapter
// keys, records the class number, and gives the drive its letter.
int InstallWin9x(char letter) {
  if (!CopyDriverFile("QNVDRIVE.PDR", "IOSUBSYS")) {
    return 0;
  }
  // A second installation takes over the keys of the first: a second class key and adapter key
  // would present every virtual drive twice.
  std::optional<int> found;
  // On success FindAdapterEnumKey has stored both key paths in State, so the class number comes
  // from the class key actually found.
  if (FindAdapterEnumKey()) {
    found = ClassNumber(State().classKeyPath);
  }
  int n = 0;
  std::string adapterKey;
  if (found) {
    n = *found;
    adapterKey = State().adapterKeyPath;
  } else {
    // A new class number and a new adapter enum number are chosen independently, each as the first
    // free one.
    n = FirstFreeNumber(kAdapterClassFormat);
    adapterKey = Formatted(kAdapterEnumFormat, FirstFreeNumber(kAdapterEnumFormat));
  }
  if (!WriteClassKey(Formatted(kAdapterClassFormat, n)) || !WriteAdapterKey(adapterKey, n)) {
    return 0;
  }
  DWORD classNumber = static_cast<DWORD>(n);
  // AssignWin9x reads this "Enum" value back to name the drive keys under the ESDI key.
  if (!WriteProductValue(nullptr, "Enum", REG_DWORD, &classNumber, sizeof classNumber)) {
    return 0;
  }
  AssignDriveLetters(&letter, 1);
  return 1;
}

// Type 1, Start 2 and ErrorControl 1 are a kernel driver started automatically with normal error
// handling; IsNtServiceInstalled checks the same three values.
int InstallNt() {
  if (!CopyDriverFile("QNVDRIVE.SYS", "DRIVERS")) {
    return 0;
  }
  Key service;
  if (!service.Create(kServiceKey)) {
    return 0;
  }
  bool written = SetDword(service.Get(), "Type", 1) && SetDword(service.Get(), "Start", 2) &&
                 SetDword(service.Get(), "ErrorControl", 1);
#if QNV_WRITE_SERVICE_GROUP
  written = written && SetString(service.Get(), "Group", "SCSI CDROM Class");
#endif
  return written ? 1 : 0;
}

using SHDeleteKeyProc = DWORD(WINAPI*)(HKEY, LPCSTR);

// SHDeleteKeyA removes the whole tree. It is looked up at run time, so the fallback below runs
// when Shlwapi or the export is missing.
void DeleteServiceKey() {
  HMODULE shlwapi = LoadLibraryA("Shlwapi.dll");
  auto deleteTree = shlwapi != nullptr
                        ? reinterpret_cast<SHDeleteKeyProc>(GetProcAddress(shlwapi, "SHDeleteKeyA"))
                        : nullptr;
  if (deleteTree != nullptr) {
    deleteTree(HKEY_LOCAL_MACHINE, kServiceKey);
  } else {
    // NT's RegDeleteKey refuses a key with subkeys: the one the system adds goes first.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServiceEnumKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServiceKey);
  }
  if (shlwapi != nullptr) {
    FreeLibrary(shlwapi);
  }
}

std::string DosDevicesName(char letter) {
  return std::string(R"(\DosDevices\)") + letter + ":";
}

bool ValueExists(HKEY key, const std::string& name) {
  return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The value under its new name, with its type and data unchanged.
bool RenameValue(HKEY key, const std::string& from, const std::string& to) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, from.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  std::string data(size, '\0');
  if (RegQueryValueExA(key, from.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS ||
      RegSetValueExA(key, to.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), size) !=
          ERROR_SUCCESS) {
    return false;
  }
  return RegDeleteValueA(key, from.c_str()) == ERROR_SUCCESS;
}

// The ESDI key is rebuilt from nothing with one subkey per letter. With class 3, drive 0 is
// "ROOT&ADAPTER&000300" and drive 1 "ROOT&ADAPTER&000310"; letter E gets the assignment "EZ".
// Without a four-byte "Enum" value nothing is changed.
void AssignWin9x(const char* letters, int count) {
  DWORD n = 0;
  DWORD type = 0;
  DWORD size = sizeof n;
  if (!ReadProductValue(nullptr, "Enum", &type, &n, &size) || size != sizeof n) {
    return;
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEsdiKey); // the whole tree on Windows 9x
  Key esdi;
  if (!esdi.Create(kEsdiKey)) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "ROOT&ADAPTER&%04d%c0", static_cast<int>(n), '0' + i);
    HKEY drive = nullptr;
    if (RegCreateKeyExA(esdi.Get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &drive,
                        nullptr) != ERROR_SUCCESS) {
      continue;
    }
    // From this letter up to Z: the I/O supervisor gives the drive the first free one.
    const char assignment[3] = {letters[i], 'Z', '\0'};
    SetString(drive, "UserDriveLetterAssignment", assignment);
    RegCloseKey(drive);
  }
}

// Moves physical CD-ROM drives off the wanted letters by renaming their \DosDevices\X: values in
// MountedDevices. For each physical drive, the letters from D upward are scanned, skipping drives
// that are neither free nor CD-ROM. The first letter that is not wanted, not held by another
// physical drive and not already named in MountedDevices receives the value. For example, physical
// E with E wanted and D free moves to D.
void AssignNt(const char* letters, int count) {
  char physical[26] = {};
  int physicalCount = std::min(GetPhysicalCDROMs(physical), 26);
  if (physicalCount <= 0) {
    return;
  }
  std::string_view wanted(letters, static_cast<std::size_t>(count));
  Key mounted;
  if (!mounted.Open(kMountedDevices)) {
    return;
  }
  for (int k = 0; k < physicalCount; ++k) {
    // Built from physical itself, so letters already moved by earlier iterations are seen at their
    // new place.
    std::string_view others(physical, static_cast<std::size_t>(physicalCount));
    char p = physical[k];
    for (char l = 'D'; l <= 'Z'; ++l) {
      UINT type = GetDriveTypeA(DriveRoot(l).c_str());
      if (type != DRIVE_NO_ROOT_DIR && type != DRIVE_CDROM) {
        continue;
      }
      if (l == p && wanted.find(p) == std::string_view::npos) {
        break; // nothing lower is free: the drive keeps its letter
      }
      if (wanted.find(l) != std::string_view::npos || others.find(l) != std::string_view::npos) {
        continue;
      }
      std::string from = DosDevicesName(p);
      std::string to = DosDevicesName(l);
      if (ValueExists(mounted.Get(), to)) {
        continue; // another device is to get that letter
      }
      if (ValueExists(mounted.Get(), from) && RenameValue(mounted.Get(), from, to)) {
        // Recorded so that later physical drives treat this letter as taken.
        physical[k] = l;
      }
      break;
    }
  }
}

} // namespace

// The subkey is created if it is missing, even for a read, and a null subKey means the product key
// itself. *size holds the caller's room on entry and the bytes copied on return. A value over 260
// bytes, or over *size, fails with 0 and leaves the outputs untouched.
int ReadProductValue(const char* subKey, const char* name, DWORD* type, void* buffer, DWORD* size) {
  if (type == nullptr || buffer == nullptr || size == nullptr) {
    return 0;
  }
  Key key;
  std::string path = subKey != nullptr ? std::string(kProductKey) + "\\" + subKey : kProductKey;
  if (!key.Create(path)) {
    return 0;
  }
  BYTE value[kProductValueRoom];
  DWORD got = sizeof value;
  DWORD valueType = 0;
  if (RegQueryValueExA(key.Get(), name, nullptr, &valueType, value, &got) != ERROR_SUCCESS ||
      got > *size) {
    return 0;
  }
  std::memcpy(buffer, value, got);
  *type = valueType;
  *size = got;
  return 1;
}

// Answers 1 only when the key opens or is created and the value is set.
int WriteProductValue(const char* subKey, const char* name, DWORD type, const void* data,
                      DWORD size) {
  Key key;
  std::string path = subKey != nullptr ? std::string(kProductKey) + "\\" + subKey : kProductKey;
  return key.Create(path) && RegSetValueExA(key.Get(), name, 0, type,
                                            static_cast<const BYTE*>(data), size) == ERROR_SUCCESS
             ? 1
             : 0;
}

// Caches dwPlatformId; VER_PLATFORM_WIN32_WINDOWS selects the 9x routines everywhere in this file.
int GetPlatformId() {
  RoutineState& state = State();
  if (state.platformId == 0) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
      state.platformId = static_cast<int>(version.dwPlatformId);
    }
  }
  return state.platformId;
}

// Compares without regard to ASCII case; a REG_SZ longer than 128 bytes never matches.
int RegValueEquals(HKEY key, const char* name, const char* text) {
  std::optional<std::string> value = ReadString(key, name, kCompareRoom);
  return value && EqualsIgnoringCase(*value, text) ? 1 : 0;
}

int IsIosPortClassKey(const char* classSubkey) {
  // classSubkey is a Driver value such as "Adapter\0003"; the stored path keeps its trailing
  // backslash, which ClassNumber strips.
  std::string path = std::string(kClassKeys) + classSubkey + "\\";
  Key key;
  if (!key.Open(path) || !RegValueEquals(key.Get(), "DevLoader", "*IOS") ||
      !RegValueEquals(key.Get(), "PortDriver", "QNVDRIVE.PDR")) {
    return 0;
  }
  // InstallWin9x and UninstallDriver use this path afterwards.
  State().classKeyPath = path;
  return 1;
}

// Enumerates until RegEnumKeyExA fails, which includes running out of subkeys, and then answers 0.
// The first adapter whose Class and HardwareID match and whose Driver names a matching class key
// wins, and both its paths are stored.
int FindAdapterEnumKey() {
  Key adapters;
  if (!adapters.Open(kAdapterEnumKeys)) {
    return 0;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(adapters.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return 0;
    }
    HKEY adapter = nullptr;
    if (RegOpenKeyExA(adapters.Get(), name, 0, KEY_READ, &adapter) != ERROR_SUCCESS) {
      continue;
    }
    bool ours = RegValueEquals(adapter, "Class", "Adapter") &&
                RegValueEquals(adapter, "HardwareID", "QNVDRIVE");
    std::optional<std::string> driver =
        ours ? ReadString(adapter, "Driver", kDriverValueRoom) : std::nullopt;
    RegCloseKey(adapter);
    if (driver && IsIosPortClassKey(driver->c_str())) {
      State().adapterKeyPath = std::string(kAdapterEnumKeys) + name;
      return 1;
    }
  }
}

int IsNtServiceInstalled() {
  Key service;
  return service.Open(kServiceKey) && DwordEquals(service.Get(), "ErrorControl", 1) &&
                 DwordEquals(service.Get(), "Start", 2) && DwordEquals(service.Get(), "Type", 1)
             ? 1
             : 0;
}

int IsDriverInstalled() {
  return GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS ? FindAdapterEnumKey()
                                                       : IsNtServiceInstalled();
}

// The order is: the library subkey, NumOfCDROMs 1, the free letter as "Symbol", then the
// platform's own steps. A step that fails ends with 0 and leaves the earlier writes in place.
int InstallDriver() {
  Key library;
  if (!library.Create(std::string(kProductKey) + "\\" + kLibrarySubKey)) {
    return 0;
  }
  DWORD one = 1;
  if (!WriteProductValue(nullptr, "NumOfCDROMs", REG_DWORD, &one, sizeof one)) {
    return 0;
  }
  // Without a free letter the driver would have no drive to make.
  std::optional<char> letter = FreeLetter();
  if (!letter) {
    return 0;
  }
  // The letter is stored as REG_SZ with its NUL, two bytes.
  const char symbol[2] = {*letter, '\0'};
  if (!WriteProductValue(nullptr, "Symbol", REG_SZ, symbol, sizeof symbol)) {
    return 0;
  }
  return GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS ? InstallWin9x(*letter) : InstallNt();
}

// On 9x, the IsDriverInstalled call just made has filled both key paths in State before they are
// read here.
int UninstallDriver() {
  if (!IsDriverInstalled()) {
    return 0;
  }
  if (GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
    std::string adapterKey = State().adapterKeyPath;
    std::string classKey = State().classKeyPath;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, adapterKey.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, classKey.c_str());
    DeleteFileA((std::string(GetSystemDir()) + "\\IOSUBSYS\\QNVDRIVE.PDR").c_str());
  } else {
    DeleteFileA((std::string(GetSystemDir()) + "\\DRIVERS\\QNVDRIVE.SYS").c_str());
    DeleteServiceKey();
  }
  // A key that stayed would load the driver again at the next start: that is no removal.
  return IsDriverInstalled() ? 0 : 1;
}

// A null list or a count of 0 or below changes nothing.
void AssignDriveLetters(const char* letters, int count) {
  if (letters == nullptr || count <= 0) {
    return;
  }
  if (GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
    AssignWin9x(letters, count);
  } else {
    AssignNt(letters, count);
  }
}

const char* GetModuleDir() {
  RoutineState& state = State();
  if (!state.moduleDir) {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // GetModuleFileNameA returns the full buffer size when it truncates; that case, or a path
    // without a backslash, caches an empty folder.
    std::string_view program(path, length < sizeof path ? length : 0);
    std::size_t slash = program.rfind('\\');
    state.moduleDir = std::string(program.substr(0, slash == std::string_view::npos ? 0 : slash));
  }
  return state.moduleDir->c_str();
}

const char* GetSystemDir() {
  RoutineState& state = State();
  if (!state.systemDir) {
    char folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // GetSystemDirectoryA returns the size it needs when the buffer is too small; that case caches
    // an empty folder.
    state.systemDir = std::string(folder, length < sizeof folder ? length : 0);
  }
  return state.systemDir->c_str();
}

} // namespace installer
