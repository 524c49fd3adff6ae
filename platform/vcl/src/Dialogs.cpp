#include "Dialogs.h"

#include <commdlg.h>
#include <cstring>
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

  HWND active = GetActiveWindow();
  std::vector<HWND> disabled = TApplication::DisableTaskWindows(nullptr);
  BOOL chosen = SaveDialog() ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  TApplication::EnableTaskWindows(disabled);
  // The form the user worked in is active again, as it is after a modal form.
  if (active != nullptr && IsWindow(active)) {
    SetActiveWindow(active);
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

} // namespace vcl
