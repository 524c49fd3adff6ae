// Panels and timers.
#pragma once

#include "Controls.h"

namespace vcl {

enum class TPanelBevel { bvNone, bvLowered, bvRaised };
enum class TBorderStyle { bsNone, bsSingle };

// A panel: a plain window whose children are laid out inside its border and bevels.
class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* AOwner);

  [[nodiscard]] TPanelBevel GetBevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel bevel);
  [[nodiscard]] TPanelBevel GetBevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel bevel);
  [[nodiscard]] int GetBevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int width);
  [[nodiscard]] int GetBorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);
  [[nodiscard]] TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle style);
  VCL_PROPERTY(TPanel, TPanelBevel, BevelInner, GetBevelInner, SetBevelInner);
  VCL_PROPERTY(TPanel, TPanelBevel, BevelOuter, GetBevelOuter, SetBevelOuter);
  VCL_PROPERTY(TPanel, int, BevelWidth, GetBevelWidth, SetBevelWidth);
  VCL_PROPERTY(TPanel, int, BorderWidth, GetBorderWidth, SetBorderWidth);
  VCL_PROPERTY(TPanel, TBorderStyle, BorderStyle, GetBorderStyle, SetBorderStyle);

protected:
  void CreateParams(TCreateParams& Params) override;
  void AdjustClientRect(RECT& rect) const override;

private:
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
  TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
};

// OnTimer every Interval milliseconds while Enabled, through SetTimer on a message-only window;
// an Interval of 0 is off.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  [[nodiscard]] bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  [[nodiscard]] unsigned GetInterval() const { return interval_; }
  void SetInterval(unsigned interval);
  VCL_PROPERTY(TTimer, bool, Enabled, GetEnabled, SetEnabled);
  VCL_PROPERTY(TTimer, unsigned, Interval, GetInterval, SetInterval);

  TNotifyEvent OnTimer;

private:
  void Update();
  static LRESULT CALLBACK TimerWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

} // namespace vcl
