/*
 * Turns a tree of TMenuItem objects into Win32 popup menus and routes the user's choice back to
 * the item. Each item takes a unique 16-bit command id when constructed and stays listed in a
 * process-wide map until destroyed. Build copies the visible items into an HMENU under those ids,
 * and TrackPopupMenu posts the chosen id to a hidden message-only window whose procedure looks the
 * id up and calls Click. TPopupMenu owns the root item and lists the controls that point at it,
 * while TControl and TWinControl hold the other side of that link and pick a menu for context
 * clicks and shortcut keys.
 */
#include "Menus.h"

#include <algorithm>
#include <map>

#include "VclInternal.h"

namespace vcl {

namespace {

// The items by command, for the WM_COMMAND of a shown menu (GUI thread).
std::map<UINT, TMenuItem*>& Commands() {
  // The map is allocated once and never freed, so erasures from item destructors always have a map
  // to work on, however late they run.
  static auto* commands = new std::map<UINT, TMenuItem*>;
  return *commands;
}

// Registers `item` under a fresh command and returns it. `last` cycles through 1..0xFFFF (after
// 65535 comes 1, and 0 is never used), so 0xFFFF tries visit every value once, and ids freed by
// destroyed items are found again on a later lap.
UINT NewCommand(TMenuItem* item) {
  // Commands are 16 bits in WM_COMMAND; a free one after the last given.
  static UINT last = 0;
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    last = last % 0xFFFF + 1;
    if (Commands().count(last) == 0) {
      Commands()[last] = item;
      return last;
    }
  }
  // Reached only when all 65535 ids are held by live items.
  throw EMenuError("Out of menu commands");
}

// The window the shown menus post their choice to; it clicks the item after the menu's loop.
LRESULT CALLBACK PopupListProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A high word of 0 marks a menu choice rather than an accelerator or a control notification. An
  // id with no live item, such as one whose item was deleted while its menu was open, is ignored.
  if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
    auto it = Commands().find(LOWORD(wParam));
    if (it != Commands().end()) {
      // An exception from the click goes to the library's handler instead of unwinding through the
      // window procedure.
      try {
        it->second->Click();
      } catch (...) {
        internal::HandleException(std::current_exception());
      }
    }
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

HWND PopupList() {
  static HWND window = nullptr;
  // The window is made on first use and made again if it has been destroyed; HWND_MESSAGE keeps it
  // message-only and never shown.
  if (window == nullptr || !IsWindow(window)) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = PopupListProc;
      wc.lpszClassName = "TPUtilWindow";
      // If registration fails the flag stays false, so the next call tries again.
      registered = RegisterClassA(&wc) != 0;
    }
    window = CreateWindowExA(0, "TPUtilWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
  }
  return window;
}

// A copy of an item's bitmap clear where its transparent colour is, for the menu to show.
HBITMAP ClearedBitmap(const TBitmap& bitmap) {
  int width = bitmap.GetWidth();
  int height = bitmap.GetHeight();
  // On failure the caller shows the item without an image.
  HBITMAP cleared = CreateCompatibleBitmap(nullptr, width, height);
  if (cleared == nullptr) {
    return nullptr;
  }
  HDC from = CreateCompatibleDC(nullptr);
  HDC to = CreateCompatibleDC(nullptr);
  SelectObject(from, bitmap.GetHandle());
  SelectObject(to, cleared);
  TransparentBlt(to, 0, 0, width, height, from, 0, 0, width, height,
                 ColorToRGB(bitmap.GetTransparentColor()));
  // Freeing the DCs leaves the new bitmap alive; it belongs to the caller.
  DeleteDC(to);
  DeleteDC(from);
  return cleared;
}

// The visible items as a menu of the window layer; the bitmaps made for it go to `bitmaps`, for
// the caller to delete once the menu is gone.
void Build(HMENU menu, const TMenuItem* item, std::vector<HBITMAP>& bitmaps) {
  // A hidden item is skipped with its whole sub-tree; lines become separators that carry no
  // command.
  for (int i = 0; i < item->GetCount(); ++i) {
    const TMenuItem* child = item->Items(i);
    if (!child->GetVisible()) {
      continue;
    }
    if (child->IsLine()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (!child->GetEnabled()) {
      flags |= MF_GRAYED;
    }
    if (child->GetChecked()) {
      flags |= MF_CHECKED;
    }
    String text = child->GetCaption();
    // The tab puts the shortcut text in the menu's right-hand column.
    if (String key = ShortCutToText(child->GetShortCut()); !key.empty()) {
      text += "\t" + key;
    }
    // An item with children opens a sub-menu built recursively. The sub-menu's handle takes the
    // place of the command id, and the sub-menu is destroyed along with its parent menu.
    if (child->GetCount() > 0) {
      HMENU sub = CreatePopupMenu();
      Build(sub, child, bitmaps);
      AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
      AppendMenuA(menu, flags, child->Command(), text.c_str());
    }
    if (child->HasBitmap()) {
      if (HBITMAP cleared = ClearedBitmap(*child->GetBitmap())) {
        bitmaps.push_back(cleared);
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = cleared;
        // Addressed by position (TRUE): the item just appended is the last one in `menu`.
        SetMenuItemInfoA(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), TRUE, &info);
      }
    }
  }
}

} // namespace

// TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), command_(NewCommand(this)) {}

// The action link goes first, then the command is unlisted so a later WM_COMMAND finds no item,
// then the children, and last the link to the parent.
TMenuItem::~TMenuItem() {
  SetAction(nullptr);
  Commands().erase(command_);
  while (!items_.empty()) {
    delete items_.back(); // each leaves this list as it goes
  }
  if (parent_ != nullptr) {
    // Takes this item out of its parent's list so that list holds no pointer to it.
    parent_->Delete(parent_->IndexOf(this));
  }
}

// A const call may create an empty bitmap, so the returned pointer is never null.
TBitmap* TMenuItem::GetBitmap() const {
  if (!bitmap_) {
    bitmap_ = std::make_unique<TBitmap>();
  }
  return bitmap_.get();
}

// Null drops the bitmap; any other is copied into the item's own through Assign, so the caller
// keeps its bitmap. Passing the item's own bitmap does nothing, so it is never assigned to itself.
void TMenuItem::SetBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) {
    bitmap_.reset();
  } else if (bitmap != bitmap_.get()) {
    GetBitmap()->Assign(*bitmap);
  }
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) {
    throw EMenuError("Menu index out of range");
  }
  return items_[static_cast<std::size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(GetCount(), item);
}

// A null item is ignored. Every check runs before the list changes, so a throw leaves the tree as
// it was. The loop walks from this item up to the root, because inserting this item or one of its
// ancestors would form a cycle.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr) {
    return;
  }
  if (item->parent_ != nullptr) {
    throw EMenuError("Menu inserted twice");
  }
  for (const TMenuItem* p = this; p != nullptr; p = p->parent_) {
    if (p == item) {
      throw EMenuError("Menu inserted into itself");
    }
  }
  // index may equal the count, which appends; Add relies on this.
  if (index < 0 || index > GetCount()) {
    throw EMenuError("Menu index out of range");
  }
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

// Only unlinks: the item is not freed and now belongs to the caller. A bad index throws from Items
// before anything changes.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
}

// Each deleted child removes itself from items_ in its destructor, so the loop ends once the list
// is empty.
void TMenuItem::Clear() {
  while (!items_.empty()) {
    delete items_.back();
  }
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// A disabled item ignores clicks from the menu and from shortcuts alike.
void TMenuItem::Click() {
  if (!enabled_) {
    return;
  }
  // The program's own OnClick replaces the action's.
  if (OnClick) {
    OnClick(this);
  } else if (action_ != nullptr) {
    action_->Execute();
  }
}

// Searches depth-first in menu order and returns the first match. Hidden or disabled items are
// skipped with everything below them, and an item with children is searched but never matched
// itself.
TMenuItem* TMenuItem::FindShortCut(TShortCut shortCut) {
  for (TMenuItem* item : items_) {
    if (!item->visible_ || !item->enabled_) {
      continue;
    }
    if (item->items_.empty()) {
      if (item->shortCut_ == shortCut && !item->IsLine()) {
        return item;
      }
    } else if (TMenuItem* inner = item->FindShortCut(shortCut)) {
      return inner;
    }
  }
  return nullptr;
}

// Setting the current action again does nothing. The client entry gives the action two callbacks:
// one relays property changes, the other clears action_ when the action goes away. Linking copies
// every property from the action at once.
void TMenuItem::SetAction(TAction* action) {
  if (action == action_) {
    return;
  }
  if (action_ != nullptr) {
    action_->RemoveClient(this);
  }
  action_ = action;
  if (action_ != nullptr) {
    action_->AddClient(
        {this, [this](TActionChange what) { ActionChange(what); }, [this] { action_ = nullptr; }});
    ActionChange(TActionChange::acAll);
  }
}

// Needs action_ set. Only the property named by `what` is copied, or all of them for acAll.
void TMenuItem::ActionChange(TActionChange what) {
  bool all = what == TActionChange::acAll;
  if (all || what == TActionChange::acCaption) {
    caption_ = action_->GetCaption();
  }
  if (all || what == TActionChange::acShortCut) {
    shortCut_ = action_->GetShortCut();
  }
  if (all || what == TActionChange::acChecked) {
    checked_ = action_->GetChecked();
  }
  if (all || what == TActionChange::acEnabled) {
    enabled_ = action_->GetEnabled();
  }
  if (all || what == TActionChange::acVisible) {
    visible_ = action_->GetVisible();
  }
}

// TPopupMenu

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(nullptr)) {}

