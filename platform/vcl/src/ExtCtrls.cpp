/*
 * Implements a panel that frames its client area with up to two bevels and a border gap and
 * centres its caption, and a timer that raises an event from a hidden message-only window. The
 * panel's bevel and border setters store the value, call Realign so children see the new inset
 * from AdjustClientRect, then Invalidate so PaintWindow redraws. PaintWindow draws the layers in
 * the same order (outer bevel, border width, inner bevel), so the painted frame matches the inset.
 * The timer keeps one Windows timer with id 1 on its window. Every change to Enabled or Interval
 * goes through Update, and the window procedure finds the timer through the window's user data.
 */
#include "ExtCtrls.h"

#include <algorithm>

#include "VclInternal.h"

namespace vcl {

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

void TPanel::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // WS_BORDER is added here only when the window is created; SetBorderStyle changes the style of a
  // window that already exists.
  if (borderStyle_ == TBorderStyle::bsSingle) {
    Params.Style |= WS_BORDER;
  }
}

void TPanel::AdjustClientRect(RECT& rect) const {
  // The inset is the border width plus one bevel width for each bevel that is not bvNone. For
  // example, border 2 with both bevels of width 1 moves each side in by 4 pixels, the same layers
  // PaintWindow draws.
  int inset = borderWidth_;
  inset += bevelOuter_ != TPanelBevel::bvNone ? bevelWidth_ : 0;
  inset += bevelInner_ != TPanelBevel::bvNone ? bevelWidth_ : 0;
  rect.left += inset;
  rect.top += inset;
  rect.right -= inset;
  rect.bottom -= inset;
}

void TPanel::SetBevelInner(TPanelBevel bevel) {
  bevelInner_ = bevel;
  Realign();
  Invalidate();
}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
  bevelOuter_ = bevel;
  Realign();
  Invalidate();
}

void TPanel::SetBevelWidth(int width) {
  // A bevel is at least one pixel wide, so 0 or a negative width becomes 1.
  bevelWidth_ = std::max(width, 1);
  Realign();
  Invalidate();
}

void TPanel::SetBorderWidth(int width) {
  // The border width is clamped at 0, so the inset can never push the client area outward.
  borderWidth_ = std::max(width, 0);
  Realign();
  Invalidate();
}

void TPanel::SetBorderStyle(TBorderStyle style) {
  borderStyle_ = style;
  if (HandleAllocated()) {
    LONG s = GetWindowLongA(GetHandle(), GWL_STYLE);
    SetWindowLongA(GetHandle(), GWL_STYLE,
                   style == TBorderStyle::bsSingle ? (s | WS_BORDER) : (s & ~WS_BORDER));
  }
  Realign();
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // The class is registered once per process; if registration fails, the next timer made tries
  // again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TimerWndProc;
    wc.lpszClassName = "TPUtilWindow";
    registered = RegisterClassA(&wc) != 0;
  }
  window_ = CreateWindowExA(0, "TPUtilWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                            nullptr);
  // This back-pointer is how the static TimerWndProc reaches this object.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  Update();
}

TTimer::~TTimer() {
  if (window_ != nullptr) {
    KillTimer(window_, 1);
    DestroyWindow(window_);
  }
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(unsigned interval) {
  interval_ = interval;
  Update();
}

void TTimer::Update() {
  // Killing first makes every change restart the count. An interval of 0 leaves the timer stopped
  // even when it is enabled.
  KillTimer(window_, 1);
  if (enabled_ && interval_ != 0) {
    SetTimer(window_, 1, interval_, nullptr);
  }
}

LRESULT CALLBACK TTimer::TimerWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // enabled_ is checked again because a WM_TIMER already queued can still arrive after
    // SetEnabled(false).
    if (timer != nullptr && timer->enabled_ && timer->OnTimer) {
      // An exception from the handler goes to the shared handler instead of unwinding through the
      // Windows callback.
      try {
        timer->OnTimer(timer);
      } catch (...) {
        internal::HandleException(std::current_exception());
      }
    }
    return 0;
  }
  return DefWindowProcA(window, msg, wParam, lParam);
}

namespace {

// A bevel of the given width: the light colour along the top and left edges, the dark one
// along the bottom and right; the rectangle shrinks inside it.
void Frame3D(HDC dc, RECT& r, TColor topLeft, TColor bottomRight, int width) {
  HBRUSH light = CreateSolidBrush(ColorToRGB(topLeft));
  HBRUSH dark = CreateSolidBrush(ColorToRGB(bottomRight));
  for (int i = 0; i < width; ++i) {
    // The top and left strips stop one pixel short, so the dark bottom and right strips own those
    // corners. Each pass shrinks r by one pixel per side, so after width passes r is the area
    // inside the bevel.
    RECT top{r.left, r.top, r.right - 1, r.top + 1};
    RECT left{r.left, r.top, r.left + 1, r.bottom - 1};
    RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
    RECT right{r.right - 1, r.top, r.right, r.bottom};
    FillRect(dc, &top, light);
    FillRect(dc, &left, light);
    FillRect(dc, &bottom, dark);
    FillRect(dc, &right, dark);
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  DeleteObject(light);
  DeleteObject(dark);
}

} // namespace

void TPanel::PaintWindow(HDC DC) {
  // Each bevel call shrinks r in place, so the border gap and the inner bevel are measured from
  // inside the outer bevel, matching AdjustClientRect.
  RECT r{0, 0, GetClientWidth(), GetClientHeight()};
  auto bevel = [&](TPanelBevel b) {
    if (b != TPanelBevel::bvNone) {
      // A raised bevel is light at top-left and dark at bottom-right; a lowered one swaps the two
      // colours.
      bool raised = b == TPanelBevel::bvRaised;
      Frame3D(DC, r, raised ? clBtnHighlight : clBtnShadow, raised ? clBtnShadow : clBtnHighlight,
              bevelWidth_);
    }
  };
  bevel(bevelOuter_);
  r = RECT{r.left + borderWidth_, r.top + borderWidth_, r.right - borderWidth_,
           r.bottom - borderWidth_};
  bevel(bevelInner_);
  String caption = GetText();
  if (!caption.empty()) {
    HGDIOBJ previous = SelectObject(DC, GetFont()->GetHandle());
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, ColorToRGB(GetFont()->GetColor()));
    // The caption is centred on one line within the rectangle left inside both bevels.
    DrawTextA(DC, caption.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
    if (previous != nullptr) {
      SelectObject(DC, previous);
    }
  }
}

} // namespace vcl
