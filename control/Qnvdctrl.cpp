// The control library's exports and its drive-event threads. Its caches (the physical CD-ROM
// letters and the raw CD reader, the virtual letters, the platform id, the program and system
// folders) belong to the system root they were learnt from: the load work runs at the first
// export call and again at the first call after the process switched roots, so that linking the
// library touches no root by itself.
#include "control/Qnvdctrl.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <lzo/lzo1x.h>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "records/DriveProtocol.h"
#include "control/ImageProbe.h"
#include "control/PhysicalAccess.h"
#include "control/QniWriter.h"
#include "dbt.h"
#include "player/Qnsoundr.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/Process.h"
#include "qnvwin32/Root.h"
#include "rawreader/RawCdReader.h"
#include "text/Gbk.h"

namespace {

constexpr int kMaxLetters = 26;

struct LibraryState {
  bool loaded = false;
  unsigned generation = 0;
  HMODULE rawReaderModule = nullptr;
  RawCdReader* reader = nullptr;
  RCD_DeleteInstanceProc deleteReader = nullptr;
  char physicalLetters[kMaxLetters + 1] = {};
  int physicalCount = 0;
  char virtualLetters[kMaxLetters + 1] = {};
  int virtualCount = 0;
  int platformId = 0; // 0 until first asked
  // Cleared once the drive test passed and ASPI was loaded.
  bool driveTestPending = true;
  std::optional<std::string> programFolder;
  std::optional<std::string> systemFolder;

  void DeleteReader() {
    if (reader != nullptr && deleteReader != nullptr) {
      deleteReader(reader);
    }
    reader = nullptr;
    deleteReader = nullptr;
  }

  // The reader of a root left behind, and its library.
  void Unload() {
    DeleteReader();
    if (rawReaderModule != nullptr) {
      FreeLibrary(rawReaderModule);
      rawReaderModule = nullptr;
    }
  }

  // At unload only the reader is deleted: the module loader may already be gone at process exit,
  // and the process's modules go with it.
  ~LibraryState() { DeleteReader(); }
};

// Guards gState: the exports may be called from several threads of a program, and a root switch
// replaces every cache at once.
std::mutex gStateMutex;
LibraryState gState;

void LoadPhysicalDrives(LibraryState& state) {
  state.rawReaderModule = LoadLibraryA("rawsectr.dll");
  if (state.rawReaderModule == nullptr) {
    return;
  }
  auto create = reinterpret_cast<RCD_CreateInstanceProc>(
      GetProcAddress(state.rawReaderModule, MAKEINTRESOURCEA(1)));
  state.deleteReader = reinterpret_cast<RCD_DeleteInstanceProc>(
      GetProcAddress(state.rawReaderModule, MAKEINTRESOURCEA(2)));
  if (create == nullptr || !create(&state.reader)) {
    state.reader = nullptr;
    return;
  }
  if (state.reader->EnumerateDrives()) {
    // The reader knows at most 23 drives; the buffer has room for all 26 letters and more.
    char letters[64] = {};
    int count = state.reader->GetDriveLetters(letters);
    count = std::clamp(count, 0, kMaxLetters);
    std::memcpy(state.physicalLetters, letters, static_cast<std::size_t>(count));
    state.physicalLetters[count] = '\0';
    state.physicalCount = count;
  }
}

// The state of the current root, with the load work done for it.
LibraryState& State() {
  std::lock_guard lock(gStateMutex);
  unsigned generation = qnvwin32::RootGeneration();
  if (!gState.loaded || gState.generation != generation) {
    gState.Unload();
    gState = LibraryState{};
    gState.loaded = true;
    gState.generation = generation;
    LoadPhysicalDrives(gState);
  }
  return gState;
}

int PlatformId() {
  LibraryState& state = State();
  std::lock_guard lock(gStateMutex);
  if (state.platformId == 0) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
      state.platformId = static_cast<int>(version.dwPlatformId);
    }
  }
  return state.platformId;
}

bool OnWindows9x() {
  return PlatformId() == VER_PLATFORM_WIN32_WINDOWS;
}

