/*
 * Wraps the common toolbar window. TToolBar keeps an ordered list of TToolButton objects, and each
 * button on a bar holds a back pointer to it and a command id it assigned. A button's property
 * setters call Changed, which has the bar rebuild a TBBUTTON through Record and push it to the
 * window. After each insert, delete or update, PlaceButtons copies every item's rectangle back
 * into its button's bounds. Clicks and dropdown arrows come back as CNCommand and CNNotify and are
 * matched to buttons by command id; before the window exists, buttons live only in the list and
 * CreateWnd inserts them in order.
 */
#include <algorithm>
#include <string>

#include "ComCtrlsBars.h"
#include "Menus.h"
#include "VclInternal.h"

namespace vcl {

namespace {

// In the message numbering this range covers mouse move and the left and right button messages,
// but not middle-button or wheel messages.
bool IsMouse(UINT msg) {
  return msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONUP;
}

} // namespace

// TToolButton

TToolButton::TToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  // These bounds last only until the button joins a bar; PlaceButtons then replaces them with the
  // window item's rectangle.
  SetBounds(0, 0, 23, 22);
}

TToolButton::~TToolButton() {
  // Unlinking removes the window item and keeps the bar's list from holding a pointer to a
  // destroyed button.
  if (toolBar_ != nullptr) {
    toolBar_->RemoveButton(this);
  }
}

void TToolButton::SetParent(TWinControl* parent) {
  // Returning early avoids taking a second command id and adding a duplicate entry to the bar's
  // list.
  if (parent == GetParent()) {
    return;
  }
  // The old bar goes first, so the button is never listed on two bars; RemoveButton also clears
  // toolBar_.
  if (toolBar_ != nullptr) {
    toolBar_->RemoveButton(this);
  }
  TGraphicControl::SetParent(parent);
  // Only a TToolBar parent adopts the button; on any other parent it stays with toolBar_ null and
  // its changes reach no window.
  if (auto* bar = dynamic_cast<TToolBar*>(parent); bar != nullptr) {
    bar->InsertButton(this);
  }
}

int TToolButton::GetIndex() const {
  // The result is the list index, which is also the window index, because the list and the window
  // are kept in the same order.
  if (toolBar_ == nullptr) {
    return -1;
  }
  const auto& list = toolBar_->buttons_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TToolButton::SetStyle(TToolButtonStyle style) {
  style_ = style;
  Changed();
}

void TToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  Changed();
}

bool TToolButton::GetDown() const {
  // The user's click flips a check button in the window.
  if (style_ == TToolButtonStyle::tbsCheck && toolBar_ != nullptr && toolBar_->HandleAllocated()) {
    // The lookup is by command id, so it still finds the right item after earlier buttons are
    // removed.
    return SendMessageA(toolBar_->GetHandle(), TB_ISBUTTONCHECKED, static_cast<WPARAM>(command_),
                        0) > 0;
  }
  return down_;
}

void TToolButton::SetDown(bool down) {
  // In Record, down_ becomes TBSTATE_CHECKED for a check button and TBSTATE_PRESSED for any other
  // style.
  down_ = down;
  Changed();
}

void TToolButton::SetText(String text) {
  TGraphicControl::SetText(std::move(text));
  Changed();
}

void TToolButton::SetVisible(bool visible) {
  TGraphicControl::SetVisible(visible);
  Changed();
}

void TToolButton::SetEnabled(bool enabled) {
  TGraphicControl::SetEnabled(enabled);
  Changed();
}

void TToolButton::Changed() {
  // Without a bar the change stays only in the fields; it reaches a window when InsertButton or
  // CreateWnd builds the record.
  if (toolBar_ != nullptr) {
    toolBar_->UpdateButton(this);
  }
}

void TToolButton::ActionChange(TAction* action, TActionChange what) {
  TGraphicControl::ActionChange(action, what);
  // acAll refreshes both mapped properties; any other single change refreshes only its own, and
  // the action's checked state becomes Down.
  bool all = what == TActionChange::acAll;
  if (all || what == TActionChange::acImageIndex) {
    SetImageIndex(action->GetImageIndex());
  }
  if (all || what == TActionChange::acChecked) {
    SetDown(action->GetChecked());
  }
}

void TToolButton::Click() {
  // A plain button with a menu is the menu's opener, like a menu bar's title.
  if (dropdownMenu_ != nullptr && style_ != TToolButtonStyle::tbsDropDown) {
    CheckMenuDropdown();
    return;
  }
  TGraphicControl::Click();
}

bool TToolButton::CheckMenuDropdown() {
  // The result is false without a menu, a bar or a window, or when the window does not know the
  // command id.
  if (dropdownMenu_ == nullptr || toolBar_ == nullptr || !toolBar_->HandleAllocated()) {
    return false;
  }
  RECT r{};
  if (SendMessageA(toolBar_->GetHandle(), TB_GETRECT, static_cast<WPARAM>(command_),
                   reinterpret_cast<LPARAM>(&r)) == 0) {
    return false;
  }
  // The menu opens under the button's left edge: with an item rectangle of left 46 and bottom 22
  // in bar coordinates, the popup point is that corner converted to screen coordinates.
  POINT at = toolBar_->ClientToScreen(POINT{r.left, r.bottom});
  dropdownMenu_->SetPopupComponent(this);
  dropdownMenu_->Popup(at.x, at.y);
  return true;
}

