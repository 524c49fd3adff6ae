// The small GDI: device contexts onto Qt painters. A window paints inside its Qt paint event
// (WM_ERASEBKGND, then WM_PAINT, whose BeginPaint gives the event's live painter); memory
// contexts paint onto the bitmap selected into them; the screen context only measures. Brushes,
// fonts and bitmaps are QColor, QFont and QImage behind handles that are checked on every call.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wingdi.h>

#include "Internal.h"

struct HBRUSH__ {
  QColor color;
};

struct HFONT__ {
  QFont font;
};

struct HBITMAP__ {
  QImage image;
};

struct HDC__ {
  enum class Kind { Screen, Live, Memory };
  Kind kind = Kind::Screen;
  HWND window = nullptr;
  QPointer<QWidget> widget; // Live: the widget in its paint event
  std::unique_ptr<QPainter> painter;
  HBITMAP bitmap = nullptr; // Memory: the bitmap drawn on
  HFONT font = nullptr;     // nullptr: the default font
  COLORREF text = 0;
  COLORREF back = 0xFFFFFF;
  int bkMode = OPAQUE;
  QPoint origin;             // the viewport origin, in device pixels
  std::optional<QRect> clip; // in device pixels
  struct Saved {
    HFONT font;
    COLORREF text;
    COLORREF back;
    int bkMode;
    QPoint origin;
    std::optional<QRect> clip;
  };
  std::vector<Saved> saved;
};

namespace qnvuser {

struct LivePaint {
  HWND window;
  QRect rect;
  HDC dc;
  bool erased;
};

namespace {

enum class ObjectKind { Brush, Font, Bitmap };

// The live objects and contexts: a stale or foreign handle fails the call instead of reaching
// freed memory.
struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, ObjectKind> objects;
  std::unordered_set<HDC> dcs;
};

Registry& Objects() {
  static auto* registry = new Registry;
  return *registry;
}

bool IsObject(void* handle, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(handle);
  return it != r.objects.end() && it->second == kind;
}

template <typename T> T Add(T handle, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  r.objects[handle] = kind;
  return handle;
}

bool IsDc(HDC dc) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  return dc != nullptr && r.dcs.count(dc) != 0;
}

HDC AddDc(std::unique_ptr<HDC__> dc) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  HDC handle = dc.release();
  r.dcs.insert(handle);
  return handle;
}

void DropDc(HDC dc) {
  {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.dcs.erase(dc);
  }
  if (dc->painter) {
    dc->painter->end();
  }
  delete dc;
}

// A system colour's brush: (HBRUSH)(COLOR_x + 1).
std::optional<QColor> SystemBrush(HBRUSH brush) {
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= 1 && value <= 31) {
    DWORD c = GetSysColor(static_cast<int>(value - 1));
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  return std::nullopt;
}

QColor ColorOf(COLORREF c) {
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

QRect RectOf(const RECT& r) {
  return {QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top)};
}

QFont FontOfDc(HDC dc) {
  if (dc->font != nullptr && IsObject(dc->font, ObjectKind::Font)) {
    return dc->font->font;
  }
  if (dc->widget) {
    return dc->widget->font();
  }
  return {};
}

// The painter of a context with its state applied; nullptr for one that only measures (or a
// live context whose paint event is over).
QPainter* PainterOf(HDC dc) {
  if (!dc->painter) {
    if (dc->kind == HDC__::Kind::Live && dc->widget) {
      dc->painter = std::make_unique<QPainter>(dc->widget.data());
    } else if (dc->kind == HDC__::Kind::Memory && dc->bitmap != nullptr &&
               IsObject(dc->bitmap, ObjectKind::Bitmap) && !dc->bitmap->image.isNull()) {
      dc->painter = std::make_unique<QPainter>(&dc->bitmap->image);
    } else {
      return nullptr;
    }
  }
  QPainter* p = dc->painter.get();
  if (!p->isActive()) {
    return nullptr;
  }
  p->resetTransform();
  if (dc->clip) {
    p->setClipRect(*dc->clip);
  } else {
    p->setClipping(false);
  }
  p->translate(dc->origin);
  p->setFont(FontOfDc(dc));
  return p;
}