// Every request opens its device and closes it again.
class DeviceHandle {
public:
  explicit DeviceHandle(const char* name)
      : handle_(
            CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~DeviceHandle() {
    if (Opened()) {
      CloseHandle(handle_);
    }
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  [[nodiscard]] bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
               DWORD* returned = nullptr) {
    DWORD ignored = 0;
    return DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize,
                           returned != nullptr ? returned : &ignored, nullptr) != FALSE;
  }
  // The close's own result.
  BOOL Close() {
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

private:
  HANDLE handle_;
};

std::string DriveDeviceName(char letter) {
  char name[16];
  std::snprintf(name, sizeof name, kVcdDriveDeviceFormat, letter);
  return name;
}

const std::string kControlDevice(kVcdControlDeviceName);

bool IsDriveLetter(char letter) {
  return letter >= 'A' && letter <= 'Z';
}

typedef long(WINAPI* BroadcastSystemMessageProc)(DWORD, LPDWORD, UINT, WPARAM, LPARAM);

// Tells the applications that a virtual drive's medium came or went, as Windows does for a CD
// drive; nothing is told when USER32 has no BroadcastSystemMessage.
void BroadcastVolume(WPARAM event, char letter) {
  HMODULE user32 = LoadLibraryA("USER32");
  if (user32 == nullptr) {
    return;
  }
  auto broadcast = reinterpret_cast<BroadcastSystemMessageProc>(
      GetProcAddress(user32, "BroadcastSystemMessage"));
  if (broadcast != nullptr) {
    DEV_BROADCAST_VOLUME volume{};
    // The record's own bytes, without the structure's tail padding.
    volume.dbcv_size = offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) + sizeof volume.dbcv_flags;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_reserved = 0;
    volume.dbcv_unitmask = 1u << (letter - 'A');
    volume.dbcv_flags = DBTF_MEDIA;
    DWORD recipients = BSM_APPLICATIONS;
    broadcast(BSF_POSTMESSAGE, &recipients, WM_DEVICECHANGE, event,
              reinterpret_cast<LPARAM>(&volume));
  }
  FreeLibrary(user32);
}

// At most max bytes of UTF-8 and a NUL; a decoded GBK field may be far longer than the buffer.
void CopyField(char* out, std::size_t max, std::span<const char> field) {
  if (out == nullptr) {
    return;
  }
  std::string utf8 = text::LoadGbkField(field);
  std::string_view fitted = text::FitUtf8Bytes(utf8, max);
  std::memcpy(out, fitted.data(), fitted.size());
  out[fitted.size()] = '\0';
}

// ---- drive events ----

constexpr UINT WM_DRIVE_EJECTED = WM_USER + 0x40B;
static_assert(WM_DRIVE_EJECTED == 2059);
constexpr DWORD kIdleWaitMs = 500;

// QNSOUNDR, linked by ordinal; loaded by the first DLL_Init and kept to the end of the process.
struct SoundLibrary {
  CD_OpenFileProc open = nullptr;
  CD_PlayProc play = nullptr;
  CD_StopProc stop = nullptr;
  CD_GetCurPositionProc position = nullptr;
  CD_CloseFileProc close = nullptr;

  [[nodiscard]] bool Usable() const {
    return open != nullptr && play != nullptr && stop != nullptr && position != nullptr &&
           close != nullptr;
  }
};

// What the event threads share with the process's end. Leaked: a thread may still run while the
// library's statics are destroyed.
struct EventThreads {
  std::once_flag started;
  SoundLibrary sound; // written once under `started`, read only afterwards
  std::atomic<bool> stopping{false};
  HANDLE stopEvent = nullptr;
};

EventThreads& Threads() {
  static auto* threads = new EventThreads;
  return *threads;
}

bool Stopping() {
  return Threads().stopping.load();
}

void StartEventThreads() {
  EventThreads& t = Threads();
  std::call_once(t.started, [&t] {
    t.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A hook must not wait: the process's end waits for the threads after every hook ran.
    qnvwin32::RegisterStopHook([] {
      Threads().stopping = true;
      SetEvent(Threads().stopEvent);
    });
    HMODULE module = LoadLibraryA("QNSOUNDR.dll");
    if (module == nullptr) {
      return;
    }
    SoundLibrary& s = t.sound;
    s.open = reinterpret_cast<CD_OpenFileProc>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    s.play = reinterpret_cast<CD_PlayProc>(GetProcAddress(module, MAKEINTRESOURCEA(3)));
    s.stop = reinterpret_cast<CD_StopProc>(GetProcAddress(module, MAKEINTRESOURCEA(4)));
    s.position =
        reinterpret_cast<CD_GetCurPositionProc>(GetProcAddress(module, MAKEINTRESOURCEA(5)));
    s.close = reinterpret_cast<CD_CloseFileProc>(GetProcAddress(module, MAKEINTRESOURCEA(6)));
  });
}

