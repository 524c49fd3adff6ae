#include "gui/Loadtread.h"

#include "gui/MainMessages.h"
#include "gui/logic/LibraryLoad.h"
#include "gui/logic/Settings.h"

namespace qnvmain {

namespace {

constexpr char kServerKey[] = "服务器";
constexpr char kAutoValue[] = "Auto";

std::string ReadAutoGuideText() {
  vcl::TRegistry registry;
  registry.RootKey = HKEY_LOCAL_MACHINE;
  try {
    if (registry.OpenKey(std::string(kProductKey) + "\\" + kServerKey, true) &&
        registry.ValueExists(kAutoValue)) {
      return registry.ReadString(kAutoValue);
    }
  } catch (const vcl::Exception&) {
    // A key that cannot be opened reads as no value: the guide shows.
  }
  return "";
}

} // namespace

TLoadTread::TLoadTread(HWND mainWindow, std::string listFolder, const ControlLibrary& control,
                       LibraryDisk& disk)
    : vcl::TThread(false), mainWindow_(mainWindow), listFolder_(std::move(listFolder)),
      control_(control), disk_(disk) {}

void TLoadTread::Execute() {
  auto loaded = std::make_unique<LoadedLibrary>();
  loaded->AutoGuideText = ReadAutoGuideText();
  try {
    loaded->records = LoadImageLibrary(listFolder_, disk_, control_);
  } catch (const std::exception&) {
    // The window waits for this message: it comes with what could be read, or nothing.
    loaded->records.Clear();
  }
  loaded->categories = FolderCategories(loaded->records);
  {
    std::lock_guard lock(mutex_);
    loaded_ = std::move(loaded);
  }
  PostMessageA(mainWindow_, WM_LIBRARY_LOADED, 0, 0);
}

std::unique_ptr<LoadedLibrary> TLoadTread::TakeLoaded() {
  std::lock_guard lock(mutex_);
  return std::move(loaded_);
}

} // namespace qnvmain
