/*
 * Wraps GDI brushes and a device context for drawing. TBrush builds its HBRUSH only when GetHandle
 * is called, and drops it whenever the color or style changes so the next call rebuilds it.
 * TCanvas keeps its own brush and font; before each text or fill operation, Prepare selects the
 * font and sets the text colour and background mode from the brush. Every drawing method does
 * nothing while the canvas has no device context.
 */
#include "GraphicsCanvas.h"

namespace vcl {

// TBrush

TBrush::~TBrush() {
  ReleaseHandle();
}

// handle_ is reset inside a const method, so it is mutable; clearing it makes the next GetHandle
// build a fresh brush.
void TBrush::ReleaseHandle() const {
  if (handle_ != nullptr) {
    DeleteObject(handle_);
    handle_ = nullptr;
  }
}

// Setting the same colour keeps the cached brush; a new colour discards it so GetHandle rebuilds
// it with that colour.
void TBrush::SetColor(TColor color) {
  if (color != color_) {
    color_ = color;
    ReleaseHandle();
  }
}

void TBrush::SetStyle(TBrushStyle style) {
  if (style != style_) {
    style_ = style;
    ReleaseHandle();
  }
}

// bsClear gives the stock null brush; any other style gives a solid brush of color_.
HBRUSH TBrush::GetHandle() const {
  if (handle_ == nullptr) {
    handle_ = style_ == TBrushStyle::bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                             : CreateSolidBrush(ColorToRGB(color_));
  }
  return handle_;
}

// TCanvas

TCanvas::TCanvas() : brush_(std::make_unique<TBrush>()), font_(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() = default;

// Only the colour and style are copied into the canvas's own brush; the pointer is not kept, so
// the caller still owns the argument.
void TCanvas::SetBrush(TBrush* brush) {
  brush_->SetColor(brush->GetColor());
  brush_->SetStyle(brush->GetStyle());
}

// A false result makes every caller skip its drawing.
bool TCanvas::Prepare() {
  if (handle_ == nullptr) {
    return false;
  }
  SelectObject(handle_, font_->GetHandle());
  SetTextColor(handle_, ColorToRGB(font_->GetColor()));
  // A clear brush draws text over whatever is already there instead of filling behind it.
  if (brush_->GetStyle() == TBrushStyle::bsClear) {
    SetBkMode(handle_, TRANSPARENT);
  } else {
    SetBkMode(handle_, OPAQUE);
    SetBkColor(handle_, ColorToRGB(brush_->GetColor()));
  }
  return true;
}

void TCanvas::FillRect(const TRect& Rect) {
  if (Prepare() && brush_->GetStyle() != TBrushStyle::bsClear) {
    ::FillRect(handle_, &Rect, brush_->GetHandle());
  }
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  if (Prepare()) {
    TextOutA(handle_, X, Y, Text.c_str(), static_cast<int>(Text.size()));
  }
}

// The bitmap is selected into a temporary memory DC and the whole bitmap is copied to X,Y, keyed
// on its transparent colour when it has one.
void TCanvas::Draw(int X, int Y, const TBitmap* Graphic) {
  if (Graphic == nullptr || Graphic->Empty() || handle_ == nullptr) {
    return;
  }
  HDC source = CreateCompatibleDC(handle_);
  HGDIOBJ previous = SelectObject(source, Graphic->GetHandle());
  int w = Graphic->GetWidth();
  int h = Graphic->GetHeight();
  if (Graphic->GetTransparent()) {
    TransparentBlt(handle_, X, Y, w, h, source, 0, 0, w, h,
                   ColorToRGB(Graphic->GetTransparentColor()));
  } else {
    BitBlt(handle_, X, Y, w, h, source, 0, 0, SRCCOPY);
  }
  // The previous object is selected back before the DC is deleted, so the bitmap is not left
  // selected in a freed DC.
  SelectObject(source, previous);
  DeleteDC(source);
}

void TCanvas::Draw(int X, int Y, const TIcon* Graphic) {
  if (Graphic != nullptr && !Graphic->Empty() && handle_ != nullptr) {
    DrawIconEx(handle_, X, Y, Graphic->GetHandle(), Graphic->GetWidth(), Graphic->GetHeight(), 0,
               nullptr, DI_NORMAL);
  }
}

// With no device context the size stays zeroed, so 0 is returned.
int TCanvas::TextWidth(const String& Text) {
  SIZE size{};
  if (Prepare()) {
    GetTextExtentPoint32A(handle_, Text.c_str(), static_cast<int>(Text.size()), &size);
  }
  return size.cx;
}

int TCanvas::TextHeight(const String& Text) {
  SIZE size{};
  if (Prepare()) {
    GetTextExtentPoint32A(handle_, Text.c_str(), static_cast<int>(Text.size()), &size);
  }
  return size.cy;
}

} // namespace vcl
