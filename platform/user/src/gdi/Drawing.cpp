// Stock objects, pens, lines and rectangles through the mix mode, and fonts with their text.
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include <wingdi.h>

#include "GdiObjects.h"
#include "Internal.h"
#include "gdi/Dc.h"

namespace qnvuser {
namespace {

// Covers every stock index from 0 to DEFAULT_GUI_FONT. An index for which StockBody makes no body
// keeps a null slot, and GetStockObject rejects that index.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// Builds the body for stock index i, or null for an index that has none. A brush marked hollow and
// a pen with PS_NULL draw nothing. Both font indices get a default FontObject.
std::shared_ptr<GdiObject> StockBody(int i) {
  auto brush = [](QColor color, bool hollow = false) {
    auto body = std::make_shared<BrushObject>();
    body->color = color;
    body->hollow = hollow;
    return body;
  };
  auto pen = [](QColor color, int style = PS_SOLID) {
    auto body = std::make_shared<PenObject>();
    body->color = color;
    body->style = style;
    return body;
  };
  switch (i) {
  case WHITE_BRUSH:
    return brush(Qt::white);
  case LTGRAY_BRUSH:
    return brush(QColor(0xC0, 0xC0, 0xC0));
  case GRAY_BRUSH:
    return brush(QColor(0x80, 0x80, 0x80));
  case DKGRAY_BRUSH:
    return brush(QColor(0x40, 0x40, 0x40));
  case BLACK_BRUSH:
    return brush(Qt::black);
  case NULL_BRUSH:
    return brush(Qt::black, true);
  case WHITE_PEN:
    return pen(Qt::white);
  case BLACK_PEN:
    return pen(Qt::black);
  case NULL_PEN:
    return pen(Qt::black, PS_NULL);
  case SYSTEM_FONT:
  case DEFAULT_GUI_FONT: {
    auto font = std::make_shared<FontObject>();
    return font;
  }
  default:
    return nullptr;
  }
}

// Relies on the order of the stock indices: everything up to NULL_BRUSH is a brush, everything up
// to NULL_PEN is a pen, and anything above is a font. GetStockObject calls it only for indices
// that StockBody gave a body.
ObjectKind KindOf(int i) {
  return i <= NULL_BRUSH ? ObjectKind::Brush : i <= NULL_PEN ? ObjectKind::Pen : ObjectKind::Font;
}

// The pen a context draws lines with: the selected one, or the black pen when none (or a
// deleted one) is selected.
PenObject PenOfDc(const DcState* dc) {
  if (auto pen = Find<PenObject>(dc->pen)) {
    return *pen;
  }
  PenObject black;
  black.color = Qt::black;
  return black;
}

// Uses white when the selected brush gives no valid fill. A valid fill with an empty colour, as a
// hollow brush gives, yields nullopt, and Rectangle then paints no interior.
std::optional<QColor> BrushOfDc(const DcState* dc) {
  Fill fill = FillOf(dc->brush);
  return fill.valid ? fill.color : std::optional<QColor>(Qt::white);
}

// Sets the painter up for the mix mode with the colour the pen or brush gives; false when
// nothing is to be drawn.
bool ApplyMix(QPainter* p, int rop2, QColor& color) {
  // Indexed directly by rop2, so entry 0 is a placeholder and entries 1 to 16 follow the R2_ codes
  // in order. SetROP2 keeps rop2 within R2_BLACK..R2_WHITE, which keeps the index in range.
  static constexpr std::array<QPainter::CompositionMode, 17> kModes = {
      QPainter::CompositionMode_SourceOver,          // (none)
      QPainter::CompositionMode_Source,              // R2_BLACK
      QPainter::RasterOp_NotSourceAndNotDestination, // R2_NOTMERGEPEN
      QPainter::RasterOp_NotSourceAndDestination,    // R2_MASKNOTPEN
      QPainter::RasterOp_NotSource,                  // R2_NOTCOPYPEN
      QPainter::RasterOp_SourceAndNotDestination,    // R2_MASKPENNOT
      QPainter::RasterOp_NotDestination,             // R2_NOT
      QPainter::RasterOp_SourceXorDestination,       // R2_XORPEN
      QPainter::RasterOp_NotSourceOrNotDestination,  // R2_NOTMASKPEN
      QPainter::RasterOp_SourceAndDestination,       // R2_MASKPEN
      QPainter::RasterOp_NotSourceXorDestination,    // R2_NOTXORPEN
      QPainter::CompositionMode_Destination,         // R2_NOP
      QPainter::RasterOp_NotSourceOrDestination,     // R2_MERGENOTPEN
      QPainter::CompositionMode_SourceOver,          // R2_COPYPEN
      QPainter::RasterOp_SourceOrNotDestination,     // R2_MERGEPENNOT
      QPainter::RasterOp_SourceOrDestination,        // R2_MERGEPEN
      QPainter::CompositionMode_Source,              // R2_WHITE
  };
  // With R2_NOP the destination must stay as it is, so the caller draws nothing at all.
  if (rop2 == R2_NOP) {
    return false;
  }
  // A constant result ignores the source colour, so black and white are forced and drawn with
  // CompositionMode_Source.
  if (rop2 == R2_BLACK) {
    color = Qt::black;
  } else if (rop2 == R2_WHITE) {
    color = Qt::white;
  }
  p->setCompositionMode(kModes[static_cast<std::size_t>(rop2)]);
  return true;
}

// A width of 0 or 1 becomes Qt's cosmetic width 0, which is one pixel at any transform. Flat caps
// end a wide stroke at its end points rather than half a width past them. Any style other than
// dash or dot draws solid.
QPen QPenOf(const PenObject& pen, QColor color) {
  QPen q(color);
  q.setWidth(pen.width <= 1 ? 0 : pen.width);
  q.setStyle(pen.style == PS_DASH  ? Qt::DashLine
             : pen.style == PS_DOT ? Qt::DotLine
                                   : Qt::SolidLine);
  q.setCapStyle(Qt::FlatCap);
  q.setJoinStyle(Qt::MiterJoin);
  return q;
}

} // namespace
} // namespace qnvuser

