#include "StdCtrls.h"

#include "Forms.h"

namespace vcl {

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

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

void TButton::Click() {
  // The form's ModalResult is set before the button's OnClick; the form's modal loop looks at it
  // once the click is done.
  if (modalResult_ != mrNone) {
    if (auto* form = dynamic_cast<TForm*>(TopParent()); form != nullptr) {
      form->ModalResult = modalResult_;
    }
  }
  TWinControl::Click();
}

} // namespace vcl
