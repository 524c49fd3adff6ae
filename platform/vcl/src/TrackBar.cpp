/*
 * Wraps the trackbar window, keeping minimum, maximum, tick frequency and position in fields until
 * the window exists and then passing each setter's value on to it. Once a window exists,
 * GetPosition reads from it; scroll notifications and setters both end in Changed, which stores
 * the position and fires OnChange only when the value differs.
 */
#include <algorithm>

#include "ComCtrlsBars.h"

namespace vcl {

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 150, 45);
  SetTabStop(true);
}

void TTrackBar::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = TRACKBAR_CLASSA;
  Params.Style |= TBS_AUTOTICKS | TBS_HORZ | TBS_BOTTOM;
}

void TTrackBar::CreateWnd() {
  HWND window = GetHandle();
  // Redraw is off for the range messages; the final TBM_SETPOS redraws once.
  SendMessageA(window, TBM_SETRANGEMIN, FALSE, min_);
  SendMessageA(window, TBM_SETRANGEMAX, FALSE, max_);
  SendMessageA(window, TBM_SETTICFREQ, static_cast<WPARAM>(frequency_), 0);
  SendMessageA(window, TBM_SETPOS, TRUE, position_);
}

int TTrackBar::GetPosition() const {
  if (HandleAllocated()) {
    return static_cast<int>(SendMessageA(GetHandle(), TBM_GETPOS, 0, 0));
  }
  return position_;
}

void TTrackBar::SetPosition(int value) {
  // Raising the upper bound to min_ keeps clamp's lower bound not above its upper: with min 10,
  // max 5 and value 7 the range is 10 to 10, giving 10.
  int position = std::clamp(value, min_, std::max(min_, max_));
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TBM_SETPOS, TRUE, position);
  }
  Changed(position);
}

void TTrackBar::SetMin(int value) {
  min_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TBM_SETRANGEMIN, TRUE, min_);
  }
  // The stored position is clamped again to the new range, so position 80 with a new maximum of 50
  // becomes 50 and fires OnChange.
  SetPosition(position_);
}

void TTrackBar::SetMax(int value) {
  max_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TBM_SETRANGEMAX, TRUE, max_);
  }
  SetPosition(position_);
}

void TTrackBar::SetFrequency(int value) {
  frequency_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), TBM_SETTICFREQ, static_cast<WPARAM>(frequency_), 0);
  }
}

void TTrackBar::CNScroll(TMessage& /*Message*/) {
  Changed(GetPosition());
}

void TTrackBar::Changed(int position) {
  // A drag reports each step and then its end: the handler hears of each new position once.
  if (position == position_) {
    return;
  }
  position_ = position;
  if (OnChange) {
    OnChange(this);
  }
}

} // namespace vcl
