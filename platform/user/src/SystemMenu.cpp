// The states of menu items, for every menu of the handle table.
#include "Internal.h"

using namespace qnvuser;

extern "C" {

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