void TToolButton::Notification(TComponent* component, bool removing) {
  TGraphicControl::Notification(component, removing);
  // Clearing the pointer when the menu is destroyed keeps Click and CheckMenuDropdown from using
  // it.
  if (removing && component == dropdownMenu_) {
    dropdownMenu_ = nullptr;
  }
}

// TToolBar

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(TAlign::alTop);
}

TToolBar::~TToolBar() {
  // The buttons go with the bar's controls, after this part of the bar is gone.
  for (TToolButton* button : buttons_) {
    button->toolBar_ = nullptr;
  }
  buttons_.clear();
}

void TToolBar::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = TOOLBARCLASSNAMEA;
  // The class library places the bar itself.
  Params.Style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
  if (flat_) {
    Params.Style |= TBSTYLE_FLAT;
  }
}

void TToolBar::CreateWnd() {
  HWND window = GetHandle();
  // The record size has to be set before any insert, so that the window reads the TBBUTTON layout
  // correctly.
  SendMessageA(window, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // With this extended style a dropdown button draws a separate arrow, and a click on it sends the
  // TBN_DROPDOWN that CNNotify handles.
  SendMessageA(window, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  SendMessageA(window, TB_SETMAXTEXTROWS, showCaptions_ ? 1 : 0, 0);
  UpdateImages();
  // Inserting at index i in list order makes the window index equal to the list index, which
  // PlaceButtons and RemoveButton depend on.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    TBBUTTON record = Record(buttons_[i]);
    SendMessageA(window, TB_INSERTBUTTONA, i, reinterpret_cast<LPARAM>(&record));
  }
  PlaceButtons();
}

TBBUTTON TToolBar::Record(const TToolButton* button) const {
  TBBUTTON r{};
  bool check = button->style_ == TToolButtonStyle::tbsCheck;
  r.idCommand = button->command_;
  // For a separator the window reads iBitmap as its width, and 0 keeps its default width.
  r.iBitmap = button->style_ == TToolButtonStyle::tbsSeparator ? 0 : button->imageIndex_;
  // For example, an enabled, visible check button with down_ set gets TBSTATE_ENABLED with
  // TBSTATE_CHECKED; a hidden, disabled plain button gets only TBSTATE_HIDDEN.
  r.fsState = static_cast<BYTE>((button->GetEnabled() ? TBSTATE_ENABLED : 0) |
                                (button->GetVisible() ? 0 : TBSTATE_HIDDEN) |
                                (button->down_ ? (check ? TBSTATE_CHECKED : TBSTATE_PRESSED) : 0));
  switch (button->style_) {
  case TToolButtonStyle::tbsButton:
    r.fsStyle = BTNS_BUTTON;
    break;
  case TToolButtonStyle::tbsCheck:
    r.fsStyle = BTNS_CHECK;
    break;
  case TToolButtonStyle::tbsDropDown:
    r.fsStyle = BTNS_DROPDOWN;
    break;
  case TToolButtonStyle::tbsSeparator:
    r.fsStyle = BTNS_SEP;
    break;
  }
  // The window copies the text at once.
  r.iString = button->text_.empty() ? -1 : reinterpret_cast<INT_PTR>(button->text_.c_str());
  return r;
}

void TToolBar::InsertButton(TToolButton* button) {
  button->toolBar_ = this;
  // Command ids come from a counter that only grows, so an id names one button for the bar's
  // lifetime even after others are removed.
  button->command_ = nextCommand_++;
  buttons_.push_back(button);
  if (HandleAllocated()) {
    TBBUTTON record = Record(button);
    SendMessageA(GetHandle(), TB_INSERTBUTTONA, buttons_.size() - 1,
                 reinterpret_cast<LPARAM>(&record));
    PlaceButtons();
  }
}

void TToolBar::RemoveButton(TToolButton* button) {
  // A button not in the list is ignored, so a second removal does nothing.
  auto it = std::find(buttons_.begin(), buttons_.end(), button);
  if (it == buttons_.end()) {
    return;
  }
  // The index is taken before the erase, so it is the window's index of this same item.
  auto index = static_cast<WPARAM>(it - buttons_.begin());
  buttons_.erase(it);
  button->toolBar_ = nullptr;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TB_DELETEBUTTON, index, 0);
    PlaceButtons();
  }
}

