/*
 * Wraps the Win32 progress bar, keeping the range and position in the object and sending them to
 * the window whenever it exists, so values set before the window is made are applied in CreateWnd.
 */
#include <algorithm>

#include "ComCtrlsBars.h"
#include "VclInternal.h"

namespace vcl {

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 150, 16);
}

void TProgressBar::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = PROGRESS_CLASSA;
  if (smooth_) {
    Params.Style |= PBS_SMOOTH;
  }
}

void TProgressBar::CreateWnd() {
  // PBM_SETRANGE32 takes the low limit in wParam and the high one in lParam.
  SendMessageA(GetHandle(), PBM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  SendMessageA(GetHandle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

int TProgressBar::GetPosition() const {
  if (HandleAllocated()) {
    return static_cast<int>(SendMessageA(GetHandle(), PBM_GETPOS, 0, 0));
  }
  return position_;
}

void TProgressBar::SetPosition(int value) {
  // Kept inside the range, as the window keeps it.
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
  }
}

void TProgressBar::SetMin(int value) {
  min_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), PBM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  }
  // Clamping again makes the stored position fit the new range.
  SetPosition(position_);
}

void TProgressBar::SetMax(int value) {
  max_ = value;
  if (HandleAllocated()) {
    SendMessageA(GetHandle(), PBM_SETRANGE32, static_cast<WPARAM>(min_), max_);
  }
  SetPosition(position_);
}

void TProgressBar::SetSmooth(bool smooth) {
  smooth_ = smooth;
  if (HandleAllocated()) {
    // Only the PBS_SMOOTH bit changes.
    internal::ChangeStyle(GetHandle(), PBS_SMOOTH, smooth ? PBS_SMOOTH : 0);
    Invalidate();
  }
}

} // namespace vcl
