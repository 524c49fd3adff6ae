/*
 * TListBox wraps a LISTBOX window. TListBoxStrings keeps the item texts in items_ and mirrors each
 * edit to the window when one exists. While there is no window, the selection and scroll position
 * live in itemIndex_ and topIndex_. Once a window exists, the getters ask the window instead.
 * RecreateWnd saves both values before destroying the window, and CreateWnd replays the items,
 * item height, selection and top row into the new one. Owner-draw messages arrive through
 * CNMeasureItem and CNDrawItem, which bind the canvas to the item's DC only for the duration of
 * drawing.
 */
#include "StdCtrlsLists.h"

#include <cstdint>

namespace vcl {

// TListBoxStrings

String TListBoxStrings::Get(int index) const {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  return items_[static_cast<std::size_t>(index)];
}

void TListBoxStrings::Put(int index, String s) {
  // Delete resets the selection when it removes the selected row, so the selection is read first
  // and restored. Example: row 3 selected, Put(3, s) leaves row 3 selected with the new text.
  int selected = list_->GetItemIndex();
  Delete(index);
  Insert(index, s);
  if (selected == index) {
    list_->SetItemIndex(index);
  }
}

void TListBoxStrings::Insert(int index, const String& s) {
  // index may equal the count, which appends.
  if (index < 0 || index >= GetCount() + 1) {
    IndexError(index);
  }
  items_.insert(items_.begin() + index, s);
  // A selection at or after the insert point moves down one row. Example: selected 2, insert at 1,
  // selected becomes 3.
  if (list_->itemIndex_ >= index) {
    ++list_->itemIndex_;
  }
  if (list_->HandleAllocated()) {
    SendMessageA(list_->GetHandle(), LB_INSERTSTRING, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(s.c_str()));
  }
}

void TListBoxStrings::Delete(int index) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  items_.erase(items_.begin() + index);
  // Removing the selected row clears the selection. A selection below the removed row moves up
  // one: selected 5, delete 2, selected becomes 4.
  if (list_->itemIndex_ == index) {
    list_->itemIndex_ = -1;
  } else if (list_->itemIndex_ > index) {
    --list_->itemIndex_;
  }
  if (list_->HandleAllocated()) {
    SendMessageA(list_->GetHandle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  }
}

void TListBoxStrings::Clear() {
  items_.clear();
  list_->itemIndex_ = -1;
  list_->topIndex_ = 0;
  if (list_->HandleAllocated()) {
    SendMessageA(list_->GetHandle(), LB_RESETCONTENT, 0, 0);
  }
}

// TListBox

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>()) {
  // Default size, tab stop and window color for a new list box.
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
  SetParentColor(false);
}

TListBox::~TListBox() = default;

void TListBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "LISTBOX";
  Params.Style |= LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
  if (style_ == TListBoxStyle::lbOwnerDrawFixed) {
    Params.Style |= LBS_OWNERDRAWFIXED;
  } else if (style_ == TListBoxStyle::lbOwnerDrawVariable) {
    Params.Style |= LBS_OWNERDRAWVARIABLE;
  }
}

void TListBox::CreateWnd() {
  HWND window = GetHandle();
  // The parent finds the list of a WM_MEASUREITEM by its identifier: the list's own handle, as
  // the class library numbers its children.
  SetWindowLongPtrA(window, GWLP_ID,
                    static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(window)));
  if (style_ != TListBoxStyle::lbStandard) {
    // Standard lists take their row height from the font, so only owner-draw styles get
    // itemHeight_.
    SendMessageA(window, LB_SETITEMHEIGHT, 0, itemHeight_);
  }
  // Rows are added in items_ order, so row numbers match items_ indexes.
  for (const String& item : items_.items_) {
    SendMessageA(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  if (itemIndex_ >= 0) {
    SendMessageA(window, LB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
  }
  if (topIndex_ > 0) {
    SendMessageA(window, LB_SETTOPINDEX, static_cast<WPARAM>(topIndex_), 0);
  }
}

void TListBox::RecreateWnd() {
  // Without a window, the fields already hold the state, so nothing is saved or rebuilt.
  if (HandleAllocated()) {
    itemIndex_ = GetItemIndex();
    topIndex_ = GetTopIndex();
    DestroyHandle();
    HandleNeeded();
  }
}

void TListBox::SetStyle(TListBoxStyle style) {
  if (style != style_) {
    style_ = style;
    RecreateWnd();
  }
}

int TListBox::GetItemHeight() const {
  // A standard list's row height comes from the window. Owner-draw styles, or a list with no
  // window, use the stored value.
  if (HandleAllocated() && style_ == TListBoxStyle::lbStandard) {
    return static_cast<int>(SendMessageA(GetHandle(), LB_GETITEMHEIGHT, 0, 0));
  }
  return itemHeight_;
}

// Zero, negative or unchanged heights are ignored. A fixed owner-draw list takes the new height at
// once. A standard list only stores it.
void TListBox::SetItemHeight(int height) {
  if (height <= 0 || height == itemHeight_) {
    return;
  }
  itemHeight_ = height;
  if (style_ == TListBoxStyle::lbOwnerDrawFixed && HandleAllocated()) {
    SendMessageA(GetHandle(), LB_SETITEMHEIGHT, 0, height);
  } else if (style_ == TListBoxStyle::lbOwnerDrawVariable) {
    RecreateWnd(); // the rows are measured again
  }
}

int TListBox::GetItemIndex() const {
  if (HandleAllocated()) {
    return static_cast<int>(SendMessageA(GetHandle(), LB_GETCURSEL, 0, 0));
  }
  return itemIndex_;
}

void TListBox::SetItemIndex(int index) {
  // Out-of-range indexes become -1, and sending -1 to the window clears its selection.
  itemIndex_ = index >= 0 && index < items_.GetCount() ? index : -1;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), LB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
  }
}

