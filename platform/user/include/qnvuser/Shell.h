// The shell pieces of the window layer as a test or a host sees them: the notification area's
// icons, whether a tray host shows them, and the user's gestures on them.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

class QImage;

namespace qnvuser {

struct TrayIconState {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  std::string tip;
  // No tray host shows it: the owner's top-level window stands in for it.
  bool standIn = false;
};
std::vector<TrayIconState> TrayIconStates();
// The picture the icon shows, its NIF_ICON's with its alpha; null before one, or for no such
// icon.
QImage TrayIconPicture(HWND owner, UINT id);

// Who shows the icons: the desktop's tray if it has one, or a host that is there (or not) as a
// test says.
enum class TrayHost { Desktop, Present, Absent };
void SetTrayHost(TrayHost host);

// The user's gesture on an icon, as its tray host reports it: WM_LBUTTONDOWN or WM_LBUTTONUP a
// click, WM_LBUTTONDBLCLK a double click, WM_RBUTTONDOWN or WM_RBUTTONUP the context action.
// False when the owner has no such icon.
bool TrayGesture(HWND owner, UINT id, UINT mouseMessage);

} // namespace qnvuser
