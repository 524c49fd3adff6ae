// The edits and the combo box of StdCtrls, over "EDIT" and "COMBOBOX".
#include <algorithm>
#include <string>
#include <vector>

#include "StdCtrls.h"

namespace vcl {

namespace {

// Splits on CR, LF or a CRLF pair, each ending one line. For example "a\r\nb\n" gives {"a","b"}
// and "a\n\nb" gives {"a","","b"}. Empty text gives no lines.
std::vector<String> SplitLines(const String& text) {
  std::vector<String> lines;
  String line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      line += c;
    }
  }
  // A text that ends with a break has no empty line after it.
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

} // namespace

// TCustomEdit

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
}

void TCustomEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "EDIT";
  if (readOnly_) {
    Params.Style |= ES_READONLY;
  }
}

// The limit lives in maxLength_, so it is applied to each new window.
void TCustomEdit::CreateWnd() {
  SendMessageA(GetHandle(), EM_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
}

void TCustomEdit::SetMaxLength(int length) {
  // Negative lengths are clamped to 0.
  maxLength_ = std::max(length, 0);
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), EM_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
  }
}

void TCustomEdit::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  if (HandleAllocated()) {
    // A live window needs EM_SETREADONLY, because the flag alone reaches the style only at the
    // next CreateParams.
    SendMessageA(GetHandle(), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
  }
}

void TCustomEdit::SetText(String text) {
  // Equal text returns early, so no OnChange fires when nothing changes.
  if (GetText() == text) {
    return;
  }
  TWinControl::SetText(std::move(text));
  // A single-line edit tells of the new text itself (EN_CHANGE); a memo and an edit without a
  // window do not.
  if (!HandleAllocated() || (GetWindowLongA(GetHandle(), GWL_STYLE) & ES_MULTILINE) != 0) {
    Change();
  }
}

void TCustomEdit::Change() {
  if (OnChange) {
    OnChange(this);
  }
}

// Only EN_CHANGE is acted on; other edit notifications are ignored.
void TCustomEdit::CNCommand(TMessage& Message) {
  if (HIWORD(Message.WParam) == EN_CHANGE) {
    Change();
  }
}

// TEdit

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  SetBounds(0, 0, 121, 21);
}

void TEdit::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  Params.Style |= ES_AUTOHSCROLL;
}

void TEdit::CreateWnd() {
  TCustomEdit::CreateWnd();
  // Zero means no password character, so the new window keeps plain text.
  if (passwordChar_ != 0) {
    SendMessageA(GetHandle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar_), 0);
  }
}

void TEdit::SetPasswordChar(char c) {
  if (c == passwordChar_) {
    return;
  }
  passwordChar_ = c;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
    // Repaint so the text already shown takes the new mask character.
    Invalidate();
  }
}

// TMemoStrings

std::vector<String> TMemoStrings::Split() const {
  // No lines are stored; each call splits the memo's current text afresh, so every Get or GetCount
  // does a full split.
  return SplitLines(memo_->GetText());
}

// Lines are joined with CRLF and no trailing break. Each Insert or Delete rewrites the whole text
// through SetText, which raises OnChange for a memo when the text differs.
void TMemoStrings::Join(const std::vector<String>& lines) {
  String text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      text += "\r\n";
    }
    text += lines[i];
  }
  memo_->SetText(text);
}

int TMemoStrings::GetCount() const {
  return static_cast<int>(Split().size());
}

String TMemoStrings::Get(int index) const {
  std::vector<String> lines = Split();
  if (index < 0 || index >= static_cast<int>(lines.size())) {
    IndexError(index);
  }
  return lines[static_cast<std::size_t>(index)];
}

void TMemoStrings::Insert(int index, const String& s) {
  std::vector<String> lines = Split();
  // The upper bound is count + 1, so index == count appends.
  if (index < 0 || index >= static_cast<int>(lines.size()) + 1) {
    IndexError(index);
  }
  lines.insert(lines.begin() + index, s);
  Join(lines);
}

void TMemoStrings::Delete(int index) {
  std::vector<String> lines = Split();
  if (index < 0 || index >= static_cast<int>(lines.size())) {
    IndexError(index);
  }
  lines.erase(lines.begin() + index);
  Join(lines);
}

void TMemoStrings::Clear() {
  memo_->SetText("");
}

void TMemoStrings::SetTextStr(String text) {
  memo_->SetText(std::move(text));
}

// TMemo

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner) {
  SetBounds(0, 0, 185, 89);
}

void TMemo::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  // ES_AUTOHSCROLL is added only without word wrap, since with it a multiline edit scrolls
  // sideways instead of wrapping.
  Params.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
  if (!wordWrap_) {
    Params.Style |= ES_AUTOHSCROLL;
  }
  if (wantReturns_) {
    Params.Style |= ES_WANTRETURN;
  }
  if (scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth) {
    Params.Style |= WS_HSCROLL;
  }
  if (scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth) {
    Params.Style |= WS_VSCROLL;
  }
}

// Wrap and scroll bars are style bits fixed at creation, so the window is destroyed and rebuilt,
// with the text saved in text_ first. Without a window nothing happens, and CreateParams reads the
// new values at first creation.
void TMemo::RecreateWnd() {
  if (!HandleAllocated()) {
    return;
  }
  text_ = GetText();
  DestroyHandle();
  HandleNeeded();
}