// The thread's own state: the open track file and the drive whose play opened it.
struct AudioTrackPlayer {
  MusicHandle* handle = nullptr;
  std::uint32_t driveIndex = 0;
};

void PlayerStop(AudioTrackPlayer& player) {
  if (player.handle != nullptr) {
    Threads().sound.stop(player.handle);
  }
}

void PlayerClose(AudioTrackPlayer& player) {
  if (player.handle != nullptr) {
    Threads().sound.close(player.handle);
  }
  player.handle = nullptr;
  player.driveIndex = 0;
}

bool PlayerOpen(AudioTrackPlayer& player, const std::string& path, std::uint32_t driveIndex) {
  PlayerStop(player);
  PlayerClose(player);
  MusicHandle* handle = Threads().sound.open(path.c_str());
  if (handle == nullptr) {
    return false;
  }
  player.handle = handle;
  player.driveIndex = driveIndex;
  return true;
}

void PlayerPlay(AudioTrackPlayer& player, std::uint32_t startFrame) {
  Threads().sound.play(player.handle, static_cast<int>(startFrame));
}

void ReportAudioPosition(AudioTrackPlayer& player) {
  if (player.handle == nullptr) {
    return;
  }
  int position = Threads().sound.position(player.handle);
  DeviceHandle control(kControlDevice.c_str());
  if (!control.Opened()) {
    return;
  }
  // 0 is sent as 1: the driver takes 0 for "nothing played yet".
  AudioPositionReport report{player.driveIndex, position == 0 ? 1 : position};
  control.Control(IOCTL_VCD_SET_AUDIO_POSITION, &report, sizeof report, nullptr, 0);
}

// 1 ends the thread.
int DispatchDriveEvent(AudioTrackPlayer& player, const DriveEvent& event) {
  switch (event.code) {
  case DRIVE_EVENT_NONE:
    // The stop event ends the wait at once when the process ends.
    WaitForSingleObject(Threads().stopEvent, kIdleWaitMs);
    if (Stopping()) {
      return 1;
    }
    ReportAudioPosition(player);
    return 0;
  case DRIVE_EVENT_PLAY:
    // Without the player the thread still fetches events and forwards ejects.
    if (Threads().sound.Usable()) {
      std::string path(text::FieldBytes(event.trackFile));
      if (PlayerOpen(player, path, event.driveIndex)) {
        PlayerPlay(player, event.startFrame);
      }
    }
    return 0;
  case DRIVE_EVENT_STOPPED:
  case DRIVE_EVENT_PAUSED:
  case DRIVE_EVENT_RESUMED:
    PlayerStop(player);
    PlayerClose(player);
    return 0;
  case DRIVE_EVENT_QUIT:
    return 1;
  case DRIVE_EVENT_EJECT:
    if (HWND main = FindWindowA("TfmQNVDR", nullptr)) {
      SendMessageA(main, WM_DRIVE_EJECTED,
                   static_cast<WPARAM>(static_cast<unsigned char>(event.driveLetter)), 0);
    }
    return 0;
  default:
    return 0;
  }
}

DWORD WINAPI DriveEventThread(LPVOID) {
  AudioTrackPlayer player;
  while (!Stopping()) {
    DriveEvent event{};
    {
      DeviceHandle control(kControlDevice.c_str());
      if (!control.Opened()) {
        break;
      }
      char ignored[kGetEventInputSize] = {};
      control.Control(IOCTL_VCD_GET_EVENT, ignored, sizeof ignored, &event, sizeof event);
    }
    if (Stopping() || DispatchDriveEvent(player, event) == 1) {
      break;
    }
  }
  // At the process's end the player is left as it is: its library is about to detach.
  if (!Stopping()) {
    PlayerStop(player);
    PlayerClose(player);
  }
  return 0;
}

} // namespace

namespace {

// Whether the path names a file on a drive that a driver serves, the virtual drives among them.
// Such an image would make a drive read through the drives themselves: the drivers open image
// files on the host's disks only, and a drive would lose its disc to a request that cannot work.
bool OnDriverDrive(const char* path) {
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(path);
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::ProviderDrive) {
    return false;
  }
  const qnvwin32::DriveLetter* drive = qnvwin32::CurrentDriveLetters()->Find(resolved.letter);
  return drive != nullptr && drive->kind == qnvwin32::LetterKind::Device;
}

} // namespace

