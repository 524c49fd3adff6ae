// TBrowseFolder: the system's folder dialog as a component. Beyond the plain dialog it centres
// the dialog over the foreground window, preselects Directory, can show the selected path in the
// status area, lets its owner enable 确定 while the selection changes, and can add one push button
// or check box of its own on the dialog's button row.
#pragma once

#include <functional>
#include <shlobj.h>
#include <string>
#include <vcl.h>

namespace update {

using TBrowseFlags = unsigned;
constexpr TBrowseFlags bfFileSysDirsOnly = 1;
constexpr TBrowseFlags bfDontGoBelowDomain = 2;
constexpr TBrowseFlags bfStatusText = 4;
constexpr TBrowseFlags bfFileSysAncestors = 8;
constexpr TBrowseFlags bfBrowseForComputer = 16;
constexpr TBrowseFlags bfBrowseForPrinter = 32;

enum class TSHFolders {
  foDesktop,
  foDesktopExpanded,
  foPrograms,
  foControlPanel,
  foPrinters,
  foPersonal,
  foFavorites,
  foStartup,
  foRecent,
  foSendto,
  foRecycleBin,
  foStartMenu,
  foDesktopDirectory,
  foMyComputer,
  foNetwork,
  foNetworkNeighborhood,
  foFonts,
  foTemplates,
};

enum class TCustomButtonType { btPushButton, btCheckBox };

using TBFInitializedEvent = std::function<void(vcl::TObject* Sender, HWND DialogHandle)>;
using TBFSelectionChangedEvent = std::function<void(
    vcl::TObject* Sender, HWND DialogHandle, PCIDLIST_ABSOLUTE Item, const vcl::String& Folder)>;

class TBrowseFolder : public vcl::TComponent {
public:
  explicit TBrowseFolder(vcl::TComponent* AOwner);
  ~TBrowseFolder() override;

  // True when a folder was chosen; Directory then holds its path.
  bool Execute();
  // While the dialog is open: 确定's state (and the extra button's with SyncCustomButton), and the
  // selection by path.
  void EnableOk(HWND DialogHandle, bool Enabled);
  void SelectFolder(HWND DialogHandle, const vcl::String& Path);

  vcl::String Directory;
  vcl::String Title;
  TBrowseFlags Flags = bfFileSysDirsOnly | bfStatusText;
  bool ShowPathInStatusArea = false;
  TSHFolders RootFolder = TSHFolders::foDesktopExpanded;
  bool CustomButtonVisible = false;
  TCustomButtonType CustomButtonType = TCustomButtonType::btPushButton;
  bool CustomButtonChecked = false;
  bool SyncCustomButton = false;
  // The window the dialog is owned by; none: the owning control's, else the main form's.
  HWND ParentWindow = nullptr;

  [[nodiscard]] bool GetCustomButtonEnabled() const { return customEnabled_; }
  void SetCustomButtonEnabled(bool enabled);
  [[nodiscard]] vcl::String GetCustomButtonCaption() const { return customCaption_; }
  void SetCustomButtonCaption(vcl::String caption);
  [[nodiscard]] int GetCustomButtonWidth() const { return customWidth_; }
  // Below 1: 75.
  void SetCustomButtonWidth(int width) { customWidth_ = width < 1 ? 75 : width; }
  VCL_PROPERTY(TBrowseFolder, bool, CustomButtonEnabled, GetCustomButtonEnabled,
               SetCustomButtonEnabled);
  VCL_PROPERTY(TBrowseFolder, vcl::String, CustomButtonCaption, GetCustomButtonCaption,
               SetCustomButtonCaption);
  VCL_PROPERTY(TBrowseFolder, int, CustomButtonWidth, GetCustomButtonWidth, SetCustomButtonWidth);

  TBFInitializedEvent OnInitialized;
  TBFSelectionChangedEvent OnSelectionChanged;
  TBFInitializedEvent OnCustomButtonClick;

  // The identifier of the extra button.
  static constexpr int kCustomButtonId = 255;

private:
  static int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
  static LRESULT CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Initialized(HWND dialog);
  void SelectionChanged(HWND dialog, PCIDLIST_ABSOLUTE item);
  void AddCustomButton();
  [[nodiscard]] HWND OwnerWindow() const;

  bool customEnabled_ = true;
  vcl::String customCaption_;
  int customWidth_ = 75;
  // Only while the dialog is open; cleared when it closes, so a setter afterwards only stores.
  HWND dialog_ = nullptr;
  HWND customButton_ = nullptr;
  WNDPROC dialogProc_ = nullptr;
  char displayName_[MAX_PATH] = {};
  int imageIndex_ = 0;
  vcl::TFont buttonFont_; // the class library's default font
};

// The path shortened to limit characters: its drive, the filler and as many of its last parts as
// fit ("C:\...\System\ado\msado15.dll").
vcl::String ShortenPath(const vcl::String& path, char separator = '\\',
                        const vcl::String& filler = "...", std::size_t limit = 35);

} // namespace update