int TListBox::GetTopIndex() const {
  if (HandleAllocated()) {
    return static_cast<int>(SendMessageA(GetHandle(), LB_GETTOPINDEX, 0, 0));
  }
  return topIndex_;
}

void TListBox::SetTopIndex(int index) {
  // Negative indexes are clamped to 0.
  topIndex_ = std::max(index, 0);
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), LB_SETTOPINDEX, static_cast<WPARAM>(topIndex_), 0);
  }
}

// Returns -1 for a point outside the client area. Otherwise walks the rows from the top visible
// one and stops once a row starts below the client area. A point below the last row gives -1 when
// Existing is set, or the item count otherwise.
int TListBox::ItemAtPos(POINT Pos, bool Existing) const {
  if (Pos.x < 0 || Pos.y < 0 || Pos.x >= GetClientWidth() || Pos.y >= GetClientHeight()) {
    return -1;
  }
  for (int i = GetTopIndex(); i < items_.GetCount(); ++i) {
    TRect r = ItemRect(i);
    if (r.top >= GetClientHeight()) {
      break;
    }
    if (Pos.y >= r.top && Pos.y < r.bottom) {
      return i;
    }
  }
  return Existing ? -1 : items_.GetCount();
}

// Gives an empty rectangle for an out-of-range index. GetHandle creates the window if none exists.
TRect TListBox::ItemRect(int Index) const {
  TRect r{0, 0, 0, 0};
  if (Index >= 0 && Index < items_.GetCount()) {
    SendMessageA(GetHandle(), LB_GETITEMRECT, static_cast<WPARAM>(Index),
                 reinterpret_cast<LPARAM>(&r));
  }
  return r;
}

void TListBox::CNCommand(TMessage& Message) {
  if (HIWORD(Message.WParam) == LBN_SELCHANGE) {
    // Keeps itemIndex_ in step with the user's selection before Click runs.
    itemIndex_ = static_cast<int>(SendMessageA(GetHandle(), LB_GETCURSEL, 0, 0));
    Click();
  }
}

void TListBox::CNMeasureItem(TMessage& Message) {
  auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(Message.LParam);
  // Every row starts at itemHeight_. Only the variable style lets OnMeasureItem change it, and the
  // result is raised to at least 1.
  int height = itemHeight_;
  if (style_ == TListBoxStyle::lbOwnerDrawVariable && OnMeasureItem) {
    OnMeasureItem(this, static_cast<int>(measure->itemID), height);
  }
  measure->itemHeight = static_cast<UINT>(std::max(height, 1));
  Message.Result = TRUE;
}

void TListBox::CNDrawItem(TMessage& Message) {
  const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam);
  TOwnerDrawState state = 0;
  if ((draw->itemState & ODS_SELECTED) != 0) {
    state |= odSelected;
  }
  if ((draw->itemState & ODS_DISABLED) != 0) {
    state |= odDisabled;
  }
  if ((draw->itemState & ODS_FOCUS) != 0) {
    state |= odFocused;
  }
  // The canvas holds the item's DC only while drawing and is detached after, because the DC
  // belongs to the window.
  canvas_->SetHandle(draw->hDC);
  canvas_->SetFont(GetFont());
  canvas_->GetBrush()->SetStyle(TBrushStyle::bsSolid);
  if ((state & odSelected) != 0) {
    canvas_->GetBrush()->SetColor(clHighlight);
    canvas_->GetFont()->SetColor(clHighlightText);
  } else {
    canvas_->GetBrush()->SetColor(GetColor());
  }
  int index = static_cast<int>(draw->itemID);
  // An itemID outside items_ (the window can ask to draw a row that does not exist) only fills the
  // background.
  if (index >= 0 && index < items_.GetCount()) {
    if (OnDrawItem) {
      OnDrawItem(this, index, draw->rcItem, state);
    } else {
      DrawItem(index, draw->rcItem, state);
    }
  } else {
    canvas_->FillRect(draw->rcItem);
  }
  canvas_->SetHandle(nullptr);
  Message.Result = TRUE;
}

// Default drawing: fills the row with the brush prepared in CNDrawItem and draws the text 2 pixels
// from the left.
void TListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState /*State*/) {
  canvas_->FillRect(Rect);
  canvas_->TextOut(Rect.left + 2, Rect.top, items_.Get(Index));
}

} // namespace vcl
