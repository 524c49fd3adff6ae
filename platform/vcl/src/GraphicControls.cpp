// The controls without a window that the programs use: labels and images, painted by their
// parent's WM_PAINT on the context it hands them.
#include "ExtCtrls.h"
#include "StdCtrls.h"

namespace vcl {

namespace {

void Fill(HDC dc, const RECT& r, TColor color) {
  HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

} // namespace

// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetText(String text) {
  TControl::SetText(std::move(text));
  // With AutoSize on, the label is resized to fit the new text.
  AdjustBounds();
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetTransparent(bool value) {
  transparent_ = value;
  Invalidate();
}

void TLabel::SetShowAccelChar(bool value) {
  showAccelChar_ = value;
  AdjustBounds();
  Invalidate();
}

void TLabel::Notification(TComponent* component, bool removing) {
  TGraphicControl::Notification(component, removing);
  // The focus target is dropped when it is destroyed, so a mnemonic never reaches a freed control.
  if (removing && component == focusControl_) {
    focusControl_ = nullptr;
  }
}

void TLabel::CMDialogChar(TMessage& Message) {
  // Focus moves only when there is a target, the label is enabled and shows mnemonics, the key
  // passes IsAccel against the caption, and the target can take focus. Result 1 claims the key.
  if (focusControl_ != nullptr && GetEnabled() && showAccelChar_ &&
      IsAccel(static_cast<WORD>(Message.WParam), GetText()) && focusControl_->CanFocus()) {
    focusControl_->SetFocus();
    Message.Result = 1;
  }
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  // A new font changes the text size, so autosized bounds are measured again.
  AdjustBounds();
}

void TLabel::DoDrawText(HDC dc, RECT& rect, UINT flags) {
  String text = GetText();
  // An empty caption (or a lone mnemonic mark) still measures one line high.
  if ((flags & DT_CALCRECT) != 0 && (text.empty() || (showAccelChar_ && text == "&"))) {
    text += " ";
  }
  if (!showAccelChar_) {
    // Without ShowAccelChar, an ampersand is drawn as itself.
    flags |= DT_NOPREFIX;
  }
  HGDIOBJ previous = SelectObject(dc, GetFont()->GetHandle());
  SetBkMode(dc, TRANSPARENT);
  // The emboss pass runs only when actually painting, so measuring makes a single call.
  if (!GetEnabled() && (flags & DT_CALCRECT) == 0) {
    // Disabled text: embossed, a highlight below and right of the shadow.
    RECT offset{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
    SetTextColor(dc, ColorToRGB(clBtnHighlight));
    DrawTextA(dc, text.c_str(), -1, &offset, flags);
    SetTextColor(dc, ColorToRGB(clBtnShadow));
  } else {
    SetTextColor(dc, ColorToRGB(GetFont()->GetColor()));
  }
  // With DT_CALCRECT this call draws nothing and writes the measured size into rect.
  DrawTextA(dc, text.c_str(), -1, &rect, flags);
  if (previous != nullptr) {
    SelectObject(dc, previous);
  }
}

void TLabel::Paint(HDC DC) {
  RECT r{0, 0, GetWidth(), GetHeight()};
  // A transparent label leaves the parent's painting underneath.
  if (!transparent_) {
    Fill(DC, r, GetColor());
  }
  UINT flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0);
  flags |= alignment_ == TAlignment::taCenter         ? DT_CENTER
           : alignment_ == TAlignment::taRightJustify ? DT_RIGHT
                                                      : DT_LEFT;
  DoDrawText(DC, r, flags);
}

void TLabel::AdjustBounds() {
  if (!autoSize_) {
    return;
  }
  // Measuring uses the screen's context; the font is selected inside DoDrawText.
  HDC dc = GetDC(nullptr);
  // The current width is passed in so word wrap breaks at it; the height of 0 is filled in by the
  // measurement.
  RECT r{0, 0, GetWidth(), 0};
  DoDrawText(dc, r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
  ReleaseDC(nullptr, dc);
  int left = GetLeft();
  if (alignment_ == TAlignment::taRightJustify) {
    // A right-justified label keeps its right edge: a width of 65 shrinking to 40 moves the left
    // edge 25 pixels right.
    left += GetWidth() - r.right;
  }
  SetBounds(left, GetTop(), r.right, r.bottom);
}

// TImage

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  // Any change to the picture refits the bounds when AutoSize is on and repaints the image.
  picture_->OnChange = [this](TObject* /*picture*/) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

void TImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}

void TImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}

void TImage::SetTransparent(bool value) {
  transparent_ = value;
  Invalidate();
}

void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  // Turning AutoSize on fits the bounds to the current picture at once.
  PictureChanged();
}

void TImage::PictureChanged() {
  // An empty picture leaves the bounds as they are.
  if (autoSize_ && !picture_->Empty()) {
    SetBounds(GetLeft(), GetTop(), picture_->GetWidth(), picture_->GetHeight());
  }
  Invalidate();
}

void TImage::Paint(HDC DC) {
  if (picture_->Empty()) {
    return;
  }
  int w = picture_->GetWidth();
  int h = picture_->GetHeight();
  RECT dest{0, 0, w, h};
  // Stretch fills the control and takes precedence over Center. Center gives negative offsets when
  // the picture is larger, cropping it evenly. Otherwise the picture sits at the top left at its
  // natural size.
  if (stretch_) {
    dest = RECT{0, 0, GetWidth(), GetHeight()};
  } else if (center_) {
    int x = (GetWidth() - w) / 2;
    int y = (GetHeight() - h) / 2;
    dest = RECT{x, y, x + w, y + h};
  }
  HDC source = CreateCompatibleDC(DC);
  HGDIOBJ previous = SelectObject(source, picture_->GetBitmap());
  if (transparent_) {
    // The bitmap's bottom-left pixel supplies the colour that is made see-through.
    COLORREF key = GetPixel(source, 0, h - 1);
    TransparentBlt(DC, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source,
                   0, 0, w, h, key);
  } else {
    StretchBlt(DC, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source, 0,
               0, w, h, SRCCOPY);
  }
  // The old bitmap is selected back before the memory context is deleted.
  SelectObject(source, previous);
  DeleteDC(source);
}

} // namespace vcl