using namespace qnvuser;

// The table is built on the first call and reused, so each index always returns the same handle.
// An index outside 0..kStockCount-1, or one with no body, fails with ERROR_INVALID_PARAMETER and
// null.
HGDIOBJ WINAPI GetStockObject(int i) {
  static const std::array<HGDIOBJ, kStockCount> kStock = [] {
    std::array<HGDIOBJ, kStockCount> handles{};
    for (int k = 0; k < kStockCount; ++k) {
      if (std::shared_ptr<GdiObject> body = StockBody(k)) {
        handles[static_cast<std::size_t>(k)] = AddStockObject(std::move(body), KindOf(k));
      }
    }
    return handles;
  }();
  if (i < 0 || i >= kStockCount || kStock[static_cast<std::size_t>(i)] == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HGDIOBJ>(nullptr));
  }
  return kStock[static_cast<std::size_t>(i)];
}

// Only solid, dash, dot and null styles are accepted. A solid width is clamped to 1..1024, so 0 or
// -3 gives 1 and 5000 gives 1024.
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_DOT && iStyle != PS_NULL) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HPEN>(nullptr));
  }
  auto pen = std::make_shared<PenObject>();
  pen->style = iStyle;
  // Dashes and dots are drawn one pixel wide, as Windows does.
  pen->width = iStyle == PS_SOLID ? std::clamp(cWidth, 1, 1024) : 1;
  pen->color = ColorOf(color);
  return Add<HPEN>(std::move(pen));
}

// Returns the previous mode. A mode out of range fails and leaves the context's mode unchanged.
int WINAPI SetROP2(HDC hdcHandle, int rop2) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  return std::exchange(hdc->rop2, rop2);
}

