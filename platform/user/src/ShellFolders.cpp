/*
 * Implements the helpers the shell dialogs share: reading an absolute path into a root and a
 * cleaned list of names, listing the drives, the shares and the entries of a folder, and building
 * and running a modal "#32770" window. ParsePath uses SplitNames to fill PathParts, whose Text
 * builds the path back. A dialog comes from MakeShellDialog, gets its controls from AddControl and
 * is then handed to RunShellDialog, which shows it, runs the modal loop and destroys it.
 */
#include "ShellFolders.h"

#include <QString>
#include <algorithm>

#include "Internal.h"
#include "qnvwin32/Root.h"

namespace qnvuser {

namespace {
// Runs of separators count as one, and leading or trailing ones give no empty name: "a\\b/" gives
// "a" and "b".
std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!name.empty()) {
        names.push_back(name);
      }
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) {
    names.push_back(name);
  }
  return names;
}

} // namespace

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::optional<PathParts> ParsePath(std::string_view path) {
  PathParts parts;
  std::vector<std::string> names;
  // A UNC path: its first two names are server and share, so "\\server" alone is refused.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    names = SplitNames(path.substr(2));
    if (names.size() < 2) {
      return std::nullopt;
    }
    parts.root = "\\\\" + names[0] + "\\" + names[1];
    names.erase(names.begin(), names.begin() + 2);
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    // Clearing bit 0x20 upper-cases an ASCII letter: 'c' (0x63) becomes 'C' (0x43).
    char letter = static_cast<char>(path[0] & ~0x20);
    parts.root = std::string(1, letter) + ":\\";
    // "X:" and "X:\" both leave no names; "C:foo" is read as "C:\foo".
    names = SplitNames(path.substr(2));
  } else {
    return std::nullopt;
  }
  // A ".." at the root is dropped instead of climbing above it: "C:\a\..\..\b" gives root "C:\"
  // and the one name "b".
  for (std::string& name : names) {
    if (name == ".") {
      continue;
    }
    if (name == "..") {
      if (!parts.names.empty()) {
        parts.names.pop_back();
      }
      continue;
    }
    parts.names.push_back(std::move(name));
  }
  return parts;
}

std::vector<std::string> DriveRoots() {
  std::vector<std::string> roots;
  DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit i of the mask is drive 'A' + i: a mask of 0x5 gives "A:\" and "C:\".
    if ((drives & (1U << i)) != 0) {
      roots.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
    }
  }
  return roots;
}

std::vector<std::string> ShareRoots() {
  std::vector<std::string> roots;
  for (const qnvwin32::ShareEntry& share : qnvwin32::CurrentMachine()->shares) {
    roots.push_back(share.name);
  }
  return roots;
}

std::vector<std::string> ListedNames(const std::string& folder, const std::string& pattern,
                                     bool folders) {
  std::vector<std::string> names;
  std::string search = folder;
  // A separator is added only when the folder lacks one, so "C:\" with "*" searches "C:\*", not
  // "C:\\*".
  if (search.empty() || search.back() != '\\') {
    search += '\\';
  }
  search += pattern;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(search.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    std::string name = found.cFileName;
    bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // folders chooses which kind is kept: directories when true, every other entry when false.
    if (folder == folders && name != "." && name != "..") {
      names.push_back(name);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return names;
}

void SortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names are read as UTF-8 and compared ignoring case, so "b.txt" sorts between "A.txt" and
    // "C.txt".
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HWND ShellDialogOwner(HWND given) {
  return IsWindow(given) ? TopLevelWindowOf(given) : nullptr;
}

HWND MakeShellDialog(HWND owner, const char* caption, int clientWidth, int clientHeight) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, clientWidth, clientHeight};
  // Grows the client rectangle to the outer size a window of this style and extended style needs.
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) {
    // Centred on the owner's window rectangle when there is one, else on the primary screen.
    GetWindowRect(owner, &around);
  }
  return CreateWindowExA(WS_EX_DLGMODALFRAME, "#32770", caption, style,
                         around.left + (around.right - around.left - width) / 2,
                         around.top + (around.bottom - around.top - height) / 2, width, height,
                         owner, nullptr, nullptr, nullptr);
}

HWND AddControl(HWND dialog, const char* className, const char* text, DWORD style, int id, int x,
                int y, int cx, int cy) {
  return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, dialog,
                         reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
}

INT_PTR RunShellDialog(HWND dialog, HWND owner, HWND focus) {
  // Only an owner that was enabled is disabled here and enabled again afterwards; one already
  // disabled stays so.
  bool disabled = owner != nullptr && IsWindowEnabled(owner);
  if (disabled) {
    EnableWindow(owner, FALSE);
  }
  ShowWindow(dialog, SW_SHOWNORMAL);
  if (focus != nullptr) {
    SetFocus(focus);
  }
  INT_PTR result = RunModalLoop(dialog);
  // The owner may have been destroyed while the loop ran.
  if (disabled && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
  }
  if (IsWindow(dialog)) {
    // Procedure and data are taken away first, so the messages of DestroyWindow reach neither.
    SetWindowLongPtrA(dialog, DWLP_DLGPROC, 0);
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
    DestroyWindow(dialog);
  }
  return result;
}

} // namespace qnvuser
