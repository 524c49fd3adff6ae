// The states of menu items, for every menu of the handle table, and the system menu: each
// window's own copy of it, made at its first GetSystemMenu.
#include <map>

#include "Internal.h"

namespace qnvuser {

namespace {

std::map<HWND, HMENU>& SystemMenus() { // GUI thread only
  static auto* menus = new std::map<HWND, HMENU>;
  return *menus;
}

HMENU MakeSystemMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, SC_RESTORE, "还原(&R)");
  AppendMenuA(menu, MF_STRING, SC_MOVE, "移动(&M)");
  AppendMenuA(menu, MF_STRING, SC_SIZE, "大小(&S)");
  AppendMenuA(menu, MF_STRING, SC_MINIMIZE, "最小化(&N)");
  AppendMenuA(menu, MF_STRING, SC_MAXIMIZE, "最大化(&X)");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, SC_CLOSE, "关闭(&C)");
  return menu;
}

} // namespace

void DropSystemMenu(HWND window) {
  if (auto it = SystemMenus().find(window); it != SystemMenus().end()) {
    DestroyMenu(it->second);
    SystemMenus().erase(it);
  }
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

// The window's copy, which the program may change; bRevert drops the copy (the next call makes
// a new one) and gives NULL.
HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert) {
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HMENU>(nullptr));
  }
  if (!OnGuiThread() || OwnedElsewhere(hWnd)) {
    return Fail(ERROR_ACCESS_DENIED, static_cast<HMENU>(nullptr));
  }
  if (bRevert) {
    DropSystemMenu(hWnd);
    return nullptr;
  }
  HMENU& menu = SystemMenus()[hWnd];
  if (menu == nullptr || !IsMenu(menu)) {
    menu = MakeSystemMenu();
  }
  return menu;
}

// The item's previous check state (MF_CHECKED or MF_UNCHECKED); -1 when there is no such item.
DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  UINT* flags = MenuItemFlags(hMenu, uIDCheckItem, uCheck & MF_BYPOSITION);
  if (flags == nullptr) {
    return static_cast<DWORD>(-1);
  }
  DWORD previous = *flags & MF_CHECKED;
  *flags = (*flags & ~static_cast<UINT>(MF_CHECKED)) | (uCheck & MF_CHECKED);
  return previous;
}

// The item's previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED); -1 when there is no such item.
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  UINT* flags = MenuItemFlags(hMenu, uIDEnableItem, uEnable & MF_BYPOSITION);
  if (flags == nullptr) {
    return -1;
  }
  constexpr UINT kStates = MF_GRAYED | MF_DISABLED;
  auto previous = static_cast<BOOL>(*flags & kStates);
  *flags = (*flags & ~kStates) | (uEnable & kStates);
  return previous;
}

} // extern "C"
