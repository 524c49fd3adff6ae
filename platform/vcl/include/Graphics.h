// Colours, fonts and pictures: TColor as 0x00BBGGRR (system colours through GetSysColor), TFont
// at 96 pixels per inch with its font handle, TPicture, which loads bitmaps from files, and the
// bitmaps and icons that image lists and menus take.
#pragma once

#include <memory>

#include "Classes.h"

namespace vcl {

using TColor = int; // 0x00BBGGRR; negative: a system colour (clBtnFace ...)
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clBtnShadow = clSystemColor | COLOR_BTNSHADOW;
constexpr TColor clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT;
constexpr TColor clGrayText = clSystemColor | COLOR_GRAYTEXT;
constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;
constexpr TColor clInfoBk = clSystemColor | COLOR_INFOBK;
constexpr TColor clInfoText = clSystemColor | COLOR_INFOTEXT;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clWhite = 0xFFFFFF;
// The RGB value of a colour, system colours through GetSysColor.
DWORD ColorToRGB(TColor color);

// A picture file that holds no picture of its kind.
class EInvalidGraphic : public Exception {
public:
  using Exception::Exception;
};

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;
using TFontCharset = BYTE;

// A font as the controls hold it. Size is in points at PixelsPerInch 96, Height in pixels (a
// negative height is the character height, as Size gives it). Every change calls OnChange; the
// handle is made when first read, and fonts alike share one handle.
class TFont : public TObject {
public:
  static constexpr int PixelsPerInch = 96;
  TFont();
  ~TFont() override;

  void Assign(const TFont& source);

  [[nodiscard]] String GetName() const { return name_; }
  void SetName(String name);
  [[nodiscard]] int GetSize() const;
  void SetSize(int size);
  [[nodiscard]] int GetHeight() const { return height_; }
  void SetHeight(int height);
  [[nodiscard]] TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  [[nodiscard]] TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles style);
  [[nodiscard]] TFontCharset GetCharset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  [[nodiscard]] HFONT GetHandle() const;
  void SetHandleReadOnly(HFONT /*handle*/) {}

  VCL_PROPERTY(TFont, String, Name, GetName, SetName);
  VCL_PROPERTY(TFont, int, Size, GetSize, SetSize);
  VCL_PROPERTY(TFont, int, Height, GetHeight, SetHeight);
  VCL_PROPERTY(TFont, TColor, Color, GetColor, SetColor);
  VCL_PROPERTY(TFont, TFontStyles, Style, GetStyle, SetStyle);
  VCL_PROPERTY(TFont, TFontCharset, Charset, GetCharset, SetCharset);
  VCL_PROPERTY(TFont, HFONT, Handle, GetHandle, SetHandleReadOnly);

  TNotifyEvent OnChange;

private:
  void Changed();
  void ReleaseHandle() const;

  String name_ = "MS Sans Serif";
  int height_ = -11; // 8 points
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  TFontCharset charset_ = DEFAULT_CHARSET;
  mutable HFONT handle_ = nullptr;
};

// A bitmap picture (the one graphic the programs load). LoadFromFile keeps the old picture on any
// failure: EFOpenError for a file that is not there, EInvalidGraphic for one that is no bitmap.
class TPicture : public TObject {
public:
  TPicture() = default;
  ~TPicture() override;

  void LoadFromFile(const String& fileName);
  [[nodiscard]] int GetWidth() const { return width_; }
  [[nodiscard]] int GetHeight() const { return height_; }
  [[nodiscard]] bool Empty() const { return bitmap_ == nullptr; }
  // The bitmap; the picture keeps it.
  [[nodiscard]] HBITMAP GetBitmap() const { return bitmap_; }
  void SetReadOnly(int /*value*/) {}
  VCL_PROPERTY(TPicture, int, Width, GetWidth, SetReadOnly);
  VCL_PROPERTY(TPicture, int, Height, GetHeight, SetReadOnly);

  TNotifyEvent OnChange;

private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// A bitmap: loaded from a .bmp file, or given as a handle it then owns. Transparent leaves out
// TransparentColor when it is drawn, which is the colour of the bottom-left pixel until one is
// set. LoadFromFile keeps the old picture on any failure: EFOpenError for a file that is not
// there, EInvalidGraphic for one that is no bitmap.
class TBitmap : public TObject {
public:
  TBitmap() = default;
  ~TBitmap() override;

  void LoadFromFile(const String& fileName);
  // A copy of the other's picture and transparency.
  void Assign(const TBitmap& source);
  [[nodiscard]] bool Empty() const { return handle_ == nullptr; }
  [[nodiscard]] HBITMAP GetHandle() const { return handle_; }
  // Takes the bitmap (nullptr: none); the old one is deleted.
  void SetHandle(HBITMAP handle);
  // Gives the bitmap up to the caller, who deletes it; the picture is empty after.
  HBITMAP ReleaseHandle();
  [[nodiscard]] int GetWidth() const { return width_; }
  [[nodiscard]] int GetHeight() const { return height_; }
  [[nodiscard]] bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool value);
  // The bottom-left pixel's colour until one is set (clBlack for an empty bitmap).
  [[nodiscard]] TColor GetTransparentColor() const;
  void SetTransparentColor(TColor color);
  void SetReadOnly(int /*value*/) {}

  VCL_PROPERTY(TBitmap, HBITMAP, Handle, GetHandle, SetHandle);
  VCL_PROPERTY(TBitmap, int, Width, GetWidth, SetReadOnly);
  VCL_PROPERTY(TBitmap, int, Height, GetHeight, SetReadOnly);
  VCL_PROPERTY(TBitmap, bool, Transparent, GetTransparent, SetTransparent);
  VCL_PROPERTY(TBitmap, TColor, TransparentColor, GetTransparentColor, SetTransparentColor);

  TNotifyEvent OnChange;

private:
  void Changed();

  HBITMAP handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool transparent_ = false;
  bool colorSet_ = false;
  TColor transparentColor_ = clBlack;
};

// An icon: loaded from an .ico file (the image nearest the system's icon size), or given as a
// handle it then owns; SaveToFile writes one 32-bit image with its mask. A handle that is no icon
// (ExtractIconA's answer for a file without icons) is kept but saves nothing: EInvalidGraphic.
class TIcon : public TObject {
public:
  TIcon() = default;
  ~TIcon() override;

  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  [[nodiscard]] bool Empty() const { return handle_ == nullptr; }
  [[nodiscard]] HICON GetHandle() const { return handle_; }
  void SetHandle(HICON handle);
  HICON ReleaseHandle();
  [[nodiscard]] int GetWidth() const { return width_; }
  [[nodiscard]] int GetHeight() const { return height_; }
  void SetReadOnly(int /*value*/) {}

  VCL_PROPERTY(TIcon, HICON, Handle, GetHandle, SetHandle);
  VCL_PROPERTY(TIcon, int, Width, GetWidth, SetReadOnly);
  VCL_PROPERTY(TIcon, int, Height, GetHeight, SetReadOnly);

  TNotifyEvent OnChange;

private:
  void Changed();

  HICON handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

} // namespace vcl