namespace control {

bool LibraryOnNt() {
  return PlatformId() == VER_PLATFORM_WIN32_NT;
}

PhysicalAccess AccessPhysical(char letter) {
  LibraryState& state = State();
  PhysicalAccess access;
  access.lock = std::unique_lock(gStateMutex);
  access.reader = state.reader;
  access.letterKnown =
      letter != '\0' && std::memchr(state.physicalLetters, letter,
                                    static_cast<std::size_t>(state.physicalCount)) != nullptr;
  access.driveTestPending = &state.driveTestPending;
  return access;
}

} // namespace control

QNV_BEGIN_C

int CheckQNIAudio(const char* path) {
  State();
  std::optional<QniHeader> header = control::ReadQniHeader(path);
  return header && header->imageType == kQniAudioCd ? 1 : 0;
}

int DLL_Exit(void) {
  State();
  DeviceHandle control(kControlDevice.c_str());
  if (!control.Opened()) {
    return -1;
  }
  control.Control(IOCTL_VCD_DETACH, nullptr, 0, nullptr, 0);
  return control.Close();
}

int DLL_Init(void) {
  LibraryState& state = State();
  DeviceHandle control(kControlDevice.c_str());
  if (!control.Opened()) {
    return 0;
  }
  std::uint32_t count = 0;
  DWORD returned = 0;
  int drives = 0;
  if (control.Control(IOCTL_VCD_GET_DRIVE_COUNT, nullptr, 0, &count, sizeof count, &returned) &&
      returned == sizeof count) {
    drives = static_cast<int>(std::min<std::uint32_t>(count, kMaxLetters));
  }
  // The NT driver answers its 26 letter bytes, the Windows 9x driver the letters and a NUL: only
  // what came back, and no more than the count, are letters.
  char letters[kDriveLetterListSize] = {};
  returned = 0;
  int taken = 0;
  if (control.Control(IOCTL_VCD_GET_DRIVE_LETTERS, nullptr, 0, letters, sizeof letters,
                      &returned)) {
    taken = static_cast<int>(std::min<DWORD>(returned, sizeof letters));
    taken = std::min(taken, drives);
  }
  control.Close();
  {
    std::lock_guard lock(gStateMutex);
    std::memset(state.virtualLetters, 0, sizeof state.virtualLetters);
    std::memcpy(state.virtualLetters, letters, static_cast<std::size_t>(taken));
    state.virtualCount = taken;
  }
  StartEventThreads();
  DWORD id = 0;
  if (HANDLE thread = CreateThread(nullptr, 0, DriveEventThread, nullptr, 0, &id)) {
    CloseHandle(thread);
  }
  lzo_init();
  return 1;
}

const char* GetCurrentPath(void) {
  LibraryState& state = State();
  std::lock_guard lock(gStateMutex);
  if (!state.programFolder) {
    char program[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string_view path(program, std::min<DWORD>(length, sizeof program));
    state.programFolder = std::string(qnvwin32::SplitAtLastSeparator(path).first);
  }
  return state.programFolder->c_str();
}

int GetQNIFileInfo(const char* path, char* title, char* password, char* description) {
  State();
  std::optional<QniHeader> header = control::ReadQniHeader(path);
  if (!header) {
    return 0;
  }
  CopyField(title, kQniTitleMaxBytes, header->title);
  CopyField(password, kQniPasswordMaxBytes, header->password);
  CopyField(description, kQniDescriptionMaxBytes, header->description);
  return 1;
}

int GetImageType(const char* path) {
  State();
  MountRecord record{};
  if (!control::ProbeImageFile(path, record)) {
    return static_cast<int>(ImageTypeResult::None);
  }
  bool qni = record.plainImage == 0 &&
             record.typeOrOffset == static_cast<std::int32_t>(ContainerType::CONTAINER_QNI);
  return static_cast<int>(qni ? ImageTypeResult::Qni : ImageTypeResult::OtherImage);
}

int GetOSVersion(void) {
  return PlatformId();
}

int GetPhysicalCDROMs(char* letters) {
  LibraryState& state = State();
  std::lock_guard lock(gStateMutex);
  if (letters != nullptr) {
    std::memcpy(letters, state.physicalLetters, static_cast<std::size_t>(state.physicalCount));
  }
  return state.physicalCount;
}

int GetVirtualCDROMs(char* letters) {
  LibraryState& state = State();
  std::lock_guard lock(gStateMutex);
  if (letters != nullptr) {
    std::memcpy(letters, state.virtualLetters, static_cast<std::size_t>(state.virtualCount));
  }
  return state.virtualCount;
}

const char* GetWindowsSystemPath(void) {
  LibraryState& state = State();
  std::lock_guard lock(gStateMutex);
  if (!state.systemFolder) {
    char folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    state.systemFolder = std::string(folder, length < sizeof folder ? length : 0);
  }
  return state.systemFolder->c_str();
}

int InsertImage(char letter, const char* path, int notify) {
  State();
  if (!IsDriveLetter(letter)) {
    return 3;
  }
  MountRecord record{};
  record.driveLetter = letter;
  record.notify = notify != 0 ? 1 : 0;
  // A path is never cut: a cut path names another file.
  if (path == nullptr || !protocol::StorePathField(record.imagePath, path)) {
    return 1;
  }
  if (OnDriverDrive(path)) {
    return 1;
  }
  if (!control::ProbeImageFile(path, record)) {
    return 1;
  }
  if (OnWindows9x()) {
    // The port driver replaces a different image itself and announces the medium.
    DeviceHandle control(kControlDevice.c_str());
    if (!control.Opened()) {
      return 2;
    }
    return control.Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0) ? 0 : 2;
  }
  RemoveImage(letter);
  DeviceHandle drive(DriveDeviceName(letter).c_str());
  if (!drive.Opened()) {
    return 2;
  }
  // A refused request leaves the drive empty after the removal above, and nothing to announce.
  if (!drive.Control(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0)) {
    return 2;
  }
  drive.Close();
  if (notify != 0) {
    BroadcastVolume(DBT_DEVICEARRIVAL, letter);
  }
  return 0;
}

