/*
 * Wraps SHBrowseForFolderA as a component. Execute picks the owner window, root and flags, then
 * runs the modal dialog with this object in lParam. While the dialog runs, BrowseCallback
 * dispatches to Initialized and SelectionChanged. Initialized also puts the object pointer in the
 * dialog's user data, and AddCustomButton subclasses the dialog with DialogProc, which finds the
 * object again through that user data. dialog_, customButton_ and dialogProc_ are valid for one
 * Execute only.
 */
#include "update/BrowseFolder.h"

#include <vector>

namespace update {

using namespace vcl;

namespace {

// foDesktopExpanded has no folder of its own and maps to the desktop like foDesktop; Execute does
// not look it up.
int CsidlOf(TSHFolders folder) {
  switch (folder) {
  case TSHFolders::foDesktop:
  case TSHFolders::foDesktopExpanded:
    return CSIDL_DESKTOP;
  case TSHFolders::foPrograms:
    return CSIDL_PROGRAMS;
  case TSHFolders::foControlPanel:
    return CSIDL_CONTROLS;
  case TSHFolders::foPrinters:
    return CSIDL_PRINTERS;
  case TSHFolders::foPersonal:
    return CSIDL_PERSONAL;
  case TSHFolders::foFavorites:
    return CSIDL_FAVORITES;
  case TSHFolders::foStartup:
    return CSIDL_STARTUP;
  case TSHFolders::foRecent:
    return CSIDL_RECENT;
  case TSHFolders::foSendto:
    return CSIDL_SENDTO;
  case TSHFolders::foRecycleBin:
    return CSIDL_BITBUCKET;
  case TSHFolders::foStartMenu:
    return CSIDL_STARTMENU;
  case TSHFolders::foDesktopDirectory:
    return CSIDL_DESKTOPDIRECTORY;
  case TSHFolders::foMyComputer:
    return CSIDL_DRIVES;
  case TSHFolders::foNetwork:
    return CSIDL_NETWORK;
  case TSHFolders::foNetworkNeighborhood:
    return CSIDL_NETHOOD;
  case TSHFolders::foFonts:
    return CSIDL_FONTS;
  case TSHFolders::foTemplates:
    return CSIDL_TEMPLATES;
  }
  // Any value outside the enumerators falls back to the desktop.
  return CSIDL_DESKTOP;
}

UINT FlagsOf(TBrowseFlags flags) {
  UINT out = 0;
  // Each bit set in flags adds its BIF_ value; bits not in this table are dropped.
  const std::pair<TBrowseFlags, UINT> kMap[] = {{bfFileSysDirsOnly, BIF_RETURNONLYFSDIRS},
                                                {bfDontGoBelowDomain, BIF_DONTGOBELOWDOMAIN},
                                                {bfStatusText, BIF_STATUSTEXT},
                                                {bfFileSysAncestors, BIF_RETURNFSANCESTORS},
                                                {bfBrowseForComputer, BIF_BROWSEFORCOMPUTER},
                                                {bfBrowseForPrinter, BIF_BROWSEFORPRINTER}};
  for (const auto& [flag, bif] : kMap) {
    if ((flags & flag) != 0) {
      out |= bif;
    }
  }
  return out;
}

} // namespace

String ShortenPath(const String& path, char separator, const String& filler, std::size_t limit) {
  // A path within the limit comes back unchanged.
  if (path.size() <= limit) {
    return path;
  }
  std::vector<String> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t next = path.find(separator, start);
    // Splitting keeps empty parts, so a leading or doubled separator gives an empty string in
    // parts.
    parts.push_back(path.substr(start, next == String::npos ? String::npos : next - start));
    if (next == String::npos) {
      break;
    }
    start = next + 1;
  }
  auto joined = [&] {
    String out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out += (i == 0 ? "" : String(1, separator)) + parts[i];
    }
    return out;
  };
  // With three or more parts the first (the drive) stays and the second becomes the filler; a path
  // of one or two parts is returned whole even when longer than limit.
  if (parts.size() > 2) {
    parts[1] = filler;
  }
  // Parts after the filler are dropped from the front until the text fits, stopping at three parts
  // even if still too long. For example, "C:\Program Files\Common Files\System\ado\msado15.dll"
  // (52) becomes "C:\...\Common Files\System\ado\msado15.dll" (42), then
  // "C:\...\System\ado\msado15.dll" (29).
  while (joined().size() > limit && parts.size() > 3) {
    parts.erase(parts.begin() + 2);
  }
  return joined();
}

