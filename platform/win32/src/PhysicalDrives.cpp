// The providers of the physical CD-ROM letters (the drives' files and their "\\.\X:" handles)
// live in libqnvscsidrives.so, which links this library and registers them when it loads. Every
// process of a root has those letters, as every Windows process has the CD-ROM drives, so a
// process that does not link the library gets it from the program folder the first time it asks
// about such a letter. Without the library the letters answer as a drive whose owner is absent.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Providers.h"
#include "qnvwin32/DriveLetters.h"
#include "qnvwin32/Paths.h"

namespace qnvwin32 {

namespace {

constexpr char kLibrary[] = "libqnvscsidrives.so";

struct Loading {
  std::once_flag once;
  std::atomic<bool> tried{false};
  // Written once inside the call_once, read after it.
  bool loaded = false;
  std::vector<DeviceProvider*> broughtDevices; // registered while the library loaded
};

Loading& TheLoading() {
  static auto* loading = new Loading;
  return *loading;
}

bool IsPhysicalCd(char letter) {
  const DriveLetter* drive = CurrentDriveLetters()->Find(letter);
  return drive != nullptr && drive->kind == LetterKind::PhysicalCd;
}

// Looked for once per process. A program that links the library already has it: dlopen then
// hands back the loaded one without running its initialisers again, so nothing registers twice.
bool LoadOnce() {
  Loading& loading = TheLoading();
  std::call_once(loading.once, [&loading] {
    std::vector<DeviceProvider*> before = RegisteredDeviceProviders();
    std::string folder(SplitAtLastSeparator(OwnLibraryPath()).first);
    loading.loaded = !folder.empty() &&
                     ::dlopen((folder + "/" + kLibrary).c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
    for (DeviceProvider* provider : RegisteredDeviceProviders()) {
      if (std::find(before.begin(), before.end(), provider) == before.end()) {
        loading.broughtDevices.push_back(provider);
      }
    }
    loading.tried = true;
  });
  return loading.loaded;
}

// Asked before every other provider until the library has been looked for: the kernel host
// enters the physical letters in its namespace too, and must not answer for them first.
class PhysicalDriveLoader final : public DeviceProvider {
public:
  std::unique_ptr<Device> OpenDevice(const std::string& name, DWORD access, DWORD* error) override {
    *error = ERROR_FILE_NOT_FOUND;
    if (name.size() != 2 || name[1] != ':' || !LoadPhysicalDriveProviders(name[0])) {
      return nullptr;
    }
    // The caller walks the providers it had before the load; the library's are asked here.
    for (DeviceProvider* provider : TheLoading().broughtDevices) {
      std::unique_ptr<Device> device = provider->OpenDevice(name, access, error);
      if (device || *error != ERROR_FILE_NOT_FOUND) {
        return device;
      }
    }
    return nullptr;
  }
};

} // namespace

bool LoadPhysicalDriveProviders(char letter) {
  return IsPhysicalCd(letter) && LoadOnce();
}

DeviceProvider* PhysicalDriveLoaderProvider() {
  static auto* loader = new PhysicalDriveLoader; // lives as long as the process
  return TheLoading().tried ? nullptr : loader;
}

} // namespace qnvwin32