int QueryImageFilePath(char letter, char* path, int size) {
  State();
  if (!IsDriveLetter(letter) || path == nullptr || size < 1) {
    return 0;
  }
  path[0] = '\0';
  if (OnWindows9x()) {
    DeviceHandle control(kControlDevice.c_str());
    if (!control.Opened()) {
      return 0;
    }
    control.Control(IOCTL_VCD_QUERY_IMAGE_PATH, &letter, 1, path, static_cast<DWORD>(size));
  } else {
    DeviceHandle drive(DriveDeviceName(letter).c_str());
    if (!drive.Opened()) {
      return 0;
    }
    drive.Control(IOCTL_VCD_QUERY_IMAGE_PATH, nullptr, 0, path, static_cast<DWORD>(size));
  }
  return path[0] != '\0' ? 1 : 0;
}

int Reboot(void) {
  State();
  if (!OnWindows9x()) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      TOKEN_PRIVILEGES privileges{};
      privileges.PrivilegeCount = 1;
      privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
      }
      CloseHandle(token);
    }
  }
  DLL_Exit();
  return ExitWindowsEx(EWX_REBOOT, 0);
}

int RemoveImage(char letter) {
  State();
  if (!IsDriveLetter(letter)) {
    return 3;
  }
  if (OnWindows9x()) {
    DeviceHandle control(kControlDevice.c_str());
    if (!control.Opened()) {
      return 2;
    }
    control.Control(IOCTL_VCD_REMOVE_IMAGE, &letter, 1, nullptr, 0);
    return 0;
  }
  DeviceHandle drive(DriveDeviceName(letter).c_str());
  if (!drive.Opened()) {
    return 2;
  }
  drive.Control(IOCTL_VCD_REMOVE_IMAGE, nullptr, 0, nullptr, 0);
  drive.Close();
  BroadcastVolume(DBT_DEVICEREMOVECOMPLETE, letter);
  return 0;
}

int SetQNIFileInfo(const char* path, const char* title, const char* password,
                   const char* description) {
  State();
  if (path == nullptr) {
    return 0;
  }
  // The header is edited on the host file itself; a CD drive is read-only and other paths have no
  // file to write.
  qnvwin32::ResolvedPath resolved = qnvwin32::ResolvePath(path);
  if (resolved.kind != qnvwin32::ResolvedPath::Kind::HostFile) {
    return 0;
  }
  std::optional<std::string> titleText, passwordText, descriptionText;
  if (title != nullptr) {
    titleText = title;
  }
  if (password != nullptr) {
    passwordText = password;
  }
  if (description != nullptr) {
    descriptionText = description;
  }
  return qni::WriteQniTexts(resolved.host, titleText ? &*titleText : nullptr,
                            passwordText ? &*passwordText : nullptr,
                            descriptionText ? &*descriptionText : nullptr)
             ? 1
             : 0;
}

QNV_END_C