int WINAPI GetROP2(HDC hdcHandle) {
  DcState* hdc = DcOf(hdcHandle);
  return hdc != nullptr ? hdc->rop2 : Fail(ERROR_INVALID_HANDLE, 0);
}

// Writes the old position to lppt before moving, when lppt is given. Nothing is drawn.
BOOL WINAPI MoveToEx(HDC hdcHandle, int x, int y, LPPOINT lppt) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (lppt != nullptr) {
    *lppt = POINT{hdc->position.x(), hdc->position.y()};
  }
  hdc->position = QPoint(x, y);
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdcHandle, int x, int y) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // The position moves to (x, y) before any early return. A null painter, a null pen, a
  // zero-length line or R2_NOP still leaves the next LineTo starting here, and each of these cases
  // returns TRUE.
  QPoint from = std::exchange(hdc->position, QPoint(x, y));
  PenObject pen = PenOfDc(hdc);
  // Kept as a copy because ApplyMix may replace it with black or white.
  QColor color = pen.color;
  QPainter* p = PainterOf(hdc);
  if (p == nullptr || pen.style == PS_NULL || from == QPoint(x, y) ||
      !ApplyMix(p, hdc->rop2, color)) {
    return TRUE;
  }
  p->setPen(QPenOf(pen, color));
  p->drawLine(from, QPoint(x, y));
  return TRUE;
}

BOOL WINAPI Rectangle(HDC hdcHandle, int left, int top, int right, int bottom) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // Turns GDI's exclusive right and bottom edges into QRect's inclusive corners, with the corners
  // in either order. Rectangle(dc, 10, 10, 20, 15) gives (10,10)-(19,14), 10 x 5. Equal
  // coordinates give an empty area, and nothing is drawn.
  QRect area = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                     QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
  QPainter* p = PainterOf(hdc);
  if (p == nullptr || area.isEmpty()) {
    return TRUE;
  }
  PenObject pen = PenOfDc(hdc);
  bool outlined = pen.style != PS_NULL;
  if (std::optional<QColor> fill = BrushOfDc(hdc)) {
    QColor color = *fill;
    // Inside the outline; without one, the rectangle less its right column and bottom row.
    QRect inside = outlined ? area.adjusted(pen.width, pen.width, -pen.width, -pen.width)
                            : area.adjusted(0, 0, -1, -1);
    // With that area and a one-pixel pen, inside is (11,11)-(18,13). A pen wide enough to leave
    // nothing inside skips the fill.
    if (!inside.isEmpty() && ApplyMix(p, hdc->rop2, color)) {
      p->fillRect(inside, color);
    }
  }
  // ApplyMix runs again here because the fill may have left a different mode, and this call works
  // on the pen's own colour.
  QColor color = pen.color;
  if (outlined && ApplyMix(p, hdc->rop2, color)) {
    if (pen.width <= 1) {
      p->setPen(QPenOf(pen, color));
      p->setBrush(Qt::NoBrush);
      // A cosmetic drawRect covers one pixel past the rectangle's width and height. The -1 makes
      // the outline cover exactly the area: (10,10) to (18,13) outlines columns 10..19 and rows
      // 10..14.
      p->drawRect(area.adjusted(0, 0, -1, -1));
    } else {
      // A wide outline inside the rectangle, four bands that never overlap (an overlap would
      // mix twice).
      int w = std::min({pen.width, area.width(), area.height()});
      p->fillRect(QRect(area.left(), area.top(), area.width(), w), color);
      p->fillRect(QRect(area.left(), area.bottom() - w + 1, area.width(), w), color);
      p->fillRect(QRect(area.left(), area.top() + w, w, area.height() - 2 * w), color);
      p->fillRect(QRect(area.right() - w + 1, area.top() + w, w, area.height() - 2 * w), color);
    }
  }
  return TRUE;
}

