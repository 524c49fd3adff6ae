// The gauge of the sample components: a bar that shows how far a task has come.
#pragma once

#include "Controls.h"

namespace vcl {

// Drawn on its parent: filled in ForeColor on BackColor for the share of the way Progress has
// come from MinValue to MaxValue, with that share as "n%" in the middle while ShowText. Progress
// stays inside the range; an empty range (MaxValue = MinValue) is 0 %.
class TCGauge : public TGraphicControl {
public:
  explicit TCGauge(TComponent* AOwner);

  [[nodiscard]] int GetMinValue() const { return minValue_; }
  // EInvalidOperation for a minimum above the maximum (and the other way round).
  void SetMinValue(int value);
  [[nodiscard]] int GetMaxValue() const { return maxValue_; }
  void SetMaxValue(int value);
  [[nodiscard]] int GetProgress() const { return progress_; }
  void SetProgress(int value);
  [[nodiscard]] TColor GetForeColor() const { return foreColor_; }
  void SetForeColor(TColor color);
  [[nodiscard]] TColor GetBackColor() const { return backColor_; }
  void SetBackColor(TColor color);
  [[nodiscard]] bool GetShowText() const { return showText_; }
  void SetShowText(bool show);
  // 0 to 100.
  [[nodiscard]] int GetPercentDone() const;
  void SetPercentDoneReadOnly(int /*percent*/) {}
  VCL_PROPERTY(TCGauge, int, MinValue, GetMinValue, SetMinValue);
  VCL_PROPERTY(TCGauge, int, MaxValue, GetMaxValue, SetMaxValue);
  VCL_PROPERTY(TCGauge, int, Progress, GetProgress, SetProgress);
  VCL_PROPERTY(TCGauge, TColor, ForeColor, GetForeColor, SetForeColor);
  VCL_PROPERTY(TCGauge, TColor, BackColor, GetBackColor, SetBackColor);
  VCL_PROPERTY(TCGauge, bool, ShowText, GetShowText, SetShowText);
  VCL_PROPERTY(TCGauge, int, PercentDone, GetPercentDone, SetPercentDoneReadOnly);

protected:
  void Paint(HDC DC) override;

private:
  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
  TColor foreColor_ = clBlack;
  TColor backColor_ = clWhite;
  bool showText_ = true;
};

} // namespace vcl