// The loop runs over a copy because SetPopupMenu(nullptr) calls RemoveUser, which erases from
// users_.
TPopupMenu::~TPopupMenu() {
  for (TControl* control : std::vector<TControl*>(users_)) {
    control->SetPopupMenu(nullptr);
  }
  delete items_;
}

// OnPopup runs before the menu is built, so a handler can change the items shown this time.
// TrackPopupMenu returns when the menu closes, and only then are the menu, its sub-menus and the
// bitmaps freed.
void TPopupMenu::Popup(int X, int Y) {
  if (OnPopup) {
    OnPopup(this);
  }
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    return;
  }
  std::vector<HBITMAP> bitmaps;
  Build(menu, items_, bitmaps);
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, X, Y, 0, PopupList(), nullptr);
  DestroyMenu(menu);
  for (HBITMAP bitmap : bitmaps) {
    DeleteObject(bitmap);
  }
}

// Clicks the first visible, enabled match; false means no item took the key, so it can be tried
// elsewhere.
bool TPopupMenu::IsShortCut(TShortCut shortCut) {
  TMenuItem* item = items_->FindShortCut(shortCut);
  if (item == nullptr) {
    return false;
  }
  item->Click();
  return true;
}

// A control already listed is not added again.
void TPopupMenu::AddUser(TControl* control) {
  if (std::find(users_.begin(), users_.end(), control) == users_.end()) {
    users_.push_back(control);
  }
}

void TPopupMenu::RemoveUser(TControl* control) {
  users_.erase(std::remove(users_.begin(), users_.end(), control), users_.end());
}

// The controls' popup menus and shortcuts

void TControl::SetPopupMenu(TPopupMenu* menu) {
  // Both sides of the link change together: the old menu forgets this control and the new one
  // records it.
  if (menu == popupMenu_) {
    return;
  }
  if (popupMenu_ != nullptr) {
    popupMenu_->RemoveUser(this);
  }
  popupMenu_ = menu;
  if (popupMenu_ != nullptr) {
    popupMenu_->AddUser(this);
  }
}

bool TWinControl::ContextPopup(TMessage& Message) {
  // WM_CONTEXTMENU packs signed screen coordinates, and the SHORT casts keep negative ones on
  // monitors left of or above the primary. (-1, -1) means the menu was asked for from the
  // keyboard.
  POINT at{static_cast<SHORT>(LOWORD(Message.LParam)), static_cast<SHORT>(HIWORD(Message.LParam))};
  bool byKey = at.x == -1 && at.y == -1;
  TControl* owner = this;
  // For a mouse click, a graphic control under the cursor that has its own menu takes precedence
  // over this window's menu.
  if (!byKey) {
    if (TControl* graphic = GraphicControlAt(ScreenToClient(at));
        graphic != nullptr && graphic->GetPopupMenu() != nullptr) {
      owner = graphic;
    }
  }
  TPopupMenu* menu = owner->GetPopupMenu();
  if (menu == nullptr || !menu->GetAutoPopup()) {
    return false; // on to the parent's
  }
  if (byKey) {
    // From the keyboard, the menu opens at the owner's top-left corner in screen coordinates.
    at = owner->ClientToScreen(POINT{0, 0});
  }
  menu->SetPopupComponent(owner);
  menu->Popup(at.x, at.y);
  Message.Result = 1;
  return true;
}

// A shortcut whose low byte is zero is never tried. The popup menus of this control and then of
// each parent are tried, nearest first, then every TActionList owned by the top-level parent; the
// first that handles the shortcut ends the search.
bool TWinControl::IsMenuKey(WORD key) {
  TShortCut shortCut = ShortCutOfKey(key);
  if ((shortCut & 0xFF) == 0) {
    return false;
  }
  for (TControl* c = this; c != nullptr; c = c->GetParent()) {
    if (TPopupMenu* menu = c->GetPopupMenu(); menu != nullptr && menu->IsShortCut(shortCut)) {
      return true;
    }
  }
  TWinControl* form = TopParent();
  for (int i = 0; i < form->GetComponentCount(); ++i) {
    if (auto* list = dynamic_cast<TActionList*>(form->Components(i));
        list != nullptr && list->IsShortCut(shortCut)) {
      return true;
    }
  }
  return false;
}

} // namespace vcl
