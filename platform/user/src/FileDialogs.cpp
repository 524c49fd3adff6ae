// GetOpenFileNameA and GetSaveFileNameA: our own modal "#32770" over the Win32 file calls, with
// Windows' control ids (folders cmb2, files lst1, name edt1, types cmb1, IDOK, IDCANCEL), so
// every drive of the root and a typed share path are browsed as every program sees them, and
// what is chosen is a Windows path.
//
// The file list lst1 is a Qt list inside a child window of that id: no program talks to the
// list; a click puts the names into edt1, and OK reads edt1, as on Windows.
#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <commdlg.h>

#include "Internal.h"
#include "ShellFolders.h"
#include "qnvwin32/WindowLayer.h"
#include "text/Gbk.h"

namespace qnvuser {

namespace {

// Window class registered in RunFileDialog and created as lst1; its procedure only does the
// default, while the Qt list that Build places inside it does the work.
constexpr char kFileListClass[] = "qnvuser file list";
// Client size of the dialog; Build derives every control's position from these and the constants
// below, e.g. fieldX is 8 + 84 = 92 and buttonX is 470 - 8 - 80 = 382.
constexpr int kClientWidth = 470;
constexpr int kClientHeight = 318;
constexpr int kMargin = 8;
constexpr int kLabelWidth = 84;
constexpr int kButtonWidth = 80;
constexpr int kRowHeight = 24;
// The "COMBOBOX" widget is as tall as the window it is given (no dropped-list height).
constexpr int kComboHeight = 22;

// Per thread, so CommDlgExtendedError reports the outcome of the last file dialog on the calling
// thread; RunFileDialog resets it on each call.
thread_local DWORD tDialogError = 0;

// True only for something that exists and is not a directory, so a missing path and a folder both
// give false.
bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names of a path as they are stored (the file calls find them without regard to case);
// a name that is not there stays as written.
PathParts StoredCase(PathParts parts) {
  // Each step looks up the path built so far, whose earlier names are already in stored case, so
  // each level's stored name is found under the corrected parent.
  PathParts walked{parts.root, {}};
  for (std::string& name : parts.names) {
    walked.names.push_back(name);
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(walked.Text().c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      // cFileName holds only the last name, which replaces the typed one at this level.
      walked.names.back() = found.cFileName;
    }
  }
  return walked;
}

// One entry of the types combo cmb1, in the program's order, so a cmb1 index is an index into the
// filters vector.
struct Filter {
  std::string description;
  std::vector<std::string> patterns;
};

// The program's filter: pairs of a description and ";"-separated patterns, ended by an empty
// description.
std::vector<Filter> ParseFilters(const char* filter) {
  std::vector<Filter> filters;
  while (filter != nullptr && *filter != '\0') {
    Filter f;
    f.description = filter;
    // Each step moves past a string and its NUL, landing on the next string of the list.
    filter += f.description.size() + 1;
    std::string patterns = filter;
    filter += patterns.size() + 1;
    std::size_t start = 0;
    while (start <= patterns.size()) {
      std::size_t end = patterns.find(';', start);
      std::string pattern = patterns.substr(start, end == std::string::npos ? end : end - start);
      // Trims spaces on both sides; a pattern of only spaces becomes empty (find_first_not_of
      // gives npos, so the erase clears it) and is dropped below.
      pattern.erase(0, pattern.find_first_not_of(' '));
      pattern.erase(pattern.find_last_not_of(' ') + 1);
      if (!pattern.empty()) {
        f.patterns.push_back(pattern);
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    // A pair with no usable pattern still gets an entry matching everything, so cmb1 indices stay
    // aligned with the program's pairs.
    if (f.patterns.empty()) {
      f.patterns.push_back("*.*");
    }
    filters.push_back(std::move(f));
  }
  return filters;
}

// lpstrDefExt without a leading "*." or "." (programs pass "*.ISO" as well as "ISO"); nothing
// when what is left is no plain extension.
std::string DefaultExtension(const char* defExt) {
  std::string ext = defExt != nullptr ? defExt : "";
  // "*.ISO" becomes "ISO" and ".txt" becomes "txt"; "*.*" leaves "*", which the check below turns
  // into no extension.
  if (ext.rfind("*.", 0) == 0) {
    ext.erase(0, 2);
  } else if (ext.rfind('.', 0) == 0) {
    ext.erase(0, 1);
  }
  if (ext.find_first_of("*?.\\/") != std::string::npos) {
    return {};
  }
  return ext;
}

// State of one running dialog; it lives on RunFileDialog's stack, and both the dialog's DWLP_USER
// and the list's signal handlers point to it, so it must outlive the modal loop.
struct FileDialog {
  OPENFILENAMEA* ofn = nullptr;
  // Chooses the save behaviour: the caption, the labels, the overwrite check and the default
  // extension rule.
  bool save = false;
  std::vector<Filter> filters;
  // The folder being shown, in stored case after Navigate; folderItems holds cmb2's entries in the
  // same order as their combo indices.
  PathParts folder;
  std::vector<PathParts> folderItems; // cmb2's entries
  HWND dialog = nullptr;
  QListWidget* list = nullptr;
  // Extended error set by End, copied to tDialogError when the dialog returns zero.
  DWORD error = 0;
};

// Null until RunFileDialog stores the state pointer; FileDialogProc uses that to ignore messages
// that arrive before then.
FileDialog* DialogOf(HWND window) {
  return reinterpret_cast<FileDialog*>(GetWindowLongPtrA(window, DWLP_USER));
}

HWND Item(const FileDialog& d, int id) {
  return GetDlgItem(d.dialog, id);
}

std::string TextOf(HWND window) {
  int length = GetWindowTextLengthA(window);
  // One byte more than the reported length for the terminator; the string is then cut at the first
  // NUL in case fewer bytes were copied than reported.
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string Caption(const FileDialog& d) {
  return TextOf(d.dialog);
}

const Filter* CurrentFilter(const FileDialog& d) {
  if (d.filters.empty()) {
    return nullptr;
  }
  // CB_GETCURSEL gives CB_ERR (negative) when nothing is selected; that and any out-of-range index
  // fall back to the first filter.
  LRESULT index = SendMessageA(Item(d, cmb1), CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= d.filters.size()) {
    index = 0;
  }
  return &d.filters[static_cast<std::size_t>(index)];
}

// The folders of the current folder, then its files that match the chosen type.
void FillList(FileDialog& d) {
  d.list->clear();
  std::string base = d.folder.Text();
  // Folders are listed with "*" whatever type is chosen, so every subfolder stays reachable.
  std::vector<std::string> folders = ListedNames(base, "*", true);
  SortNames(folders);
  // The set drops a file that several patterns of one type match, e.g. both "*.htm" and "*.h*"
  // match a.htm.
  std::set<std::string> unique;
  const Filter* filter = CurrentFilter(d);
  for (const std::string& pattern :
       filter != nullptr ? filter->patterns : std::vector<std::string>{"*"}) {
    for (std::string& name : ListedNames(base, pattern, false)) {
      unique.insert(std::move(name));
    }
  }
  std::vector<std::string> files(unique.begin(), unique.end());
  SortNames(files);
  QStyle* style = QApplication::style();
  for (const std::string& name : folders) {
    auto* item = new QListWidgetItem(style->standardIcon(QStyle::SP_DirIcon),
                                     QString::fromStdString(name), d.list);
    // UserRole marks a folder (true) or a file (false); Ok, ListSelectionChanged and
    // ListItemActivated read it to tell them apart.
    item->setData(Qt::UserRole, true);
  }
  for (const std::string& name : files) {
    auto* item = new QListWidgetItem(style->standardIcon(QStyle::SP_FileIcon),
                                     QString::fromStdString(name), d.list);
    item->setData(Qt::UserRole, false);
  }
}

// cmb2: every drive of the root, the current folder's chain under its drive (or its share).
void FillFolders(FileDialog& d) {
  HWND combo = Item(d, cmb2);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  d.folderItems.clear();
  // Each entry is indented two spaces per level and labelled with its last name, or with the root
  // when it has none; folderItems gets the same index as the combo entry.
  auto add = [&](const PathParts& parts, std::size_t depth) {
    std::string label(depth * 2, ' ');
    label += parts.names.empty() ? parts.root : parts.names.back();
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    d.folderItems.push_back(parts);
  };
  auto addChain = [&] {
    PathParts step{d.folder.root, {}};
    add(step, 0);
    for (const std::string& name : d.folder.names) {
      step.names.push_back(name);
      add(step, step.names.size());
    }
  };
  bool chained = false;
  // The chain takes the place of its own drive, between the other drives in DriveRoots order.
  for (const std::string& root : DriveRoots()) {
    if (root == d.folder.root) {
      addChain();
      chained = true;
    } else {
      add(PathParts{root, {}}, 0);
    }
  }
  // A root that is no drive, such as a share, gets its chain after all the drives.
  if (!chained) {
    addChain(); // a share
  }
  // The entry equal to the current folder is selected; that is the last entry of the chain, so
  // cmb2 shows the folder being browsed.
  for (std::size_t i = 0; i < d.folderItems.size(); ++i) {
    if (d.folderItems[i].Text() == d.folder.Text()) {
      SendMessageA(combo, CB_SETCURSEL, i, 0);
    }
  }
}

// Returns false and changes nothing when the target is not an existing folder; otherwise it stores
// the folder before both fills, since FillFolders and FillList read d.folder.
bool Navigate(FileDialog& d, const PathParts& folder) {
  if (!IsFolder(folder.Text())) {
    return false;
  }
  d.folder = StoredCase(folder);
  FillFolders(d);
  FillList(d);
  return true;
}

// What the user typed, as a path: absolute as it is, "\..." on the current folder's root, any
// other relative to the current folder.
std::optional<PathParts> Resolve(const FileDialog& d, const std::string& typed) {
  // A single leading separator means the current root; two leading separators start a share path
  // and fall through to the absolute parse.
  if (typed.size() >= 1 && IsSeparator(typed[0]) && !(typed.size() >= 2 && IsSeparator(typed[1]))) {
    return ParsePath(d.folder.root + typed);
  }
  if (std::optional<PathParts> absolute = ParsePath(typed)) {
    return absolute;
  }
  // Neither form applies, so the typed text is taken under the current folder, and "sub\a.txt"
  // names a file one folder down.
  return ParsePath(d.folder.Text() + "\\" + typed);
}

// Splits text such as "a.txt" "b.txt" into its names; an empty pair of quotes is skipped, text
// outside quotes is ignored and an unclosed quote ends the scan.
std::vector<std::string> QuotedNames(const std::string& typed) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = typed.find('"', at)) != std::string::npos) {
    std::size_t end = typed.find('"', at + 1);
    if (end == std::string::npos) {
      break;
    }
    if (end > at + 1) {
      names.push_back(typed.substr(at + 1, end - at - 1));
    }
    at = end + 1;
  }
  return names;
}

// A message box over the dialog, titled with the dialog's caption.
int Box(const FileDialog& d, const std::string& text, UINT type) {
  return MessageBoxA(d.dialog, text.c_str(), Caption(d).c_str(), type);
}

// The error is kept in the state; RunFileDialog passes it on only when the result is zero.
void End(FileDialog& d, BOOL result, DWORD error) {
  d.error = error;
  EndDialog(d.dialog, result);
}

// Writes what was chosen into the program's record, or FNERR_BUFFERTOOSMALL with the size it
// needs in the buffer's first two bytes.
void Choose(FileDialog& d, const PathParts& folder, const std::vector<std::string>& names) {
  OPENFILENAMEA& ofn = *d.ofn;
  // With OFN_ALLOWMULTISELECT the buffer holds a NUL-separated list, so it gets an extra NUL even
  // for one name.
  bool list = (ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
  std::string out;
  WORD offset = 0;
  WORD extension = 0;
  if (names.size() == 1) {
    PathParts file = folder;
    file.names.push_back(names[0]);
    out = file.Text();
    // offset is where the name starts and extension is where its extension starts; for a 10-byte
    // path ending in the 5-byte name b.txt, offset is 5 and extension is 7.
    offset = static_cast<WORD>(out.size() - names[0].size());
    std::size_t dot = names[0].rfind('.');
    // With no dot, extension points at the terminating NUL; with a trailing dot, as in "b.", it is
    // 0.
    extension = dot == std::string::npos     ? static_cast<WORD>(out.size())
                : dot + 1 == names[0].size() ? WORD{0}
                                             : static_cast<WORD>(offset + dot + 1);
  } else {
    // Several names give the folder, then each name after a NUL; offset points past the folder's
    // NUL at the first name.
    out = folder.Text();
    offset = static_cast<WORD>(out.size() + 1);
    for (const std::string& name : names) {
      out += '\0';
      out += name;
    }
  }
  out += '\0';
  if (list) {
    out += '\0'; // a list ends with an empty name
  }
  // nMaxFile is compared in bytes against everything built above, every NUL included.
  if (out.size() > ofn.nMaxFile) {
    if (ofn.nMaxFile >= 2) {
      // When the buffer can hold two bytes, its start gets the needed size, capped at 0xFFFF, and
      // the dialog ends with FNERR_BUFFERTOOSMALL.
      auto needed = static_cast<WORD>(std::min<std::size_t>(out.size(), 0xFFFF));
      std::memcpy(ofn.lpstrFile, &needed, sizeof needed);
    }
    End(d, FALSE, FNERR_BUFFERTOOSMALL);
    return;
  }
  std::memcpy(ofn.lpstrFile, out.data(), out.size());
  ofn.nFileOffset = offset;
  ofn.nFileExtension = extension;
  if (ofn.lpstrFileTitle != nullptr && ofn.nMaxFileTitle > 0) {
    // The title is the first name, cut on a UTF-8 character boundary so that it fits together with
    // its NUL.
    std::string_view title = text::FitUtf8Bytes(names[0], ofn.nMaxFileTitle - 1);
    std::memcpy(ofn.lpstrFileTitle, title.data(), title.size());
    ofn.lpstrFileTitle[title.size()] = '\0';
  }
  if (!d.filters.empty()) {
    LRESULT index = SendMessageA(Item(d, cmb1), CB_GETCURSEL, 0, 0);
    // nFilterIndex is 1-based; with no selection in cmb1 it becomes 1.
    ofn.nFilterIndex = static_cast<DWORD>(index >= 0 ? index + 1 : 1);
  }
  End(d, TRUE, 0);
}

// A file the user named, checked as the flags ask; false when the user must choose again.
bool Checked(FileDialog& d, const PathParts& file) {
  DWORD flags = d.ofn->Flags;
  std::string path = file.Text();
  // Either flag demands an existing parent folder, for open and save alike.
  if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0 && !IsFolder(file.Parent().Text())) {
    Box(d, path + "\n路径不存在。请检查路径后重试。", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Only an open requires the file itself; a save may name a new file.
  if (!d.save && (flags & OFN_FILEMUSTEXIST) != 0 && !IsFile(path)) {
    Box(d, file.names.back() + "\n找不到该文件。请检查文件名后重试。", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (d.save && (flags & OFN_OVERWRITEPROMPT) != 0 && IsFile(path)) {
    // Only the answer Yes lets the existing file be replaced; No returns the user to the dialog.
    return Box(d, path + " 已存在。\n要替换它吗？", MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  }
  return true;
}

void Ok(FileDialog& d) {
  HWND edit = Item(d, edt1);
  std::string typed = TextOf(edit);
  // Leading and trailing spaces are trimmed; text of only spaces becomes empty.
  typed.erase(0, typed.find_first_not_of(' '));
  typed.erase(typed.find_last_not_of(' ') + 1);
  // With empty text, OK opens the selected list item when it is a folder and otherwise does
  // nothing.
  if (typed.empty()) {
    QListWidgetItem* current = d.list->currentItem();
    if (current != nullptr && current->isSelected() && current->data(Qt::UserRole).toBool()) {
      PathParts folder = d.folder;
      folder.names.push_back(current->text().toStdString());
      Navigate(d, folder);
    }
    return;
  }
  std::vector<std::string> names;
  // Quoted names are read only with OFN_ALLOWMULTISELECT; otherwise the quotes stay part of the
  // typed name.
  if ((d.ofn->Flags & OFN_ALLOWMULTISELECT) != 0 && typed.find('"') != std::string::npos) {
    names = QuotedNames(typed);
  }
  if (names.size() > 1) {
    // Several names: each in the current folder, as the list shows them.
    for (const std::string& name : names) {
      PathParts file = d.folder;
      file.names.push_back(name);
      // A name with a separator is refused with a message, and a name failing Checked has already
      // shown its own, so the dialog stays open either way.
      if (name.find_first_of("\\/") != std::string::npos || !Checked(d, file)) {
        if (name.find_first_of("\\/") != std::string::npos) {
          Box(d, name + "\n文件名无效。", MB_OK | MB_ICONEXCLAMATION);
        }
        return;
      }
    }
    // The names are passed as typed, not in stored case.
    Choose(d, d.folder, names);
    return;
  }
  // One quoted name is handled like a typed one, so it may also be a path or a folder.
  if (names.size() == 1) {
    typed = names[0];
  }
  std::optional<PathParts> file = Resolve(d, typed);
  // When the text does not parse, or is a bare root with no names, a root that is a folder is
  // opened and the edit cleared; anything else is refused.
  if (!file || file->names.empty()) {
    if (file && Navigate(d, *file)) {
      SetWindowTextA(edit, "");
      return;
    }
    Box(d, typed + "\n文件名无效。", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // A typed folder is opened instead of chosen.
  if (IsFolder(file->Text())) {
    Navigate(d, *file);
    SetWindowTextA(edit, "");
    return;
  }
  std::string& name = file->names.back();
  std::string ext = DefaultExtension(d.ofn->lpstrDefExt);
  // The default extension is added only to a name with no dot, and on open only when the file as
  // typed does not exist, so an existing file without an extension can still be opened.
  if (!ext.empty() && name.find('.') == std::string::npos && (d.save || !IsFile(file->Text()))) {
    name += "." + ext;
  }
  if (!Checked(d, *file)) {
    return;
  }
  // The stored case of the levels that exist is written back to the program; a new file's name
  // stays as typed.
  PathParts stored = StoredCase(*file);
  Choose(d, stored.Parent(), {stored.names.back()});
}

// A click in the list puts the chosen files' names into edt1; folders are opened, not chosen.
void ListSelectionChanged(FileDialog& d) {
  std::vector<std::string> names;
  for (QListWidgetItem* item : d.list->selectedItems()) {
    // Folders in the selection are skipped, so selecting only folders leaves edt1 unchanged.
    if (!item->data(Qt::UserRole).toBool()) {
      names.push_back(item->text().toStdString());
    }
  }
  if (names.empty()) {
    return;
  }
  std::string text;
  if (names.size() == 1) {
    text = names[0];
  } else {
    for (const std::string& name : names) {
      // Several names are quoted and separated by spaces, the form that QuotedNames reads back in
      // Ok.
      text += (text.empty() ? "\"" : " \"") + name + "\"";
    }
  }
  SetWindowTextA(Item(d, edt1), text.c_str());
}

void ListItemActivated(FileDialog& d, QListWidgetItem* item) {
  // Activating a folder opens it; activating a file puts it in edt1 and runs OK, so it is checked
  // like a typed name.
  if (item->data(Qt::UserRole).toBool()) {
    PathParts folder = d.folder;
    folder.names.push_back(item->text().toStdString());
    Navigate(d, folder);
    return;
  }
  SetWindowTextA(Item(d, edt1), item->text().toUtf8().constData());
  Ok(d);
}

INT_PTR CALLBACK FileDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  FileDialog* d = DialogOf(hwnd);
  // Only WM_COMMAND is handled; everything else, and any message before the state pointer is set,
  // returns FALSE for default handling.
  if (message != WM_COMMAND || d == nullptr) {
    return FALSE;
  }
  switch (LOWORD(wParam)) {
  case IDOK:
    Ok(*d);
    return TRUE;
  case IDCANCEL:
    // Cancel ends with a zero result and no extended error.
    End(*d, FALSE, 0);
    return TRUE;
  case cmb2:
    if (HIWORD(wParam) == CBN_SELCHANGE) {
      LRESULT index = SendMessageA(Item(*d, cmb2), CB_GETCURSEL, 0, 0);
      if (index >= 0 && static_cast<std::size_t>(index) < d->folderItems.size()) {
        PathParts folder = d->folderItems[static_cast<std::size_t>(index)];
        // A drive that cannot be opened gets a message; cmb2 is then refilled so its selection
        // returns to the current folder.
        if (!Navigate(*d, folder)) {
          Box(*d, folder.Text() + "\n无法访问。设备未就绪。", MB_OK | MB_ICONEXCLAMATION);
          FillFolders(*d);
        }
      }
    }
    return TRUE;
  case cmb1:
    if (HIWORD(wParam) == CBN_SELCHANGE) {
      // A new type refills the list for the current folder.
      FillList(*d);
    }
    return TRUE;
  default:
    return FALSE;
  }
}

LRESULT CALLBACK FileListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Creates the controls from top to bottom: folder row, file list, name row with OK, type row with
// Cancel; the list starts at y 38 and is 210 high, the name row is at y 256, the type row at y
// 286, and both fields are 282 wide.
void Build(FileDialog& d) {
  HWND dialog = d.dialog;
  int fieldX = kMargin + kLabelWidth;
  int buttonX = kClientWidth - kMargin - kButtonWidth;
  AddControl(dialog, "STATIC", d.save ? "保存在:" : "查找范围:", SS_LEFT, stc4, kMargin,
             kMargin + 4, kLabelWidth, 20);
  AddControl(dialog, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, cmb2, fieldX, kMargin,
             kClientWidth - fieldX - kMargin, kComboHeight);
  int listTop = kMargin + kRowHeight + 6;
  int rowsTop = kClientHeight - kMargin - 2 * kRowHeight - 6;
  HWND files = AddControl(dialog, kFileListClass, "", WS_TABSTOP, lst1, kMargin, listTop,
                          kClientWidth - 2 * kMargin, rowsTop - listTop - 8);
  // The Qt list is hosted only when the lst1 window has a Qt client, and it fills that client with
  // no margins.
  if (QWidget* host = ClientOf(files)) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    d.list = new QListWidget(host);
    layout->addWidget(d.list);
    d.list->setViewMode(QListView::ListMode);
    d.list->setFlow(QListView::TopToBottom);
    d.list->setWrapping(true);
    d.list->setResizeMode(QListView::Adjust);
    // Multiple selection is allowed only when the program accepts several files.
    d.list->setSelectionMode((d.ofn->Flags & OFN_ALLOWMULTISELECT) != 0
                                 ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
    // The handlers capture the state pointer rather than a copy, so they see the current folder
    // and filters.
    FileDialog* state = &d;
    QObject::connect(d.list, &QListWidget::itemSelectionChanged, d.list,
                     [state] { Guarded([state] { ListSelectionChanged(*state); }); });
    QObject::connect(d.list, &QListWidget::itemActivated, d.list, [state](QListWidgetItem* item) {
      Guarded([state, item] { ListItemActivated(*state, item); });
    });
  }
  int fieldWidth = buttonX - 8 - fieldX;
  AddControl(dialog, "STATIC", "文件名:", SS_LEFT, stc3, kMargin, rowsTop + 4, kLabelWidth, 20);
  AddControl(dialog, "EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, edt1, fieldX, rowsTop,
             fieldWidth, 22);
  AddControl(dialog, "BUTTON", d.save ? "保存(&S)" : "打开(&O)", BS_DEFPUSHBUTTON | WS_TABSTOP,
             IDOK, buttonX, rowsTop - 1, kButtonWidth, kRowHeight);
  int typesTop = rowsTop + kRowHeight + 6;
  AddControl(dialog, "STATIC", "文件类型:", SS_LEFT, stc2, kMargin, typesTop + 4, kLabelWidth, 20);
  HWND types = AddControl(dialog, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, cmb1, fieldX,
                          typesTop, fieldWidth, kComboHeight);
  AddControl(dialog, "BUTTON", "取消", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, buttonX, typesTop - 1,
             kButtonWidth, kRowHeight);
  for (const Filter& f : d.filters) {
    SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
  }
  if (!d.filters.empty()) {
    DWORD index = d.ofn->nFilterIndex;
    // nFilterIndex is 1-based; 0 or a value past the last filter selects the first.
    SendMessageA(types, CB_SETCURSEL, index >= 1 && index <= d.filters.size() ? index - 1 : 0, 0);
  }
}

// Where the dialog opens: the folder of a path in lpstrFile, else lpstrInitialDir, else the
// current folder, else C:\; a name in lpstrFile goes into edt1.
void StartFolder(FileDialog& d, std::string* name) {
  const OPENFILENAMEA& ofn = *d.ofn;
  // Reads at most nMaxFile bytes, so an unterminated buffer is not read past its size.
  std::string given(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile));
  std::vector<std::string> tries;
  // A path naming a folder starts there with no name; a path naming anything else starts in its
  // parent with its last name in edt1; text that is no path, or a bare root, goes to edt1 as it
  // is.
  if (std::optional<PathParts> path = ParsePath(given); path && !path->names.empty()) {
    if (IsFolder(path->Text())) {
      tries.push_back(path->Text());
    } else {
      *name = path->names.back();
      tries.push_back(path->Parent().Text());
    }
  } else {
    *name = given;
  }
  if (ofn.lpstrInitialDir != nullptr) {
    tries.emplace_back(ofn.lpstrInitialDir);
  }
  char current[MAX_PATH] = {};
  if (GetCurrentDirectoryA(sizeof current, current) > 0) {
    tries.emplace_back(current);
  }
  tries.emplace_back("C:\\");
  // The first candidate that parses and is an existing folder wins; when none does, Navigate never
  // succeeds and cmb2 and the list stay empty.
  for (const std::string& folder : tries) {
    if (std::optional<PathParts> parts = ParsePath(folder); parts && Navigate(d, *parts)) {
      return;
    }
  }
}

BOOL RunFileDialog(LPOPENFILENAMEA ofn, bool save) {
  tDialogError = 0;
  // Both the current structure size and the older OPENFILENAME_SIZE_VERSION_400A size are
  // accepted; every field read here exists in both.
  if (ofn == nullptr || (ofn->lStructSize != sizeof(OPENFILENAMEA) &&
                         ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A)) {
    tDialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0 || !EnsureGui()) {
    tDialogError = CDERR_INITIALIZATION;
    return FALSE;
  }
  // The lst1 class is registered once per process; a failed registration is tried again on the
  // next call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA list{};
    list.lpfnWndProc = FileListProc;
    list.lpszClassName = kFileListClass;
    registered = RegisterClassA(&list) != 0;
  }
  FileDialog d;
  d.ofn = ofn;
  d.save = save;
  d.filters = ParseFilters(ofn->lpstrFilter);
  // An empty or missing title gives the default caption for open or save.
  const char* caption = ofn->lpstrTitle != nullptr && *ofn->lpstrTitle != '\0' ? ofn->lpstrTitle
                        : save                                                 ? "另存为"
                                                                               : "打开";
  HWND owner = ShellDialogOwner(ofn->hwndOwner);
  d.dialog = MakeShellDialog(owner, caption, kClientWidth, kClientHeight);
  if (d.dialog == nullptr) {
    tDialogError = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // The state pointer is set before the controls are built, but the dialog procedure only after
  // they are filled and the start folder is opened, so the notifications raised by filling do not
  // reach FileDialogProc.
  SetWindowLongPtrA(d.dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&d));
  Build(d);
  std::string name;
  StartFolder(d, &name);
  SetWindowTextA(GetDlgItem(d.dialog, edt1), name.c_str());
  SetWindowLongPtrA(d.dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&FileDialogProc));
  // Runs modally with edt1 focused; the state on this stack stays valid until it returns.
  INT_PTR result = RunShellDialog(d.dialog, owner, GetDlgItem(d.dialog, edt1));
  // A nonzero result means a file was chosen; a zero result carries d.error, which is 0 for
  // Cancel.
  tDialogError = result != 0 ? 0 : d.error;
  return result != 0 ? TRUE : FALSE;
}

} // namespace

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn) {
  BOOL result = FALSE;
  // result stays FALSE unless RunFileDialog returns inside Guarded.
  Guarded([&] { result = RunFileDialog(lpofn, false); });
  return result;
}

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn) {
  BOOL result = FALSE;
  Guarded([&] { result = RunFileDialog(lpofn, true); });
  return result;
}

// Reports the calling thread's code from its last GetOpenFileNameA or GetSaveFileNameA.
DWORD WINAPI CommDlgExtendedError(void) {
  return tDialogError;
}

} // extern "C"
