// What the shell's dialogs (the file dialogs, the folder dialog) share: what they browse, as every
// program sees it through the Win32 file calls (the root's drives, CD and virtual drives
// included, the machine's shares, the folders of a folder in the order a list shows them), and
// their modal "#32770" window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace qnvuser {

// A Windows path as a root ("C:\" or "\\server\share") and the names below it.
struct PathParts {
  std::string root;
  std::vector<std::string> names;

  [[nodiscard]] std::string Text() const {
    std::string out = root;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0 || out.back() != '\\') {
        out += '\\';
      }
      out += names[i];
    }
    return out;
  }
  [[nodiscard]] PathParts Parent() const {
    PathParts parent = *this;
    if (!parent.names.empty()) {
      parent.names.pop_back();
    }
    return parent;
  }
};

bool IsSeparator(char c);
// An absolute path ("X:\...", "X:", "\\server\share\..."), "." and ".." taken out; nullopt for
// anything else.
std::optional<PathParts> ParsePath(std::string_view path);

// "A:\" .. "Z:\" for each drive GetLogicalDrives has.
std::vector<std::string> DriveRoots();
// "\\server\share" for each share of the machine.
std::vector<std::string> ShareRoots();
// The names FindFirstFileA lists in a folder ("." and ".." left out): its folders or its other
// entries matching pattern.
std::vector<std::string> ListedNames(const std::string& folder, const std::string& pattern,
                                     bool folders);
// Names sorted as the shell shows them: without regard to case.
void SortNames(std::vector<std::string>& names);
bool IsFolder(const std::string& path);

// The top-level window of a program's hwndOwner, NULL when it names no window.
HWND ShellDialogOwner(HWND given);
// A hidden "#32770" of that client size, centred on the owner (or the screen), owned by it; NULL
// when it cannot be made.
HWND MakeShellDialog(HWND owner, const char* caption, int clientWidth, int clientHeight);
HWND AddControl(HWND dialog, const char* className, const char* text, DWORD style, int id, int x,
                int y, int cx, int cy);
// Shows the dialog with its owner disabled, focuses focus, runs the modal loop and destroys the
// dialog, its procedure and data taken away first; the loop's result.
INT_PTR RunShellDialog(HWND dialog, HWND owner, HWND focus);

} // namespace qnvuser
