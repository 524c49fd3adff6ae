// A canvas: drawing on a device context with the class library's brush and font, as owner-drawn
// controls hand it to their handlers (a list box's Canvas during OnDrawItem).
#pragma once

#include <memory>

#include "Graphics.h"

namespace vcl {

using TRect = RECT;
inline TRect Rect(int ALeft, int ATop, int ARight, int ABottom) {
  return RECT{ALeft, ATop, ARight, ABottom};
}

enum class TBrushStyle { bsSolid, bsClear };

// A brush as the canvas fills with it; the handle is made when first read.
class TBrush : public TObject {
public:
  TBrush() = default;
  ~TBrush() override;

  [[nodiscard]] TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  [[nodiscard]] TBrushStyle GetStyle() const { return style_; }
  void SetStyle(TBrushStyle style);
  [[nodiscard]] HBRUSH GetHandle() const;
  void SetHandleReadOnly(HBRUSH /*handle*/) {}
  VCL_PROPERTY(TBrush, TColor, Color, GetColor, SetColor);
  VCL_PROPERTY(TBrush, TBrushStyle, Style, GetStyle, SetStyle);
  VCL_PROPERTY(TBrush, HBRUSH, Handle, GetHandle, SetHandleReadOnly);

private:
  void ReleaseHandle() const;

  TColor color_ = clWhite;
  TBrushStyle style_ = TBrushStyle::bsSolid;
  mutable HBRUSH handle_ = nullptr;
};

// Draws on the context it is given (it owns none). Each call selects the canvas's font and
// colours into the context first.
class TCanvas : public TObject {
public:
  TCanvas();
  ~TCanvas() override;

  [[nodiscard]] HDC GetHandle() const { return handle_; }
  void SetHandle(HDC handle) { handle_ = handle; }
  [[nodiscard]] TBrush* GetBrush() const { return brush_.get(); }
  void SetBrush(TBrush* brush);
  [[nodiscard]] TFont* GetFont() const { return font_.get(); }
  void SetFont(TFont* font) { font_->Assign(*font); }
  VCL_PROPERTY(TCanvas, HDC, Handle, GetHandle, SetHandle);
  VCL_PROPERTY(TCanvas, TBrush*, Brush, GetBrush, SetBrush);
  VCL_PROPERTY(TCanvas, TFont*, Font, GetFont, SetFont);

  // The rectangle in the brush's colour (nothing with bsClear).
  void FillRect(const TRect& Rect);
  // The text at (X, Y), its background the brush's unless the brush is bsClear.
  void TextOut(int X, int Y, const String& Text);
  // A picture at (X, Y) in its own size; a transparent bitmap leaves its transparent colour out.
  void Draw(int X, int Y, const TBitmap* Graphic);
  void Draw(int X, int Y, const TIcon* Graphic);
  [[nodiscard]] int TextWidth(const String& Text);
  [[nodiscard]] int TextHeight(const String& Text);

private:
  // Selects the font and colours; false without a context.
  bool Prepare();

  HDC handle_ = nullptr;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TFont> font_;
};

} // namespace vcl
