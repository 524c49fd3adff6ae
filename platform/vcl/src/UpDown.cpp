/*
 * Wraps the common-controls up-down window. Position, range, wrap and buddy are kept in fields
 * while no window exists, used to build the window, and sent as messages by each setter once it
 * does. CNScroll copies the window's position back so that a window made again starts where the
 * arrows left it.
 */
#include <algorithm>

#include "ComCtrlsBars.h"
#include "VclInternal.h"

namespace vcl {

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 17, 25);
}

void TUpDown::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = UPDOWN_CLASSA;
  Params.Style |= UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
  if (wrap_) {
    Params.Style |= UDS_WRAP;
  }
}

void TUpDown::CreateWnd() {
  HWND window = GetHandle();
  // The range is sent before the position, so the window takes the position within the range held
  // in the fields.
  UpdateRange();
  SendMessageA(window, UDM_SETPOS32, 0, position_);
  if (associate_ != nullptr) {
    SendMessageA(window, UDM_SETBUDDY, reinterpret_cast<WPARAM>(associate_->GetHandle()), 0);
  }
}

void TUpDown::UpdateRange() {
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), UDM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  }
}

int TUpDown::GetPosition() const {
  if (HandleAllocated()) {
    // The buddy's text, when it reads as a position in the range; else the last one.
    return static_cast<int>(SendMessageA(GetHandle(), UDM_GETPOS32, 0, 0));
  }
  return position_;
}

void TUpDown::SetPosition(int value) {
  // min and max are ordered first, because std::clamp needs low <= high; with min 10 and max 0, a
  // value of 15 is clamped to 10.
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), UDM_SETPOS32, 0, position_);
  }
}

void TUpDown::SetMin(int value) {
  min_ = value;
  UpdateRange();
  // Clamps the current position into the new range, reading it from the window when one exists.
  SetPosition(GetPosition());
}

void TUpDown::SetMax(int value) {
  max_ = value;
  UpdateRange();
  SetPosition(GetPosition());
}

void TUpDown::SetWrap(bool wrap) {
  wrap_ = wrap;
  if (HandleAllocated()) {
    internal::ChangeStyle(GetHandle(), UDS_WRAP, wrap ? UDS_WRAP : 0);
  }
}

void TUpDown::SetAssociate(TWinControl* control) {
  if (control == associate_) {
    return;
  }
  associate_ = control;
  if (HandleAllocated()) {
    HWND buddy = control != nullptr ? control->GetHandle() : nullptr;
    SendMessageA(GetHandle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
  }
}

void TUpDown::Notification(TComponent* component, bool removing) {
  TWinControl::Notification(component, removing);
  // Drops the buddy when its control is being destroyed, so the field and the window point at no
  // freed control.
  if (removing && component != nullptr && component == associate_) {
    associate_ = nullptr;
    if (HandleAllocated()) {
      SendMessageA(GetHandle(), UDM_SETBUDDY, 0, 0);
    }
  }
}

void TUpDown::CNScroll(TMessage& /*Message*/) {
  // The arrows moved the window's position: the control keeps it for a window made again.
  position_ = GetPosition();
}

} // namespace vcl
