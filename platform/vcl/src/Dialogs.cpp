#include "Dialogs.h"

#include <algorithm>
#include <commdlg.h>
#include <cstring>
#include <shlobj.h>
#include <vector>

#include "Forms.h"

namespace vcl {

namespace {

// A single name fits a path; several come as a folder and their names, which may be many.
constexpr std::size_t kSingleBuffer = MAX_PATH;
constexpr std::size_t kMultiBuffer = 65535;

DWORD FlagsOf(TOpenOptions options) {
  DWORD flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if ((options & ofOverwritePrompt) != 0) {
    flags |= OFN_OVERWRITEPROMPT;
  }
  if ((options & ofAllowMultiSelect) != 0) {
    flags |= OFN_ALLOWMULTISELECT;
  }
  if ((options & ofPathMustExist) != 0) {
    flags |= OFN_PATHMUSTEXIST;
  }
  if ((options & ofFileMustExist) != 0) {
    flags |= OFN_FILEMUSTEXIST;
  }
  return flags;
}

// "text|pattern|..." as the window layer takes it: each part ended by a zero, an empty one last.
std::string FilterList(const String& filter) {
  if (filter.empty()) {
    return {};
  }
  std::string list = filter;
  for (char& c : list) {
    if (c == '|') {
      c = '\0';
    }
  }
  list += '\0';
  list += '\0';
  return list;
}

// The form the dialog is centred on: the active one of ours, else the main form when it shows.
HWND OwnerWindow() {
  HWND active = GetActiveWindow();
  if (active != nullptr && TWinControl::FindControl(active) != nullptr) {
    return active;
  }
  TForm* main = Application->GetMainForm();
  if (main != nullptr && main->HandleAllocated() && IsWindowVisible(main->GetHandle())) {
    return main->GetHandle();
  }
  return nullptr;
}

// A dialog's run over the thread's forms: they are disabled while it runs, then exactly those
// are enabled again, and the form the user worked in is active again, as after a modal form.
class TaskModal {
public:
  TaskModal() : active_(GetActiveWindow()), disabled_(TApplication::DisableTaskWindows(nullptr)) {}
  ~TaskModal() {
    TApplication::EnableTaskWindows(disabled_);
    if (active_ != nullptr && IsWindow(active_)) {
      SetActiveWindow(active_);
    }
  }
  TaskModal(const TaskModal&) = delete;
  TaskModal& operator=(const TaskModal&) = delete;

private:
  HWND active_;
  std::vector<HWND> disabled_;
};

int CALLBACK SelectDirectoryCallback(HWND dialog, UINT message, LPARAM /*lParam*/, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    const auto& directory = *reinterpret_cast<const String*>(data);
    if (!directory.empty() && DirectoryExists(directory)) {
      SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(directory.c_str()));
    }
  }
  return 0;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

} // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner)
    : TComponent(AOwner), files_(std::make_unique<TStringList>()) {}

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  files_->Clear();
  bool multi = (options_ & ofAllowMultiSelect) != 0;
  std::vector<char> buffer(multi ? kMultiBuffer : kSingleBuffer, '\0');
  std::memcpy(buffer.data(), fileName_.data(), std::min(fileName_.size(), buffer.size() - 1));
  std::string filter = FilterList(filter_);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = OwnerWindow();
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(filterIndex_ > 0 ? filterIndex_ : 1);
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
  ofn.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  ofn.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
  ofn.Flags = FlagsOf(options_);

  BOOL chosen = FALSE;
  {
    TaskModal modal;
    chosen = SaveDialog() ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  }
  if (!chosen) {
    // A cancel, or names that did not fit the buffer (FNERR_BUFFERTOOSMALL): nothing chosen.
    return false;
  }
  filterIndex_ = static_cast<int>(ofn.nFilterIndex);
  // One name is a whole path; several are their folder, then each name, then an empty one.
  const char* at = buffer.data();
  std::string first = at;
  at += first.size() + 1;
  if (!multi || *at == '\0') {
    files_->Add(first);
  } else {
    while (*at != '\0') {
      std::string name = at;
      at += name.size() + 1;
      files_->Add(Joined(first, name));
    }
  }
  fileName_ = files_->Get(0);
  return true;
}

bool SelectDirectory(const String& Caption, const String& /*Root*/, String& Directory) {
  char name[MAX_PATH] = {};
  String start = Directory;
  BROWSEINFOA info{};
  info.hwndOwner = OwnerWindow();
  info.pszDisplayName = name;
  info.lpszTitle = Caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &SelectDirectoryCallback;
  info.lParam = reinterpret_cast<LPARAM>(&start);
  PIDLIST_ABSOLUTE chosen = nullptr;
  {
    TaskModal modal;
    chosen = SHBrowseForFolderA(&info);
  }
  if (chosen == nullptr) {
    return false;
  }
  char path[MAX_PATH] = {};
  bool named = SHGetPathFromIDListA(chosen, path) != FALSE;
  ILFree(chosen);
  if (!named) {
    return false;
  }
  Directory = path;
  return true;
}

} // namespace vcl
