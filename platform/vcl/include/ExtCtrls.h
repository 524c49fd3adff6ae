// Panels, pictures, splitters and timers.
#pragma once

#include <algorithm>
#include <functional>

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
  // The bevels, then the caption centred inside them.
  void PaintWindow(HDC DC) override;

private:
  TPanelBevel bevelInner_ = TPanelBevel::bvNone;
  TPanelBevel bevelOuter_ = TPanelBevel::bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
};

// A picture drawn on its parent: at its top-left corner, centred (Center) or filling the control
// (Stretch); Transparent leaves out the colour of its bottom-left pixel; AutoSize fits the
// control to the picture.
class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent* AOwner);

  [[nodiscard]] TPicture* GetPicture() const { return picture_.get(); }
  void SetPictureReadOnly(TPicture* /*picture*/) {}
  [[nodiscard]] bool GetStretch() const { return stretch_; }
  void SetStretch(bool value);
  [[nodiscard]] bool GetCenter() const { return center_; }
  void SetCenter(bool value);
  [[nodiscard]] bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool value);
  [[nodiscard]] bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  VCL_PROPERTY(TImage, TPicture*, Picture, GetPicture, SetPictureReadOnly);
  VCL_PROPERTY(TImage, bool, Stretch, GetStretch, SetStretch);
  VCL_PROPERTY(TImage, bool, Center, GetCenter, SetCenter);
  VCL_PROPERTY(TImage, bool, Transparent, GetTransparent, SetTransparent);
  VCL_PROPERTY(TImage, bool, AutoSize, GetAutoSize, SetAutoSize);

protected:
  void Paint(HDC DC) override;

private:
  void PictureChanged();

  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
  bool autoSize_ = false;
};

// OnCanResize may change the size asked for, or refuse it (Accept false).
using TCanResizeEvent = std::function<void(TObject* Sender, int& NewSize, bool& Accept)>;

// A bar dragged by the mouse between aligned controls: it resizes the control aligned on its
// side next to it, live. The size asked for is kept to [MinSize, the most that leaves MinSize to
// the rest of the parent], then offered to OnCanResize; a refused size leaves the control at the
// last accepted one. OnMoved comes once per drag that changed the size.
class TSplitter : public TGraphicControl {
public:
  explicit TSplitter(TComponent* AOwner);

  [[nodiscard]] int GetMinSize() const { return minSize_; }
  void SetMinSize(int size) { minSize_ = std::max(size, 1); }
  VCL_PROPERTY(TSplitter, int, MinSize, GetMinSize, SetMinSize);

  // The pointer follows: west-east across a left or right bar, north-south across the others.
  void SetAlign(TAlign align) override;
  void WndProc(TMessage& Message) override;

  TCanResizeEvent OnCanResize;
  TNotifyEvent OnMoved;

protected:
  void Paint(HDC DC) override;

private:
  // The visible control of the same alignment whose edge touches the bar's.
  [[nodiscard]] TControl* FindResized() const;
  [[nodiscard]] bool Horizontal() const;
  [[nodiscard]] int SizeOf(const TControl* control) const;
  void StartSizing(POINT at);
  void Track(POINT at);
  void Resize(int size);

  int minSize_ = 30;
  TControl* resized_ = nullptr; // while the button is down
  POINT down_{};
  int maxSize_ = 0;
  int sizeAtPress_ = 0;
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

#include "ExtCtrlsPages.h"
