// The test kit's shell pieces: the tray host and gestures on its icons, files dropped as a file
// manager drops them, drags by the mouse, and scripted answers to the file dialogs that type
// into the dialog's own controls and press its buttons, so the dialog's checks run.
#pragma once

#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "qnvuser/Shell.h"
#include "testing/UiScript.h"

namespace qnvuser::testing {

// The user's gesture on an icon (WM_LBUTTONUP a click, WM_LBUTTONDBLCLK a double click,
// WM_RBUTTONUP the context action); fails the test when the owner has no such icon.
void TrayNotify(HWND owner, UINT id, UINT mouseMessage);
std::vector<TrayIconState> TrayIcons();
// A tray host is there for each test unless it takes it away.
void SetTrayHost(bool present);

// A drop of host files at a point of the window's client area: drag enter, move and drop
// events to the widget that takes them there; false when no widget takes them.
bool DropFiles(HWND window, const std::vector<std::string>& hostPaths, POINT at);
// A drag with the left button: press, moves past the drag distance, release over the other
// window; both screen points are taken at the press.
void Drag(HWND from, POINT at, HWND to, POINT toAt);

// The next file dialog chooses these Windows paths (several: all in one folder), with the
// file type of that index (from 1; 0 leaves it). The paths are typed into the name field and
// OK is pressed: a box the dialog raises needs its own expectation after this one.
void ExpectFile(UiScript& script, std::vector<std::string> paths, int filterIndex = 0);
// The next file dialog is cancelled.
void ExpectFileCancel(UiScript& script);

// In an open folder dialog, the user opens the tree from 桌面 down to the Windows path ("X:\..."
// under 我的电脑, "\\server\share\..." under 网上邻居) and clicks its node; false, with a
// failure, when a step is not there.
bool SelectFolder(HWND dialog, const std::string& path);
// A tree view item's text, as TVM_GETITEMA gives it (at most MAX_PATH bytes).
std::string TreeItemText(HWND tree, HTREEITEM item);
// The next folder dialog chooses this Windows path: its node is selected, then 确定 is pressed,
// so the dialog's own checks run (a refused choice leaves it open, and the watchdog ends it).
void ExpectFolder(UiScript& script, std::string path);

} // namespace qnvuser::testing