void EndPainter(HDC dc) {
  if (dc->painter) {
    dc->painter->end();
    dc->painter.reset();
  }
}

const QImage* SourceImage(HDC dc) {
  if (!IsDc(dc) || dc->kind != HDC__::Kind::Memory || dc->bitmap == nullptr ||
      !IsObject(dc->bitmap, ObjectKind::Bitmap)) {
    return nullptr;
  }
  // What was drawn into it so far is in the image only once its painter has flushed.
  EndPainter(dc);
  return &dc->bitmap->image;
}

// A window's paint events in progress on this thread, innermost last.
thread_local std::vector<LivePaint*> tPaints;

LivePaint* PaintOf(HWND window) {
  for (auto it = tPaints.rbegin(); it != tPaints.rend(); ++it) {
    if ((*it)->window == window) {
      return *it;
    }
  }
  return nullptr;
}

int TextFlags(UINT format) {
  int flags = 0;
  flags |= (format & DT_CENTER) != 0  ? Qt::AlignHCenter
           : (format & DT_RIGHT) != 0 ? Qt::AlignRight
                                      : Qt::AlignLeft;
  if ((format & DT_SINGLELINE) != 0) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) != 0  ? Qt::AlignVCenter
             : (format & DT_BOTTOM) != 0 ? Qt::AlignBottom
                                         : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if ((format & DT_WORDBREAK) != 0) {
    flags |= Qt::TextWordWrap;
  }
  if ((format & DT_EXPANDTABS) != 0) {
    flags |= Qt::TextExpandTabs;
  }
  if ((format & DT_NOCLIP) != 0) {
    flags |= Qt::TextDontClip;
  }
  if ((format & DT_NOPREFIX) == 0) {
    flags |= (format & DT_HIDEPREFIX) != 0 ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  }
  return flags;
}

} // namespace

LivePaintScope::LivePaintScope(HWND window, QWidget* widget, const QRect& rect) {
  auto dc = std::make_unique<HDC__>();
  dc->kind = HDC__::Kind::Live;
  dc->window = window;
  dc->widget = widget;
  paint_ = new LivePaint{window, rect, AddDc(std::move(dc)), false};
  tPaints.push_back(paint_);
}

LivePaintScope::~LivePaintScope() {
  tPaints.erase(std::find(tPaints.begin(), tPaints.end(), paint_));
  DropDc(paint_->dc);
  delete paint_;
}

HDC LivePaintScope::Dc() const {
  return paint_->dc;
}

void LivePaintScope::SetErased(bool erased) {
  paint_->erased = erased;
}

void SuspendLivePainter(HWND window) {
  if (LivePaint* p = PaintOf(window)) {
    EndPainter(p->dc);
  }
}

std::optional<QFont> FontOfHandle(HFONT font) {
  if (font == nullptr || !IsObject(font, ObjectKind::Font)) {
    return std::nullopt;
  }
  return font->font;
}

} // namespace qnvuser

using namespace qnvuser;

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HDC>(nullptr));
  }
  *lpPaint = PAINTSTRUCT{};
  if (LivePaint* p = OnGuiThread() ? PaintOf(hWnd) : nullptr) {
    lpPaint->hdc = p->dc;
    lpPaint->fErase = p->erased ? FALSE : TRUE;
    lpPaint->rcPaint =
        RECT{p->rect.left(), p->rect.top(), p->rect.right() + 1, p->rect.bottom() + 1};
    return p->dc;
  }
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HDC>(nullptr));
  }
  // Outside its paint event nothing is invalid: a context that draws nothing.
  auto dc = std::make_unique<HDC__>();
  dc->window = hWnd;
  lpPaint->hdc = AddDc(std::move(dc));
  return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr || !IsDc(lpPaint->hdc)) {
    return FALSE;
  }
  if (LivePaint* p = OnGuiThread() ? PaintOf(hWnd) : nullptr;
      p != nullptr && p->dc == lpPaint->hdc) {
    EndPainter(p->dc); // what comes after (Qt's own painting) may paint the widget again
    return TRUE;
  }
  DropDc(lpPaint->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
  auto dc = std::make_unique<HDC__>();
  dc->window = hWnd;
  if (hWnd != nullptr) {
    if (!IsWindow(hWnd)) {
      return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HDC>(nullptr));
    }
    if (OnGuiThread()) {
      dc->widget = ClientOf(hWnd);
    }
  }
  return AddDc(std::move(dc));
}

