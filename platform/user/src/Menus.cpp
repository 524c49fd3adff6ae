// Popup menus: menus built by handle, shown as a QMenu in a nested loop of a "#32768" window (the
// class of Windows' menu windows), so the test kit sees each as a loop like a box or a dialog.
// The chosen item's command is posted to the owner as WM_COMMAND, or returned. An item's bitmap is
// resolved when the menu shows: a bitmap deleted by then shows nothing.
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GdiObjects.h"
#include "Internal.h"
#include "qnvwin32/Resources.h"

// A menu handle points straight at this record, so a handle is valid only while it is listed in
// Menus(); items sit in display order, and a position is an index into this vector.
struct HMENU__ {
  struct Item {
    UINT flags = 0;
    // The same field serves both kinds of item, so code that reads it must check MF_POPUP before
    // treating it as a command or casting it back to an HMENU.
    UINT_PTR id = 0; // the command; for MF_POPUP the submenu
    std::string text;
    // Only the handle is kept; the image is read from it each time the menu is filled, in
    // SetBitmapIcon.
    HBITMAP bitmap = nullptr; // MIIM_BITMAP
  };
  std::vector<Item> items;
};

namespace qnvuser {

namespace {

constexpr const char* kMenuClass = "#32768";

// The menus alive, GUI thread only (a menu belongs to no window until it is shown).
std::set<HMENU>& Menus() {
  // Created on first use and never deleted, so it stays usable at any point of process exit;
  // Valid() looks every handle up here before touching it.
  static auto* menus = new std::set<HMENU>;
  return *menus;
}

// The menu each shown menu window stands for.
std::map<HWND, HMENU>& Shown() {
  // Filled by RunMenuLoop for the life of its loop window, and read by MenuWindowProc to answer
  // MN_GETHMENU.
  static auto* shown = new std::map<HWND, HMENU>;
  return *shown;
}

bool Valid(HMENU menu) {
  return menu != nullptr && Menus().count(menu) != 0;
}

// The item a position or a command names; the command is looked for in submenus too.
HMENU__::Item* FindItem(HMENU menu, UINT which, UINT flags, HMENU* holder = nullptr,
                        std::size_t* index = nullptr) {
  // An invalid handle, including a submenu handle already destroyed, yields nullptr, so the
  // recursion below stops at a dead submenu instead of reading it.
  if (!Valid(menu)) {
    return nullptr;
  }
  // By position only the given menu counts and submenus are never entered; position 3 of a menu
  // with 3 items is out of range.
  if ((flags & MF_BYPOSITION) != 0) {
    if (which >= menu->items.size()) {
      return nullptr;
    }
    if (holder != nullptr) {
      *holder = menu;
      *index = which;
    }
    return &menu->items[which];
  }
  // By command the search is depth-first in item order, so when two items share an id the first
  // one met, possibly in a submenu above a later top-level item, wins; holder then names the menu
  // that actually contains it.
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    HMENU__::Item& item = menu->items[i];
    if ((item.flags & MF_POPUP) != 0) {
      if (HMENU__::Item* inner =
              FindItem(reinterpret_cast<HMENU>(item.id), which, flags, holder, index)) {
        return inner;
      }
    } else if ((item.flags & MF_SEPARATOR) == 0 && item.id == which) {
      if (holder != nullptr) {
        *holder = menu;
        *index = i;
      }
      return &item;
    }
  }
  return nullptr;
}

void Destroy(HMENU menu) {
  if (!Valid(menu)) {
    return;
  }
  // The handle is unlisted before its submenus are visited, so a submenu that links back to this
  // menu fails Valid() and is not deleted twice.
  Menus().erase(menu);
  for (const HMENU__::Item& item : menu->items) {
    if ((item.flags & MF_POPUP) != 0) {
      Destroy(reinterpret_cast<HMENU>(item.id));
    }
  }
  delete menu;
}

LRESULT CALLBACK MenuWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Returns the menu the loop window stands for, or 0 for a window not in Shown().
  if (msg == MN_GETHMENU) {
    auto it = Shown().find(window);
    return it != Shown().end() ? reinterpret_cast<LRESULT>(it->second) : 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

// An item's bitmap as its action's icon, its alpha as given.
void SetBitmapIcon(QAction* action, HBITMAP bitmap) {
  // A bitmap that cannot be read as an image leaves the action without an icon rather than failing
  // the fill.
  if (std::optional<QImage> image = ImageOfBitmap(bitmap)) {
    action->setIcon(QIcon(QPixmap::fromImage(*image)));
  }
}

// Puts an item at a position, or before the item of a command (anywhere below the menu; -1 or
// a position past the end appends).
bool InsertItem(HMENU menu, UINT position, bool byPosition, HMENU__::Item item) {
  HMENU holder = menu;
  std::size_t index = menu->items.size();
  // Position 7 on a 3-item menu becomes index 3, an append; by command, FindItem sets holder and
  // index so the item lands in whichever submenu holds the named command, just before it.
  if (byPosition) {
    index = std::min<std::size_t>(position, menu->items.size());
  } else if (position != static_cast<UINT>(-1) &&
             FindItem(menu, position, MF_BYCOMMAND, &holder, &index) == nullptr) {
    return false;
  }
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return true;
}

// What a MENUITEMINFOA sets on an item; false for a record that is not valid.
bool ApplyInfo(HMENU__::Item& item, const MENUITEMINFOA& info) {
  UINT mask = info.fMask;
  // The submenu is checked before any field changes, so a rejected record leaves the item as it
  // was.
  if ((mask & MIIM_SUBMENU) != 0 && info.hSubMenu != nullptr && !Valid(info.hSubMenu)) {
    return false;
  }
  if ((mask & (MIIM_FTYPE | MIIM_TYPE)) != 0) {
    // Only the separator bit comes from fType; other type bits are not stored.
    item.flags = (item.flags & ~UINT{MF_SEPARATOR}) | (info.fType & MFT_SEPARATOR);
  }
  if ((mask & MIIM_STATE) != 0) {
    // MFS_GRAYED covers both MF_GRAYED and MF_DISABLED bits and MFS_CHECKED equals MF_CHECKED, so
    // the masked fState can be merged into the MF_ flags directly.
    item.flags = (item.flags & ~UINT{MF_GRAYED | MF_DISABLED | MF_CHECKED}) |
                 (info.fState & (MFS_GRAYED | MFS_CHECKED));
  }
  // A popup item's id holds its submenu handle, so a command id is ignored for it.
  if ((mask & MIIM_ID) != 0 && (item.flags & MF_POPUP) == 0) {
    item.id = info.wID;
  }
  if ((mask & MIIM_SUBMENU) != 0) {
    if (info.hSubMenu != nullptr) {
      item.flags |= MF_POPUP;
      item.id = reinterpret_cast<UINT_PTR>(info.hSubMenu);
    } else if ((item.flags & MF_POPUP) != 0) {
      item.flags &= ~UINT{MF_POPUP};
      item.id = (mask & MIIM_ID) != 0 ? info.wID : 0;
    }
  }
  // With the old MIIM_TYPE, dwTypeData is text only when the item is not a separator.
  bool typeText = (mask & MIIM_TYPE) != 0 && (info.fType & MFT_SEPARATOR) == 0;
  if (((mask & MIIM_STRING) != 0 || typeText) && info.dwTypeData != nullptr) {
    item.text = info.dwTypeData;
  }
  if ((mask & MIIM_BITMAP) != 0) {
    item.bitmap = info.hbmpItem;
  }
  return true;
}

// What the owner hears of a highlighted item: its command (a submenu: its position) and state.
void Highlighted(HWND owner, HMENU menu, std::size_t index) {
  if (!Valid(menu) || index >= menu->items.size() || !IsWindow(owner)) {
    return;
  }
  const HMENU__::Item& item = menu->items[index];
  bool popup = (item.flags & MF_POPUP) != 0;
  // A submenu item reports its position, as its id is a handle; the id is cut to 16 bits, so
  // command 0x10001 reports as 1.
  auto id = static_cast<WORD>(popup ? index : item.id);
  SendMessageA(owner, WM_MENUSELECT, MAKELONG(id, static_cast<WORD>(item.flags & 0xFFFF)),
               reinterpret_cast<LPARAM>(menu));
}

// The menu's items as Qt's, each choice ending the loop with its command. Each submenu asks its
// owner for its items' states (WM_INITMENUPOPUP) before it shows.
void Fill(QMenu* qmenu, HMENU menu, HWND loopWindow, HWND owner) {
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    const HMENU__::Item& item = menu->items[i];
    // Separators are added before any other flag is looked at, so a separator never gets an action
    // or a command.
    if ((item.flags & MF_SEPARATOR) != 0) {
      qmenu->addSeparator();
      continue;
    }
    QString text = QString::fromUtf8(item.text.c_str());
    bool enabled = (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
    if ((item.flags & MF_POPUP) != 0) {
      QMenu* sub = qmenu->addMenu(text);
      sub->setEnabled(enabled);
      SetBitmapIcon(sub->menuAction(), item.bitmap);
      auto submenu = reinterpret_cast<HMENU>(item.id);
      // The submenu is filled now so Qt knows it has items, and rebuilt below once the owner has
      // answered WM_INITMENUPOPUP, so state the owner changes there shows up.
      Fill(sub, submenu, loopWindow, owner);
      QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, submenu, loopWindow, owner, i] {
        Guarded([&] {
          if (IsWindow(owner)) {
            SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                         MAKELONG(static_cast<WORD>(i), FALSE));
          }
          // The owner may have destroyed the submenu while handling the message; the rebuild is
          // skipped then and the old Qt items stay.
          if (Valid(submenu)) {
            sub->clear();
            Fill(sub, submenu, loopWindow, owner);
          }
        });
      });
      QObject::connect(sub->menuAction(), &QAction::hovered, sub,
                       [owner, menu, i] { Guarded([&] { Highlighted(owner, menu, i); }); });
      continue;
    }
    QAction* action = qmenu->addAction(text);
    // The command is kept on the action as well, for code that looks up the chosen action.
    action->setData(QVariant::fromValue(static_cast<qulonglong>(item.id)));
    action->setEnabled(enabled);
    SetBitmapIcon(action, item.bitmap);
    if ((item.flags & MF_CHECKED) != 0) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    UINT_PTR id = item.id;
    // A choice ends the loop window's modal loop with the command as its result, which
    // RunModalLoop hands back to RunMenuLoop.
    QObject::connect(action, &QAction::triggered, action,
                     [loopWindow, id] { EndModalLoop(loopWindow, static_cast<INT_PTR>(id)); });
    QObject::connect(action, &QAction::hovered, action,
                     [owner, menu, i] { Guarded([&] { Highlighted(owner, menu, i); }); });
  }
}