TBrowseFolder::TBrowseFolder(TComponent* AOwner) : TComponent(AOwner) {}

TBrowseFolder::~TBrowseFolder() = default;

void TBrowseFolder::SetCustomButtonEnabled(bool enabled) {
  customEnabled_ = enabled;
  if (customButton_ != nullptr) {
    EnableWindow(customButton_, enabled ? TRUE : FALSE);
  }
}

void TBrowseFolder::SetCustomButtonCaption(String caption) {
  customCaption_ = std::move(caption);
  if (customButton_ != nullptr) {
    SetWindowTextA(customButton_, customCaption_.c_str());
  }
}

HWND TBrowseFolder::OwnerWindow() const {
  // A stored ParentWindow is used only while it still names a window.
  if (ParentWindow != nullptr && IsWindow(ParentWindow)) {
    return ParentWindow;
  }
  if (auto* control = dynamic_cast<TWinControl*>(GetOwner()); control != nullptr) {
    return control->Handle;
  }
  TForm* main = Application->MainForm;
  return main != nullptr ? static_cast<HWND>(main->Handle) : nullptr;
}

bool TBrowseFolder::Execute() {
  PIDLIST_ABSOLUTE root = nullptr;
  HWND owner = OwnerWindow();
  // foDesktopExpanded leaves pidlRoot null, as does a failed folder lookup, so the dialog then
  // shows the whole tree from the desktop.
  if (RootFolder != TSHFolders::foDesktopExpanded) {
    if (FAILED(SHGetSpecialFolderLocation(owner, CsidlOf(RootFolder), &root))) {
      root = nullptr;
    }
  }
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pidlRoot = root;
  // The dialog writes the chosen item's display name into this MAX_PATH buffer.
  info.pszDisplayName = displayName_;
  info.lpszTitle = Title.c_str();
  info.ulFlags = FlagsOf(Flags);
  info.lpfn = &TBrowseFolder::BrowseCallback;
  // The object pointer travels to BrowseCallback as its data argument.
  info.lParam = reinterpret_cast<LPARAM>(this);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  imageIndex_ = info.iImage;
  // The dialog is gone: its windows are no longer ours to message.
  dialog_ = nullptr;
  customButton_ = nullptr;
  dialogProc_ = nullptr;
  bool ok = false;
  if (chosen != nullptr) {
    char path[MAX_PATH] = {};
    ok = true;
    // A chosen item without a file-system path still makes Execute return true, with an empty
    // Directory.
    Directory = SHGetPathFromIDListA(chosen, path) ? String(path) : String();
    ILFree(chosen);
  }
  ILFree(root);
  return ok;
}

int CALLBACK TBrowseFolder::BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto* self = reinterpret_cast<TBrowseFolder*>(data);
  // Exceptions must not unwind through the system's callback, so they go to the application's
  // handler; the callback returns 0 either way.
  try {
    if (message == BFFM_INITIALIZED) {
      self->Initialized(dialog);
    } else if (message == BFFM_SELCHANGED) {
      self->SelectionChanged(dialog, reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam));
    }
  } catch (...) {
    Application->HandleException(self, std::current_exception());
  }
  return 0;
}