int WINAPI ReleaseDC(HWND /*hWnd*/, HDC hDC) {
  if (!IsDc(hDC) || hDC->kind != HDC__::Kind::Screen) {
    return 0;
  }
  DropDc(hDC);
  return 1;
}

HDC WINAPI CreateCompatibleDC(HDC /*hdc*/) {
  auto dc = std::make_unique<HDC__>();
  dc->kind = HDC__::Kind::Memory;
  return AddDc(std::move(dc));
}

BOOL WINAPI DeleteDC(HDC hdc) {
  if (!IsDc(hdc) || hdc->kind != HDC__::Kind::Memory) {
    return FALSE;
  }
  DropDc(hdc);
  return TRUE;
}

int WINAPI SaveDC(HDC hdc) {
  if (!IsDc(hdc)) {
    return 0;
  }
  hdc->saved.push_back({hdc->font, hdc->text, hdc->back, hdc->bkMode, hdc->origin, hdc->clip});
  return static_cast<int>(hdc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  if (!IsDc(hdc) || hdc->saved.empty()) {
    return FALSE;
  }
  auto count = static_cast<int>(hdc->saved.size());
  int level = nSavedDC < 0 ? count + 1 + nSavedDC : nSavedDC;
  if (level < 1 || level > count) {
    return FALSE;
  }
  HDC__::Saved s = hdc->saved[static_cast<std::size_t>(level - 1)];
  hdc->saved.resize(static_cast<std::size_t>(level - 1));
  hdc->font = s.font;
  hdc->text = s.text;
  hdc->back = s.back;
  hdc->bkMode = s.bkMode;
  hdc->origin = s.origin;
  hdc->clip = s.clip;
  return TRUE;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  if (!IsDc(hdc)) {
    return FALSE;
  }
  if (lppt != nullptr) {
    *lppt = POINT{hdc->origin.x(), hdc->origin.y()};
  }
  hdc->origin = QPoint(x, y);
  return TRUE;
}

BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  if (!IsDc(hdc)) {
    return FALSE;
  }
  return SetViewportOrgEx(hdc, hdc->origin.x() + x, hdc->origin.y() + y, lppt);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  constexpr int kError = 0;
  constexpr int kNull = 1;
  constexpr int kSimple = 2;
  if (!IsDc(hdc)) {
    return kError;
  }
  QRect r = QRect(QPoint(left, top), QSize(right - left, bottom - top)).translated(hdc->origin);
  hdc->clip = hdc->clip ? hdc->clip->intersected(r) : r;
  return hdc->clip->isEmpty() ? kNull : kSimple;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  return Add(new HBRUSH__{ColorOf(color)}, ObjectKind::Brush);
}

