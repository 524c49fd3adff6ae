/*
 * Wraps the native BUTTON class as push buttons, check boxes, radio buttons and group boxes. Each
 * control sets its style in CreateParams and handles the BN_CLICKED notification and its own
 * mnemonic keys. Check boxes and radio buttons use the non-automatic styles, so the classes keep
 * the state themselves and push it to the window with BM_SETCHECK; CreateWnd sends the stored
 * state once the handle exists. Setting a state fires Click only when the state actually changes.
 */
#include "StdCtrls.h"

#include "Forms.h"

namespace vcl {

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

// The value is stored for later windows and, when a handle exists, applied at once and the button
// redrawn.
void TButton::SetDefault(bool value) {
  default_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

void TButton::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "BUTTON";
  Params.Style |= default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::CNCommand(TMessage& Message) {
  if (HIWORD(Message.WParam) == BN_CLICKED) {
    Click();
  }
}

// Setting Result to 1 tells the dialog loop that the key was handled here.
void TButton::CMDialogChar(TMessage& Message) {
  if (IsAccel(static_cast<WORD>(Message.WParam), GetText()) && CanFocus()) {
    Click();
    Message.Result = 1;
  }
}

void TButton::Click() {
  // The form's ModalResult is set before the button's OnClick; the form's modal loop looks at it
  // once the click is done.
  if (modalResult_ != mrNone) {
    // Only a form at the top of the parent chain receives the result; a button elsewhere just
    // clicks.
    if (auto* form = dynamic_cast<TForm*>(TopParent()); form != nullptr) {
      form->ModalResult = modalResult_;
    }
  }
  TWinControl::Click();
}

} // namespace vcl

namespace vcl {

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
}

void TCheckBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "BUTTON";
  // BS_3STATE does not toggle by itself, so the grayed state stays reachable and Toggle alone
  // decides what comes next.
  Params.Style |= BS_3STATE;
}

// Sends the stored state to the new window, so a state set before the handle existed is not lost.
void TCheckBox::CreateWnd() {
  SendMessageA(GetHandle(), BM_SETCHECK, static_cast<WPARAM>(state_), 0);
}

// Click fires only on a real change, including changes made in code rather than by the user.
void TCheckBox::SetState(TCheckBoxState state) {
  if (state == state_) {
    return;
  }
  state_ = state;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), BM_SETCHECK, static_cast<WPARAM>(state_), 0);
  }
  Click();
}

void TCheckBox::CNCommand(TMessage& Message) {
  if (HIWORD(Message.WParam) == BN_CLICKED) {
    Toggle();
  }
}

void TCheckBox::CMDialogChar(TMessage& Message) {
  if (IsAccel(static_cast<WORD>(Message.WParam), GetText()) && CanFocus()) {
    SetFocus();
    // If focusing is refused, the box does not toggle, though the key still counts as handled.
    if (Focused()) {
      Toggle();
    }
    Message.Result = 1;
  }
}

// Cycles unchecked, grayed (only when allowGrayed_ is set), checked, then back to unchecked.
void TCheckBox::Toggle() {
  switch (state_) {
  case TCheckBoxState::cbUnchecked:
    SetState(allowGrayed_ ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked);
    break;
  case TCheckBoxState::cbChecked:
    SetState(TCheckBoxState::cbUnchecked);
    break;
  case TCheckBoxState::cbGrayed:
    SetState(TCheckBoxState::cbChecked);
    break;
  }
}

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 113, 17);
}

void TRadioButton::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "BUTTON";
  Params.Style |= BS_RADIOBUTTON;
}

void TRadioButton::CreateWnd() {
  SendMessageA(GetHandle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Checking one button unchecks every other TRadioButton under the same parent. Those calls stop
// early because they pass false, so neither recursion nor a second Click follows.
void TRadioButton::SetChecked(bool checked) {
  if (checked == checked_) {
    return;
  }
  checked_ = checked;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // Unchecking fires no Click; only the button that becomes checked does.
  if (!checked) {
    return;
  }
  if (TWinControl* parent = GetParent()) {
    for (int i = 0; i < parent->GetControlCount(); ++i) {
      if (auto* sibling = dynamic_cast<TRadioButton*>(parent->Controls(i));
          sibling != nullptr && sibling != this) {
        sibling->SetChecked(false);
      }
    }
  }
  Click();
}

void TRadioButton::CNCommand(TMessage& Message) {
  if (HIWORD(Message.WParam) == BN_CLICKED) {
    SetChecked(true);
  }
}

// Its mnemonic moves the focus to it and checks it, as the arrow keys do in its group.
void TRadioButton::CMDialogChar(TMessage& Message) {
  if (IsAccel(static_cast<WORD>(Message.WParam), GetText()) && CanFocus()) {
    SetFocus();
    if (Focused()) {
      SetChecked(true);
    }
    Message.Result = 1;
  }
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = "BUTTON";
  Params.Style |= BS_GROUPBOX;
}

} // namespace vcl