void TToolBar::UpdateButton(TToolButton* button) {
  if (!HandleAllocated()) {
    return;
  }
  HWND window = GetHandle();
  auto index = SendMessageA(window, TB_COMMANDTOINDEX, static_cast<WPARAM>(button->command_), 0);
  // A negative index means the window does not hold the command, and the update is dropped.
  if (index < 0) {
    return;
  }
  TBBUTTON record = Record(button);
  TBBUTTON shown{};
  SendMessageA(window, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&shown));
  // The XOR masked with BTNS_SEP is nonzero only when exactly one of the old and new styles is a
  // separator.
  if (((shown.fsStyle ^ record.fsStyle) & BTNS_SEP) != 0) {
    // A separator cannot become a button in place.
    SendMessageA(window, TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
    SendMessageA(window, TB_INSERTBUTTONA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&record));
  } else {
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_IMAGE | TBIF_TEXT | TBIF_STATE | TBIF_STYLE;
    info.iImage = record.iBitmap;
    info.fsState = record.fsState;
    info.fsStyle = record.fsStyle;
    info.pszText = const_cast<char*>(button->text_.c_str());
    // Without TBIF_BYINDEX in the mask the window takes the command id, and it changes image,
    // text, state and style in place.
    SendMessageA(window, TB_SETBUTTONINFOA, static_cast<WPARAM>(button->command_),
                 reinterpret_cast<LPARAM>(&info));
  }
  PlaceButtons();
}

void TToolBar::PlaceButtons() {
  // Item i in the window is buttons_[i]; an item whose rectangle cannot be fetched keeps its old
  // bounds. A rectangle of 23,0,46,22 gives left 23, top 0, width 23 and height 22.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    RECT r{};
    if (SendMessageA(GetHandle(), TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) != 0) {
      buttons_[i]->UpdateBoundsFromWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
  }
}

TToolButton* TToolBar::Buttons(int index) const {
  // Any index outside 0 to count minus 1 throws instead of reading past the list.
  if (index < 0 || index >= GetButtonCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return buttons_[static_cast<std::size_t>(index)];
}

TToolButton* TToolBar::ButtonOfCommand(int command) const {
  auto it = std::find_if(buttons_.begin(), buttons_.end(),
                         [command](const TToolButton* b) { return b->command_ == command; });
  // The search is linear; an id that is not on this bar yields nullptr.
  return it != buttons_.end() ? *it : nullptr;
}

void TToolBar::SetFlat(bool flat) {
  flat_ = flat;
  if (HandleAllocated()) {
    internal::ChangeStyle(GetHandle(), TBSTYLE_FLAT, flat ? TBSTYLE_FLAT : 0);
    // The bar shows a new style at its next message.
    SendMessageA(GetHandle(), TB_BUTTONCOUNT, 0, 0);
    // Item rectangles are read again after the style change.
    PlaceButtons();
  }
}

void TToolBar::SetShowCaptions(bool show) {
  showCaptions_ = show;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TB_SETMAXTEXTROWS, show ? 1 : 0, 0);
    PlaceButtons();
  }
}

void TToolBar::SetImages(TBarImages* images) {
  images_ = images;
  // When the images object is also a component, it is kept as one so that Notification can
  // recognize its destruction; otherwise imagesComponent_ is null and is never matched.
  imagesComponent_ = dynamic_cast<TComponent*>(images);
  UpdateImages();
}

void TToolBar::UpdateImages() {
  // Without a window this does nothing, and CreateWnd calls it again; with no images a null list
  // is sent, which clears the bar's list.
  if (HandleAllocated()) {
    HIMAGELIST list = images_ != nullptr ? images_->ImagesHandle() : nullptr;
    SendMessageA(GetHandle(), TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    PlaceButtons();
  }
}

void TToolBar::Notification(TComponent* component, bool removing) {
  TWinControl::Notification(component, removing);
  // The null check keeps a null notification from matching a null imagesComponent_.
  if (removing && component != nullptr && component == imagesComponent_) {
    SetImages(nullptr);
  }
}

void TToolBar::WndProc(TMessage& Message) {
  if (IsMouse(Message.Msg)) {
    // Past the routing of the mouse to controls without a window: the buttons are drawn and
    // pressed by the bar's own window, which must see its mouse.
    TControl::WndProc(Message);
    return;
  }
  TWinControl::WndProc(Message);
}

void TToolBar::CNCommand(TMessage& Message) {
  if (TToolButton* button = ButtonOfCommand(LOWORD(Message.WParam)); button != nullptr) {
    if (button->style_ == TToolButtonStyle::tbsCheck) {
      // down_ is synced from the window's check state before Click, so handlers and later records
      // see the state the user just set.
      button->down_ = button->GetDown();
    }
    button->Click();
  }
}

void TToolBar::CNNotify(TMessage& Message) {
  const auto* header = reinterpret_cast<const NMHDR*>(Message.LParam);
  // Only TBN_DROPDOWN is handled; other notification codes leave Message untouched.
  if (header != nullptr && header->code == TBN_DROPDOWN) {
    const auto* record = reinterpret_cast<const NMTOOLBARA*>(header);
    if (TToolButton* button = ButtonOfCommand(record->iItem); button != nullptr) {
      button->CheckMenuDropdown();
    }
    Message.Result = TBDDRET_DEFAULT;
  }
}

} // namespace vcl
