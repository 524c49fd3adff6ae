/*
 * Implements a gauge drawn as a bar that fills in proportion to where its progress lies between a
 * minimum and a maximum, with an optional percentage text. The range setters keep minValue_ at or
 * below maxValue_ by throwing on a crossing value, then clamp the progress into the new range.
 * Every visual change ends in Invalidate, and Paint derives the filled width from GetPercentDone.
 */
#include <algorithm>
#include <climits>
#include <string>

#include "CGauges.h"

namespace vcl {

TCGauge::TCGauge(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 100, 100);
}

void TCGauge::SetMinValue(int value) {
  if (value > maxValue_) {
    // A minimum above the maximum throws, leaving the gauge unchanged.
    throw EInvalidOperation("Value must be between " + std::to_string(INT_MIN) + " and " +
                            std::to_string(maxValue_));
  }
  minValue_ = value;
  // The current progress is clamped again into the new range.
  SetProgress(progress_);
  Invalidate();
}

void TCGauge::SetMaxValue(int value) {
  if (value < minValue_) {
    throw EInvalidOperation("Value must be between " + std::to_string(minValue_) + " and " +
                            std::to_string(INT_MAX));
  }
  maxValue_ = value;
  SetProgress(progress_);
  Invalidate();
}

void TCGauge::SetProgress(int value) {
  // Past either end the gauge stays at that end: a count that overshoots reads 100 %.
  int progress = std::clamp(value, minValue_, maxValue_);
  // The gauge is invalidated only on a real change.
  if (progress != progress_) {
    progress_ = progress;
    Invalidate();
  }
}

void TCGauge::SetForeColor(TColor color) {
  foreColor_ = color;
  Invalidate();
}

void TCGauge::SetBackColor(TColor color) {
  backColor_ = color;
  Invalidate();
}

void TCGauge::SetShowText(bool show) {
  showText_ = show;
  Invalidate();
}

int TCGauge::GetPercentDone() const {
  // An empty range has no way to go: nothing of it is done (a division by its width would fail).
  long long span = static_cast<long long>(maxValue_) - minValue_;
  if (span <= 0) {
    return 0;
  }
  // 64-bit arithmetic keeps the subtraction and the multiplication by 100 from overflowing an int.
  // For example, min 0, max 200 and progress 50 give 50*100/200 = 25. The result truncates toward
  // zero.
  return static_cast<int>((static_cast<long long>(progress_) - minValue_) * 100 / span);
}

void TCGauge::Paint(HDC DC) {
  // The black one-pixel frame comes from filling the whole area; the inside is then painted over
  // it.
  RECT frame{0, 0, GetWidth(), GetHeight()};
  HBRUSH border = CreateSolidBrush(ColorToRGB(clBlack));
  FillRect(DC, &frame, border);
  DeleteObject(border);
  // Right and bottom never fall below 1, so on a gauge 0 or 1 pixel wide the inside is empty
  // rather than inverted.
  RECT inside{1, 1, std::max(GetWidth() - 1, 1), std::max(GetHeight() - 1, 1)};
  int percent = GetPercentDone();
  // Filled width example: an inside 98 pixels wide at 25 % gives 98*25/100 = 24.
  auto filled =
      static_cast<LONG>(static_cast<long long>(inside.right - inside.left) * percent / 100);
  RECT done{inside.left, inside.top, inside.left + filled, inside.bottom};
  RECT rest{done.right, inside.top, inside.right, inside.bottom};
  HBRUSH fore = CreateSolidBrush(ColorToRGB(foreColor_));
  HBRUSH back = CreateSolidBrush(ColorToRGB(backColor_));
  FillRect(DC, &done, fore);
  FillRect(DC, &rest, back);
  DeleteObject(fore);
  DeleteObject(back);
  if (!showText_) {
    return;
  }
  // The text reads on both parts: in the back colour over the filled part, the fore colour over
  // the rest.
  std::string text = std::to_string(percent) + "%";
  HGDIOBJ previous = SelectObject(DC, GetFont()->GetHandle());
  SetBkMode(DC, TRANSPARENT);
  for (bool over : {true, false}) {
    const RECT& part = over ? done : rest;
    // An empty part is skipped. Each pass clips to its part but centres the text on the whole
    // inside, so the two colours split the same string at the bar's edge.
    if (part.right <= part.left) {
      continue;
    }
    // SaveDC and RestoreDC undo the clip and the text colour after each pass.
    int saved = SaveDC(DC);
    IntersectClipRect(DC, part.left, part.top, part.right, part.bottom);
    SetTextColor(DC, ColorToRGB(over ? backColor_ : foreColor_));
    RECT box = inside;
    DrawTextA(DC, text.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RestoreDC(DC, saved);
  }
  if (previous != nullptr) {
    SelectObject(DC, previous);
  }
}

} // namespace vcl
