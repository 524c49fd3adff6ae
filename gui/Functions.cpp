/*
 * Holds the main program's shared helpers: message boxes, texts for failure codes, opening a
 * drive's folder, and opening a file found inside an image. Every call that needs the main window
 * goes through fmQNVDR and checks it for null first, so these helpers still answer when there is
 * no main window. GetPlatformId caches the platform for each system root generation.
 */
#include "gui/Functions.h"

#include <shellapi.h>

#include "gui/ControlLibrary.h"
#include "gui/Mainwnd.h"
#include "qnvwin32/Root.h"

namespace qnvmain {

using namespace vcl;

namespace {

constexpr int kNoImage = 0;
// Together these give at most 20 tries 100 ms apart, so the wait for the folder is about two
// seconds.
constexpr int kFolderTests = 20;
constexpr DWORD kFolderTestPauseMs = 100;

bool FolderExists(const std::string& folder) {
  DWORD attributes = GetFileAttributesA(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HWND OwnerHandle(TWinControl* owner) {
  return owner != nullptr ? owner->Handle() : nullptr;
}

} // namespace

// The cached value is read again whenever the root generation changes. If GetVersionExA fails, the
// answer falls back to the NT family.
int GetPlatformId() {
  // A test may move to another root (another machine) within one process.
  static unsigned generation = 0;
  static int platform = 0;
  if (platform == 0 || generation != qnvwin32::RootGeneration()) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    platform = GetVersionExA(&info) ? static_cast<int>(info.dwPlatformId) : VER_PLATFORM_WIN32_NT;
    generation = qnvwin32::RootGeneration();
  }
  return platform;
}

void OpenDriveFolder(TWinControl* owner, const std::string& folder) {
  if (GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS) {
    // The port driver announces the medium at application time: the folder may come later.
    bool exists = false;
    // The loop stops as soon as one test finds the folder, and there is no sleep after the last
    // failed try. If the folder never appears, the function returns without opening anything.
    for (int i = 0; i < kFolderTests && !exists; ++i) {
      exists = FolderExists(folder);
      if (!exists) {
        Sleep(kFolderTestPauseMs);
      }
    }
    if (!exists) {
      return;
    }
  }
  ShellExecuteA(OwnerHandle(owner), "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string InsertImageErrorText(int code) {
  switch (code) {
  case 1:
    return "非法虚拟光盘错误！";
  case 2:
    return "找不到设备！";
  default:
    return "出现错误！";
  }
}

std::string MakeImageErrorText(int code) {
  switch (code) {
  case 1:
    return "内存错误，无法压缩！";
  case 2:
    return "光盘错误，无法创建！";
  case 3:
    return "目标文件错误，无法创建！";
  case 4:
    return "压缩错误，无法继续创建！";
  case 5:
    return "不能以指定模式创建，请选择其它方式制作！";
  default:
    return "出现错误，无法创建！";
  }
}

// With a main window, the box goes through MessageBoxFromMain so the modal-open flag is raised
// while it is up. Without one, it is a plain MessageBoxA owned by the owner's handle, or by no
// window.
int ShowBox(TWinControl* owner, const std::string& text, const std::string& caption, UINT flags) {
  if (fmQNVDR != nullptr) {
    return fmQNVDR->MessageBoxFromMain(text, caption, flags);
  }
  return MessageBoxA(OwnerHandle(owner), text.c_str(), caption.c_str(), flags);
}

int ReportImageType(TWinControl* owner, int type) {
  if (type != kNoImage) {
    return 0;
  }
  ShowBox(owner, "非法虚拟光盘文件，无法导入！", "非法文件", MB_OK | MB_ICONWARNING);
  return 1;
}

void OpenFoundFile(TListView* hits, char letter, TWinControl* owner) {
  TListItem* hit = hits->Selected;
  if (hit == nullptr || hit->SubItems->Count < 2) {
    return;
  }
  // The drive's current image path is read first, so that a failed insertion can put that image
  // back. held is false when the drive was empty, and then nothing is reinserted.
  const ControlLibrary& control = Control();
  char before[MAX_PATH] = {};
  bool held = control.QueryImageFilePath(letter, before, sizeof before) != 0;
  std::string image = hit->SubItems->Get(0);
  if (control.InsertImage(letter, image.c_str(), 0) != 0) {
    ShowBox(owner, "无法打开指定文件！", "错误", MB_OK | MB_ICONINFORMATION);
    if (held) {
      control.InsertImage(letter, before, 0);
    }
    return;
  }
  // The path is built from the letter, a colon, the folder sub-item and the caption. For example,
  // 'E' with folder "\DOCS\" and caption "a.txt" gives "E:\DOCS\a.txt".
  std::string file = std::string(1, letter) + ":" + hit->SubItems->Get(1) + hit->Caption();
  ShellExecuteA(OwnerHandle(owner), "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// With no main window the answer is 2, the code that InsertImageErrorText reports as "找不到设备！".
int InsertLibraryImage(char letter, TListItem* entry, TWinControl* owner) {
  return fmQNVDR != nullptr ? fmQNVDR->InsertLibraryImage(letter, entry, owner) : 2;
}

void BeginInsertWait(char letter) {
  if (fmQNVDR != nullptr) {
    fmQNVDR->BeginInsertWait(letter);
  }
}

void EndInsertWait(char letter) {
  if (fmQNVDR != nullptr) {
    fmQNVDR->EndInsertWait(letter);
  }
}

} // namespace qnvmain