HMENU Build(const std::vector<qnvwin32::MenuItemResource>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    return nullptr;
  }
  for (const qnvwin32::MenuItemResource& item : items) {
    // A resource item with children, or flagged MF_POPUP even with none, becomes a submenu; the
    // separator bit is cleared so the popup is not shown as a line.
    if (!item.items.empty() || (item.flags & MF_POPUP) != 0) {
      HMENU sub = Build(item.items);
      if (sub == nullptr) {
        // Destroy recurses, so submenus already appended to this menu are freed with it.
        Destroy(menu);
        return nullptr;
      }
      AppendMenuA(menu, (item.flags & ~MF_SEPARATOR) | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                  item.text.c_str());
    } else if ((item.flags & MF_SEPARATOR) != 0) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, item.flags, item.id, item.text.c_str());
    }
  }
  return menu;
}

} // namespace

UINT* MenuItemFlags(HMENU menu, UINT item, UINT flags) {
  // Returns a pointer into the item so callers such as CheckMenuRadioItem change its flags in
  // place; it is good only until the menu's items vector changes.
  HMENU__::Item* found = FindItem(menu, item, flags);
  return found != nullptr ? &found->flags : nullptr;
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

HMENU WINAPI CreatePopupMenu(void) {
  if (!OnGuiThread() && !EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, HMENU{nullptr});
  }
  // The menu lives until DestroyMenu, or until it is destroyed as a submenu of a destroyed or
  // deleted item.
  auto* menu = new HMENU__;
  Menus().insert(menu);
  return menu;
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  if (!Valid(hMenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  Destroy(hMenu);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu) {
  return Valid(hMenu) ? TRUE : FALSE;
}

BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem,
                        LPCSTR lpNewItem) {
  // For MF_POPUP the id argument must be a live menu, since it is stored and later cast back as
  // the submenu.
  if (!Valid(hMenu) || ((uFlags & MF_POPUP) != 0 && !Valid(reinterpret_cast<HMENU>(uIDNewItem)))) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  HMENU__::Item item;
  // MF_BYPOSITION only says how uPosition is read and is not kept among the item's flags.
  item.flags = uFlags & ~MF_BYPOSITION;
  item.id = uIDNewItem;
  if ((uFlags & MF_SEPARATOR) == 0 && lpNewItem != nullptr) {
    item.text = lpNewItem;
  }
  if (!InsertItem(hMenu, uPosition, (uFlags & MF_BYPOSITION) != 0, std::move(item))) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return TRUE;
}

BOOL WINAPI InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOA lpmi) {
  if (!Valid(hmenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  if (lpmi == nullptr || lpmi->cbSize != sizeof(MENUITEMINFOA)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  HMENU__::Item added;
  if (!ApplyInfo(added, *lpmi)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  if (!InsertItem(hmenu, item, fByPosition != FALSE, std::move(added))) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOA lpmii) {
  if (lpmii == nullptr || lpmii->cbSize != sizeof(MENUITEMINFOA)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  HMENU__::Item* found = FindItem(hmenu, item, fByPositon != FALSE ? MF_BYPOSITION : MF_BYCOMMAND);
  if (found == nullptr) {
    return Fail(Valid(hmenu) ? DWORD{ERROR_INVALID_PARAMETER} : DWORD{ERROR_INVALID_MENU_HANDLE},
                FALSE);
  }
  // Changes are made on a copy and stored only if ApplyInfo accepts the whole record.
  HMENU__::Item changed = *found;
  if (!ApplyInfo(changed, *lpmii)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  *found = std::move(changed);
  return TRUE;
}

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  if (!Valid(hMenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  // Position equal to the item count with MF_BYPOSITION makes InsertItem append; MF_BYCOMMAND is
  // cleared so the flag is not mixed into the stored flags.
  return InsertMenuA(hMenu, static_cast<UINT>(hMenu->items.size()),
                     (uFlags & ~MF_BYCOMMAND) | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  HMENU holder = nullptr;
  std::size_t index = 0;
  if (FindItem(hMenu, uPosition, uFlags, &holder, &index) == nullptr) {
    return Fail(Valid(hMenu) ? DWORD{ERROR_INVALID_PARAMETER} : DWORD{ERROR_INVALID_MENU_HANDLE},
                FALSE);
  }
  // The item is copied out before the erase so its submenu handle is still at hand after the
  // vector shifts.
  HMENU__::Item item = holder->items[index];
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(index));
  if ((item.flags & MF_POPUP) != 0) {
    Destroy(reinterpret_cast<HMENU>(item.id));
  }
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
  if (!Valid(hMenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, -1);
  }
  return static_cast<int>(hMenu->items.size());
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  HMENU__::Item* item =
      nPos < 0 ? nullptr : FindItem(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  // Popup items and missing positions both return -1, the value callers test for.
  if (item == nullptr || (item->flags & MF_POPUP) != 0) {
    return static_cast<UINT>(-1);
  }
  return static_cast<UINT>(item->id);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  HMENU__::Item* item =
      nPos < 0 ? nullptr : FindItem(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  if (item == nullptr || (item->flags & MF_POPUP) == 0) {
    return nullptr;
  }
  return reinterpret_cast<HMENU>(item->id);
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  HMENU__::Item* item = FindItem(hMenu, uId, uFlags);
  if (item == nullptr) {
    return static_cast<UINT>(-1);
  }
  if ((item->flags & MF_POPUP) != 0) {
    // A submenu: its item count in the high byte.
    auto count = static_cast<UINT>(reinterpret_cast<HMENU>(item->id)->items.size());
    // A popup with 3 items and flags MF_POPUP (0x10) returns 0x310; only the low byte of its flags
    // survives.
    return (count << 8) | (item->flags & 0xFF);
  }
  return item->flags;
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  HMENU__::Item* item = FindItem(hMenu, uIDItem, flags);
  if (item == nullptr) {
    return 0;
  }
  auto length = static_cast<int>(item->text.size());
  // With no usable buffer the full length is returned, so a caller can size one; otherwise "File"
  // with cchMax 3 copies "Fi" and returns 2.
  if (lpString == nullptr || cchMax <= 0) {
    return length;
  }
  int n = std::min(length, cchMax - 1);
  std::copy_n(item->text.data(), n, lpString);
  lpString[n] = '\0';
  return n;
}

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int /*nReserved*/, HWND hWnd,
                           const RECT* /*prcRect*/) {
  // A context menu reports position 0 in its WM_INITMENUPOPUP, as it is not part of a bar.
  return RunMenuLoop(hMenu, uFlags, x, y, hWnd, 0);
}

} // extern "C"

namespace qnvuser {

BOOL RunMenuLoop(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, UINT index) {
  if (!Valid(hMenu)) {
    return Fail(ERROR_INVALID_MENU_HANDLE, FALSE);
  }
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  if (!OnGuiThread() || OwnedElsewhere(hWnd)) {
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  }
  // Registration is tried only until it succeeds; a failed try is repeated on the next call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MenuWindowProc;
    wc.lpszClassName = kMenuClass;
    registered = RegisterClassA(&wc) != 0;
  }
  // A hidden top-level that holds the menu: the loop's window, owned by the menu's owner.
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kMenuClass, "", WS_POPUP, x, y, 0, 0, hWnd,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) {
    return FALSE;
  }
  // Registered before WM_INITMENUPOPUP so that an owner asking the window for its menu with
  // MN_GETHMENU already gets it.
  Shown()[window] = hMenu;
  // The owner sets its items' states before the menu shows.
  SendMessageA(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu),
               MAKELONG(static_cast<WORD>(index), FALSE));
  // The owner's handler can destroy the menu or itself, so both are checked again before anything
  // reads the menu.
  if (!Valid(hMenu) || !IsWindow(hWnd)) {
    Shown().erase(window);
    DestroyWindow(window);
    return FALSE;
  }
  // Held by QPointer because the QMenu is a child of the loop window's widget and may be deleted
  // with it during the loop.
  QPointer<QMenu> qmenu = new QMenu(WidgetOf(window));
  Fill(qmenu, hMenu, window, hWnd);
  // Qt hides the menu before it runs the chosen action: the cancel waits a turn of the loop, so
  // that a choice ends the loop first.
  QMenu* context = qmenu.data();
  QObject::connect(context, &QMenu::aboutToHide, context, [window, context] {
    QTimer::singleShot(0, context, [window] { EndModalLoop(window, 0); });
  });
  QSize size = qmenu->sizeHint();
  QPoint at(x, y);
  // TPM_RIGHTALIGN puts the right edge at x: a 120-wide menu at x = 500 opens at 380; the centre
  // flags shift by half the size.
  if ((uFlags & TPM_RIGHTALIGN) != 0) {
    at.rx() -= size.width();
  } else if ((uFlags & TPM_CENTERALIGN) != 0) {
    at.rx() -= size.width() / 2;
  }
  if ((uFlags & TPM_BOTTOMALIGN) != 0) {
    at.ry() -= size.height();
  } else if ((uFlags & TPM_VCENTERALIGN) != 0) {
    at.ry() -= size.height() / 2;
  }
  qmenu->popup(at);
  // Returns the chosen command, or 0 when the menu closed with no choice or a quit cancelled the
  // loop.
  INT_PTR chosen = RunModalLoop(window);
  if (qmenu) {
    qmenu->hide();
    delete qmenu.data();
  }
  // Unlisted before the window goes, so no later MN_GETHMENU for a reused handle finds this menu.
  Shown().erase(window);
  DestroyWindow(window);
  if (IsWindow(hWnd)) {
    // A high word of 0xFFFF with no menu is how the owner learns the menu has closed.
    SendMessageA(hWnd, WM_MENUSELECT, MAKELONG(0, 0xFFFF), 0); // the menu closed
  }
  if ((uFlags & TPM_RETURNCMD) != 0) {
    // With TPM_RETURNCMD the command is the result and nothing is posted; a cancel returns 0.
    return static_cast<BOOL>(chosen);
  }
  if (chosen != 0 && (uFlags & TPM_NONOTIFY) == 0 && IsWindow(hWnd)) {
    // Only the low 16 bits of the command reach WM_COMMAND's wParam.
    PostMessageA(hWnd, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(chosen)), 0);
  }
  return TRUE;
}

} // namespace qnvuser

extern "C" {

HMENU WINAPI CreateMenu(void) {
  // Bars and popups share one representation, so a bar menu is an ordinary popup menu whose top
  // row AttachMenuBar reads.
  return CreatePopupMenu();
}

HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
  // Only resources named by integer id are looked up; a string name fails at once.
  if (!IS_INTRESOURCE(lpMenuName)) {
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HMENU{nullptr});
  }
  qnvwin32::MenuResource resource;
  if (!qnvwin32::FindMenuResource(
          hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpMenuName)), &resource)) {
    return nullptr;
  }
  // The resource is checked before any GUI work, so a missing menu returns null without setting an
  // error here.
  if (!OnGuiThread() && !EnsureGui()) {
    return Fail(ERROR_INVALID_THREAD_ID, HMENU{nullptr});
  }
  return Build(resource.items);
}

} // extern "C"