void TBrowseFolder::Initialized(HWND dialog) {
  dialog_ = dialog;
  // Centred across the foreground window, a quarter of its height below its top.
  RECT box{};
  GetWindowRect(dialog, &box);
  if (HWND front = GetForegroundWindow(); front != nullptr && front != dialog) {
    RECT over{};
    GetWindowRect(front, &over);
    // For example, with a 800-pixel-wide foreground window at left 100 and a 400-pixel dialog, x =
    // 100 + (800−400)/2 = 300.
    int x = over.left + ((over.right - over.left) - (box.right - box.left)) / 2;
    int y = over.top + (over.bottom - over.top) / 4;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // This has to come before AddCustomButton: DialogProc finds the object only through this user
  // data.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Only an existing directory is preselected.
  if (!Directory.empty() && DirectoryExists(Directory)) {
    SelectFolder(dialog, Directory);
  }
  if (CustomButtonVisible) {
    AddCustomButton();
  }
  if (OnInitialized) {
    OnInitialized(this, dialog);
  }
}

void TBrowseFolder::AddCustomButton() {
  DWORD type = CustomButtonType == TCustomButtonType::btCheckBox ? BS_AUTOCHECKBOX : BS_PUSHBUTTON;
  // The button sits at a fixed 12,270 with height 23 and the configured width, under id
  // kCustomButtonId.
  customButton_ = CreateWindowExA(
      0, "BUTTON", customCaption_.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | type, 12, 270,
      customWidth_, 23, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCustomButtonId)),
      nullptr, nullptr);
  // If creation fails, the dialog is not subclassed and dialogProc_ stays null.
  if (customButton_ == nullptr) {
    return;
  }
  SendMessageA(customButton_, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_.GetHandle()), TRUE);
  EnableWindow(customButton_, customEnabled_ ? TRUE : FALSE);
  if (CustomButtonType == TCustomButtonType::btCheckBox) {
    SendMessageA(customButton_, BM_SETCHECK, CustomButtonChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // The previous procedure is kept so that DialogProc can pass every message on to it.
  dialogProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      dialog_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TBrowseFolder::DialogProc)));
}

LRESULT CALLBACK TBrowseFolder::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* self = reinterpret_cast<TBrowseFolder*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  WNDPROC previous = self != nullptr ? self->dialogProc_ : nullptr;
  // Without an object or a saved procedure there is nothing to chain to, so the default procedure
  // answers.
  if (self == nullptr || previous == nullptr) {
    return DefWindowProcA(dialog, message, wParam, lParam);
  }
  if (message == WM_COMMAND && self->customButton_ != nullptr) {
    // On OK the check state is read while the button still exists, so CustomButtonChecked holds it
    // after Execute returns.
    if (LOWORD(wParam) == IDOK && self->CustomButtonType == TCustomButtonType::btCheckBox) {
      self->CustomButtonChecked =
          SendMessageA(self->customButton_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    } else if (LOWORD(wParam) == kCustomButtonId && HIWORD(wParam) == BN_CLICKED &&
               self->OnCustomButtonClick) {
      self->OnCustomButtonClick(self, dialog);
    }
  }
  // Every message, including the two handled above, still reaches the original procedure, so OK
  // and the button clicks keep their normal effect.
  return CallWindowProcA(previous, dialog, message, wParam, lParam);
}

void TBrowseFolder::SelectionChanged(HWND dialog, PCIDLIST_ABSOLUTE item) {
  char path[MAX_PATH] = {};
  // A null item or one without a file-system path gives an empty Directory and disables OK.
  bool hasPath = item != nullptr && SHGetPathFromIDListA(item, path) != FALSE;
  // Directory follows every selection change, so it also changes when the dialog is later
  // cancelled.
  Directory = hasPath ? String(path) : String();
  if (ShowPathInStatusArea) {
    // ShortenPath here uses its defaults: '\\' separator, "..." filler and 35 characters.
    String shortened = ShortenPath(Directory);
    SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(shortened.c_str()));
  }
  EnableOk(dialog, hasPath);
  if (OnSelectionChanged) {
    OnSelectionChanged(this, dialog, item, Directory);
  }
}

void TBrowseFolder::EnableOk(HWND DialogHandle, bool Enabled) {
  SendMessageA(DialogHandle, BFFM_ENABLEOK, 0, Enabled ? 1 : 0);
  // With SyncCustomButton the extra button is enabled and disabled together with OK.
  if (SyncCustomButton) {
    SetCustomButtonEnabled(Enabled);
  }
}

void TBrowseFolder::SelectFolder(HWND DialogHandle, const String& Path) {
  SendMessageA(DialogHandle, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(Path.c_str()));
}

} // namespace update
