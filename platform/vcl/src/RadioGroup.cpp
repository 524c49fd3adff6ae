/*
 * A group box in which each string gets a TGroupButton, a radio button created, owned and parented
 * by the group. TRadioGroupStrings holds the texts, and each change to them adjusts itemIndex_ and
 * calls UpdateButtons. UpdateButtons matches the button count to the strings, sets texts and
 * checks, and lays the buttons out. A button's click reports its index to the group, which records
 * it in itemIndex_ and fires the group's Click.
 */
#include <algorithm>
#include <cstdlib>

#include "ExtCtrls.h"

namespace vcl {

// TGroupButton

TGroupButton::TGroupButton(TRadioGroup* group, int index)
    : TRadioButton(group), group_(group), index_(index) {
  // index_ is the button's place in buttons_ and never changes, since UpdateButtons only adds and
  // removes buttons at the end.
  SetParent(group);
}

// Checking the button is the group's change; the button has no OnClick of its own.
void TGroupButton::Click() {
  group_->ButtonClicked(index_);
}

// TRadioGroupStrings

String TRadioGroupStrings::Get(int index) const {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  return items_[static_cast<std::size_t>(index)];
}

void TRadioGroupStrings::Put(int index, String s) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  items_[static_cast<std::size_t>(index)] = std::move(s);
  group_->UpdateButtons();
}

void TRadioGroupStrings::Insert(int index, const String& s) {
  if (index < 0 || index > GetCount()) {
    IndexError(index);
  }
  items_.insert(items_.begin() + index, s);
  // The checked item follows its string: with item 2 checked, inserting at 1 makes it 3.
  if (group_->itemIndex_ >= index) {
    ++group_->itemIndex_;
  }
  group_->UpdateButtons();
}

void TRadioGroupStrings::Delete(int index) {
  if (index < 0 || index >= GetCount()) {
    IndexError(index);
  }
  items_.erase(items_.begin() + index);
  // Deleting the checked string leaves none checked.
  if (group_->itemIndex_ == index) {
    group_->itemIndex_ = -1;
  } else if (group_->itemIndex_ > index) {
    --group_->itemIndex_;
  }
  group_->UpdateButtons();
}

void TRadioGroupStrings::Clear() {
  items_.clear();
  group_->itemIndex_ = -1;
  group_->UpdateButtons();
}

// TRadioGroup

TRadioGroup::TRadioGroup(TComponent* AOwner) : TGroupBox(AOwner) {}

TGroupButton* TRadioGroup::Button(int index) const {
  return index >= 0 && index < static_cast<int>(buttons_.size())
             ? buttons_[static_cast<std::size_t>(index)]
             : nullptr;
}

void TRadioGroup::UpdateButtons() {
  // While updating_ is set, ButtonClicked ignores the clicks that SetChecked causes. Surplus
  // buttons are deleted from the end and missing ones appended, so the remaining buttons keep
  // their index.
  updating_ = true;
  while (buttons_.size() > items_.items_.size()) {
    delete buttons_.back();
    buttons_.pop_back();
  }
  while (buttons_.size() < items_.items_.size()) {
    buttons_.push_back(new TGroupButton(this, static_cast<int>(buttons_.size())));
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetText(items_.items_[i]);
    buttons_[i]->SetChecked(static_cast<int>(i) == itemIndex_);
  }
  updating_ = false;
  ArrangeButtons();
}

// Columns side by side inside the frame, the rows of a column sharing the height below the
// caption, as the class library lays them out.
void TRadioGroup::ArrangeButtons() {
  if (buttons_.empty()) {
    return;
  }
  int count = static_cast<int>(buttons_.size());
  // Example: 5 buttons in 2 columns give 3 per column; a 200 by 100 group with font height -11
  // gives width 95, textHeight 13, space 82, height 27 and topMargin 14, so button 3 heads column
  // 1 at (103, 14). Half the leftover pixels go above the first row.
  int perColumn = (count + columns_ - 1) / columns_;
  int buttonWidth = std::max((GetWidth() - 10) / columns_, 0);
  int textHeight = std::abs(GetFont()->GetHeight()) + 2;
  int space = std::max(GetHeight() - textHeight - 5, 0);
  int buttonHeight = space / perColumn;
  int topMargin = textHeight + 1 + (space % perColumn) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_[static_cast<std::size_t>(i)]->SetBounds((i / perColumn) * buttonWidth + 8,
                                                     (i % perColumn) * buttonHeight + topMargin,
                                                     buttonWidth, buttonHeight);
  }
}

void TRadioGroup::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TGroupBox::SetBounds(ALeft, ATop, AWidth, AHeight);
  ArrangeButtons();
}

void TRadioGroup::FontChanged() {
  TGroupBox::FontChanged();
  ArrangeButtons();
}

void TRadioGroup::SetColumns(int columns) {
  // Limiting values set here to 1..16 keeps the divisions in ArrangeButtons from dividing by zero.
  columns = std::clamp(columns, 1, 16);
  if (columns != columns_) {
    columns_ = columns;
    ArrangeButtons();
  }
}

void TRadioGroup::SetItemIndex(int index) {
  // Any value outside -1..count-1 means no choice.
  if (index < -1 || index >= items_.GetCount()) {
    index = -1;
  }
  if (index == itemIndex_) {
    return;
  }
  if (index < 0) {
    // Clearing the choice unchecks the current button directly and fires no Click.
    if (TGroupButton* checked = Button(itemIndex_)) {
      checked->SetChecked(false);
    }
    itemIndex_ = -1;
    return;
  }
  Button(index)->SetChecked(true); // its Click records the change
}

void TRadioGroup::ButtonClicked(int index) {
  // Ignored during UpdateButtons and when the button is already the choice; Click does not fire
  // while loading.
  if (updating_ || index == itemIndex_) {
    return;
  }
  itemIndex_ = index;
  if ((GetComponentState() & csLoading) == 0) {
    Click();
  }
}

} // namespace vcl