HFONT WINAPI CreateFontA(int cHeight, int /*cWidth*/, int /*cEscapement*/, int /*cOrientation*/,
                         int cWeight, DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut,
                         DWORD /*iCharSet*/, DWORD /*iOutPrecision*/, DWORD /*iClipPrecision*/,
                         DWORD /*iQuality*/, DWORD /*iPitchAndFamily*/, LPCSTR pszFaceName) {
  QFont font(QString::fromUtf8(pszFaceName != nullptr ? pszFaceName : ""));
  if (cHeight < 0) {
    font.setPixelSize(-cHeight); // the character height
  } else {
    // The cell height: the character height that gives a line of that height.
    int cell = cHeight > 0 ? cHeight : 16;
    font.setPixelSize(cell);
    int line = QFontMetrics(font).height();
    if (line > 0 && line != cell) {
      font.setPixelSize(std::max(1, cell * cell / line));
    }
  }
  font.setWeight(cWeight <= 0 ? QFont::Normal
                              : static_cast<QFont::Weight>(std::clamp(cWeight, 100, 900)));
  font.setItalic(bItalic != 0);
  font.setUnderline(bUnderline != 0);
  font.setStrikeOut(bStrikeOut != 0);
  return Add(new HFONT__{font}, ObjectKind::Font);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  if (!IsDc(hdc) || h == nullptr) {
    return nullptr;
  }
  if (IsObject(h, ObjectKind::Font)) {
    HFONT previous = hdc->font;
    hdc->font = static_cast<HFONT>(h);
    return previous;
  }
  if (IsObject(h, ObjectKind::Bitmap)) {
    if (hdc->kind != HDC__::Kind::Memory) {
      return nullptr;
    }
    EndPainter(hdc);
    HBITMAP previous = hdc->bitmap;
    hdc->bitmap = static_cast<HBITMAP>(h);
    return previous;
  }
  if (IsObject(h, ObjectKind::Brush)) {
    return h; // nothing here fills with the selected brush
  }
  return nullptr;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Registry& r = Objects();
  ObjectKind kind{};
  {
    std::lock_guard lock(r.mutex);
    auto it = r.objects.find(ho);
    if (it == r.objects.end()) {
      return FALSE;
    }
    kind = it->second;
    r.objects.erase(it);
  }
  switch (kind) {
  case ObjectKind::Brush:
    delete static_cast<HBRUSH>(ho);
    break;
  case ObjectKind::Font:
    delete static_cast<HFONT>(ho);
    break;
  case ObjectKind::Bitmap:
    delete static_cast<HBITMAP>(ho);
    break;
  }
  return TRUE;
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  if (!IsObject(h, ObjectKind::Bitmap)) {
    return 0;
  }
  if (pv == nullptr) {
    return sizeof(BITMAP);
  }
  if (c < static_cast<int>(sizeof(BITMAP))) {
    return 0;
  }
  const QImage& image = static_cast<HBITMAP>(h)->image;
  BITMAP bm{};
  bm.bmWidth = image.width();
  bm.bmHeight = image.height();
  bm.bmWidthBytes = static_cast<LONG>(image.bytesPerLine());
  bm.bmPlanes = 1;
  bm.bmBitsPixel = 32;
  *static_cast<BITMAP*>(pv) = bm;
  return sizeof(BITMAP);
}

HANDLE WINAPI LoadImageA(HINSTANCE /*hInst*/, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (name == nullptr || type != IMAGE_BITMAP || (fuLoad & LR_LOADFROMFILE) == 0) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  // Through the file calls, so the name is a Windows path like any other.
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return nullptr; // the file call's error
  }
  QByteArray bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, static_cast<qsizetype>(got));
  }
  CloseHandle(file);
  QImage image;
  if (!image.loadFromData(bytes, "BMP") || image.isNull()) {
    return Fail(ERROR_BAD_FORMAT, static_cast<HANDLE>(nullptr));
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (cx > 0 || cy > 0) {
    image = image.scaled(cx > 0 ? cx : image.width(), cy > 0 ? cy : image.height());
  }
  return Add(new HBITMAP__{image}, ObjectKind::Bitmap);
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  if (!IsDc(hDC) || lprc == nullptr) {
    return 0;
  }
  std::optional<QColor> color = SystemBrush(hbr);
  if (!color && IsObject(hbr, ObjectKind::Brush)) {
    color = hbr->color;
  }
  if (!color) {
    return 0;
  }
  if (QPainter* p = PainterOf(hDC)) {
    p->fillRect(RectOf(*lprc), *color);
  }
  return 1;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  if (!IsDc(hdc)) {
    return CLR_INVALID;
  }
  return std::exchange(hdc->text, color);
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  if (!IsDc(hdc)) {
    return CLR_INVALID;
  }
  return std::exchange(hdc->back, color);
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  if (!IsDc(hdc) || (mode != TRANSPARENT && mode != OPAQUE)) {
    return 0;
  }
  return std::exchange(hdc->bkMode, mode);
}