// Draws a one-pixel border in the brush colour with plain fillRect, so the context's mix mode does
// not apply. A hollow brush, or a rectangle with no width or height, returns 1 with nothing drawn.
int WINAPI FrameRect(HDC hDCHandle, const RECT* lprc, HBRUSH hbr) {
  DcState* hDC = DcOf(hDCHandle);
  if (hDC == nullptr || lprc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  Fill fill = FillOf(hbr);
  if (!fill.valid) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  QRect r = RectOf(*lprc);
  QPainter* p = PainterOf(hDC);
  if (p == nullptr || !fill.color || r.width() <= 0 || r.height() <= 0) {
    return 1;
  }
  p->fillRect(QRect(r.left(), r.top(), r.width(), 1), *fill.color);
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), *fill.color);
  // The side bands start below the top row and stop above the bottom row, so the corner pixels are
  // painted only once.
  p->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), *fill.color);
  p->fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), *fill.color);
  return 1;
}

// Copies the face name, bounded by the array's size, and passes each field on to CreateFontA.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
  if (lplf == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HFONT>(nullptr));
  }
  // The face name need not end inside its array.
  std::string face(lplf->lfFaceName, strnlen(lplf->lfFaceName, LF_FACESIZE));
  return CreateFontA(lplf->lfHeight, lplf->lfWidth, lplf->lfEscapement, lplf->lfOrientation,
                     lplf->lfWeight, lplf->lfItalic, lplf->lfUnderline, lplf->lfStrikeOut,
                     lplf->lfCharSet, lplf->lfOutPrecision, lplf->lfClipPrecision, lplf->lfQuality,
                     lplf->lfPitchAndFamily, face.c_str());
}

// Fills the TEXTMETRICA fields from QFontMetrics of the context's font. The em is the pixel size
// when the font has one, otherwise the height, which makes the internal leading 0. For ascent 13,
// descent 3 and pixel size 13, the height is 16 and the internal leading is 3. The aspect,
// character range, default and break characters, and charset are fixed values.
BOOL WINAPI GetTextMetricsA(HDC hdcHandle, LPTEXTMETRICA lptm) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (lptm == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  QFont font = FontOfDc(hdc);
  QFontMetrics metrics(font);
  TEXTMETRICA tm{};
  tm.tmAscent = metrics.ascent();
  tm.tmDescent = metrics.descent();
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  int em = font.pixelSize() > 0 ? font.pixelSize() : tm.tmHeight;
  tm.tmInternalLeading = std::max(0, static_cast<int>(tm.tmHeight) - em);
  tm.tmExternalLeading = std::max(0, metrics.leading());
  tm.tmAveCharWidth = metrics.averageCharWidth();
  tm.tmMaxCharWidth = metrics.maxWidth();
  tm.tmWeight = font.weight();
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  tm.tmItalic = font.italic() ? 1 : 0;
  tm.tmUnderlined = font.underline() ? 1 : 0;
  tm.tmStruckOut = font.strikeOut() ? 1 : 0;
  tm.tmCharSet = DEFAULT_CHARSET;
  *lptm = tm;
  return TRUE;
}

// Decodes c bytes as UTF-8; a count of 0 returns TRUE with nothing drawn. y is the top of the text
// cell, so the baseline is y plus the ascent. In OPAQUE mode a box as wide as the text's advance
// and as tall as the line is first filled with the back colour.
BOOL WINAPI TextOutA(HDC hdcHandle, int x, int y, LPCSTR lpString, int c) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (lpString == nullptr || c < 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  QString text = QString::fromUtf8(lpString, c);
  QPainter* p = PainterOf(hdc);
  if (p == nullptr || text.isEmpty()) {
    return TRUE;
  }
  QFontMetrics metrics(p->font());
  if (hdc->bkMode == OPAQUE) {
    p->fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), ColorOf(hdc->back));
  }
  p->setPen(ColorOf(hdc->text));
  p->drawText(QPoint(x, y + metrics.ascent()), text);
  return TRUE;
}