void TMemo::SetScrollBars(TScrollStyle bars) {
  if (bars != scrollBars_) {
    scrollBars_ = bars;
    RecreateWnd();
  }
}

void TMemo::SetWordWrap(bool wrap) {
  if (wrap != wordWrap_) {
    wordWrap_ = wrap;
    RecreateWnd();
  }
}

void TMemo::SetWantReturns(bool want) {
  wantReturns_ = want;
  if (HandleAllocated()) {
    // ES_WANTRETURN can be toggled on a live window through its style, so no rebuild is needed
    // here.
    auto style = static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_STYLE));
    SetWindowLongA(GetHandle(), GWL_STYLE,
                   static_cast<LONG>(want ? style | ES_WANTRETURN : style & ~ES_WANTRETURN));
  }
}

void TMemo::CMWantSpecialKey(TMessage& Message) {
  // Claims the Return key only while wantReturns_ is set; every other key is left to the default.
  Message.Result = Message.WParam == VK_RETURN && wantReturns_ ? 1 : 0;
}

// TComboBoxStrings

String TComboBoxStrings::Get(int index) const {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  return items_[static_cast<std::size_t>(index)];
}

void TComboBoxStrings::Insert(int index, const String& s) {
  if (index < 0 || index >= GetCount() + 1) {
    IndexError(index);
  }
  items_.insert(items_.begin() + index, s);
  // Keeps the selection on the same item. Inserting at or before it shifts it down by one, e.g.
  // selection 2 with an insert at 1 becomes 3.
  if (combo_->itemIndex_ >= index) {
    ++combo_->itemIndex_;
  }
  // Without a window only items_ changes; CreateWnd copies the items in later.
  if (combo_->HandleAllocated()) {
    SendMessageA(combo_->GetHandle(), CB_INSERTSTRING, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(s.c_str()));
  }
}

void TComboBoxStrings::Delete(int index) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  items_.erase(items_.begin() + index);
  // Deleting the selected item clears the selection to -1; deleting an earlier item moves it up by
  // one.
  if (combo_->itemIndex_ == index) {
    combo_->itemIndex_ = -1;
  } else if (combo_->itemIndex_ > index) {
    --combo_->itemIndex_;
  }
  if (combo_->HandleAllocated()) {
    SendMessageA(combo_->GetHandle(), CB_DELETESTRING, static_cast<WPARAM>(index), 0);
  }
}

void TComboBoxStrings::Clear() {
  items_.clear();
  combo_->itemIndex_ = -1;
  if (combo_->HandleAllocated()) {
    SendMessageA(combo_->GetHandle(), CB_RESETCONTENT, 0, 0);
  }
}

// TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 145, 21);
  SetTabStop(true);
}

void TComboBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "COMBOBOX";
  // csDropDownList gives a list-only combo; every other style gets the editable drop-down.
  Params.Style |= style_ == TComboBoxStyle::csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN;
}

void TComboBox::CreateWnd() {
  HWND window = GetHandle();
  // A new window starts empty, so each stored item and then the stored selection are replayed into
  // it.
  for (const String& item : items_.items_) {
    SendMessageA(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  if (itemIndex_ >= 0) {
    SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
  }
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  if (style == style_) {
    return;
  }
  style_ = style;
  if (HandleAllocated()) {
    // Selection and text are read from the live window before it is destroyed, because the new
    // style needs a new window.
    itemIndex_ = GetItemIndex();
    text_ = GetText();
    DestroyHandle();
    HandleNeeded();
  }
}

int TComboBox::GetItemIndex() const {
  // With a window, its current selection is what counts, and CB_GETCURSEL gives -1 when nothing is
  // selected.
  if (HandleAllocated()) {
    return static_cast<int>(SendMessageA(GetHandle(), CB_GETCURSEL, 0, 0));
  }
  return itemIndex_;
}

void TComboBox::SetItemIndex(int index) {
  // Out-of-range indexes become -1 (no selection), e.g. 5 on a three-item list gives -1.
  itemIndex_ = index >= 0 && index < items_.GetCount() ? index : -1;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), CB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
  } else if (itemIndex_ >= 0) {
    // Without a window, the selected item's text is stored as the text, as the window would show
    // it.
    text_ = items_.Get(itemIndex_);
  }
}

void TComboBox::SetText(String text) {
  // A list-only combo holds no free text. The text only selects a matching item, and unmatched
  // text is ignored.
  if (style_ == TComboBoxStyle::csDropDownList) {
    if (int found = items_.IndexOf(text); found >= 0) {
      SetItemIndex(found);
    }
    return;
  }
  TWinControl::SetText(std::move(text));
}

void TComboBox::Change() {
  if (OnChange) {
    OnChange(this);
  }
}

void TComboBox::CNCommand(TMessage& Message) {
  switch (HIWORD(Message.WParam)) {
  case CBN_SELCHANGE:
    // The cached index is refreshed from the window before Click and OnChange run, so handlers
    // read the new selection.
    itemIndex_ = static_cast<int>(SendMessageA(GetHandle(), CB_GETCURSEL, 0, 0));
    Click();
    Change();
    break;
  case CBN_EDITCHANGE:
    // Typing in the edit part changes the text but not the selection, so only OnChange fires.
    Change();
    break;
  default:
    break;
  }
}

} // namespace vcl