int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (!IsDc(hdc) || lpchText == nullptr || lprc == nullptr) {
    return 0;
  }
  QString text = QString::fromUtf8(lpchText, cchText < 0 ? -1 : cchText);
  int flags = TextFlags(format);
  QFontMetrics metrics(FontOfDc(hdc));
  QRect area = RectOf(*lprc);
  if ((format & DT_CALCRECT) != 0) {
    // The rectangle the text needs: its width kept only where the lines break inside it.
    QRect room = (format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0
                     ? QRect(area.left(), area.top(), std::max(area.width(), 1), INT_MAX / 4)
                     : QRect(area.left(), area.top(), INT_MAX / 4, INT_MAX / 4);
    int measure = flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom |
                            Qt::TextDontClip);
    QRect needed = text.isEmpty() ? QRect(area.topLeft(), QSize(0, 0))
                                  : metrics.boundingRect(room, measure, text);
    lprc->right = lprc->left + needed.width();
    lprc->bottom = lprc->top + needed.height();
    return needed.height();
  }
  QRect bounds = metrics.boundingRect(area, flags, text);
  if (QPainter* p = PainterOf(hdc)) {
    if (hdc->bkMode == OPAQUE) {
      p->fillRect(bounds.intersected(area), ColorOf(hdc->back));
    }
    p->setPen(ColorOf(hdc->text));
    p->drawText(area, flags, text, &bounds);
  }
  return bounds.height();
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  if (!IsDc(hdc) || lpString == nullptr || psizl == nullptr || c < 0) {
    return FALSE;
  }
  QFontMetrics metrics(FontOfDc(hdc));
  QString text = QString::fromUtf8(lpString, c);
  psizl->cx = metrics.horizontalAdvance(text);
  psizl->cy = metrics.height();
  return TRUE;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  const QImage* image = SourceImage(hdc);
  if (image == nullptr) {
    return CLR_INVALID;
  }
  QPoint at = QPoint(x, y) + hdc->origin;
  if (!image->rect().contains(at)) {
    return CLR_INVALID;
  }
  QRgb pixel = image->pixel(at);
  return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
  if (!IsDc(hdcDest) || rop != SRCCOPY || hdcSrc == hdcDest) {
    return FALSE;
  }
  const QImage* source = SourceImage(hdcSrc);
  if (source == nullptr) {
    return FALSE;
  }
  if (QPainter* p = PainterOf(hdcDest)) {
    p->drawImage(QRect(xDest, yDest, wDest, hDest), *source,
                 QRect(QPoint(xSrc, ySrc) + hdcSrc->origin, QSize(wSrc, hSrc)));
  }
  return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI TransparentBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                           int xSrc, int ySrc, int wSrc, int hSrc, UINT crTransparent) {
  if (!IsDc(hdcDest) || hdcSrc == hdcDest || wDest < 0 || hDest < 0) {
    return FALSE;
  }
  const QImage* source = SourceImage(hdcSrc);
  if (source == nullptr) {
    return FALSE;
  }
  QImage part = source->copy(QRect(QPoint(xSrc, ySrc) + hdcSrc->origin, QSize(wSrc, hSrc)))
                    .convertToFormat(QImage::Format_ARGB32);
  QRgb key = qRgb(GetRValue(crTransparent), GetGValue(crTransparent), GetBValue(crTransparent));
  for (int row = 0; row < part.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
    for (int col = 0; col < part.width(); ++col) {
      if ((line[col] & 0xFFFFFF) == (key & 0xFFFFFF)) {
        line[col] = 0;
      }
    }
  }
  if (QPainter* p = PainterOf(hdcDest)) {
    p->drawImage(QRect(xDest, yDest, wDest, hDest), part);
  }
  return TRUE;
}
