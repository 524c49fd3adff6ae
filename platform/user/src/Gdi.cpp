// The small GDI: device contexts onto Qt painters. A window paints inside its Qt paint event
// (WM_ERASEBKGND, then WM_PAINT, whose BeginPaint gives the event's live painter); memory
// contexts paint onto the bitmap selected into them; the screen context only measures. Brushes,
// fonts, bitmaps and icons are QColor, QFont and QImage behind numbered handles (GdiObjects.h)
// that are checked on every call. Pictures from files are read by the bounded readers of
// IconResources.h, never by the toolkit's decoders.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wingdi.h>

#include "GdiObjects.h"
#include "IconResources.h"
#include "Internal.h"
#include "gdi/Dc.h"
#include "qnvwin32/Resources.h"

namespace qnvuser {

// One window's paint event in progress: the window, the rectangle being painted, the live context
// that BeginPaint hands out, and whether WM_ERASEBKGND already erased it. BeginPaint reports the
// opposite of that last field as fErase.
struct LivePaint {
  HWND window;
  QRect rect;
  HDC dc;
  bool erased;
};

namespace {

// Handles start above the small numbers that stand for system objects: COLOR_x + 1 brushes,
// the system cursors (32512 up) and ExtractIconA's (HICON)1.
constexpr std::uintptr_t kFirstHandle = 0x10000;

// A registered object. Every lookup checks its kind, so a brush handle passed where a font is
// wanted fails. Its body is shared, so a caller that found it keeps it alive even after the handle
// is removed.
struct Entry {
  ObjectKind kind;
  std::shared_ptr<GdiObject> body;
  bool stock = false; // GetStockObject's: never deleted, not counted as live
};

// The live objects and contexts, both numbered from one counter: a stale or foreign handle
// fails the call instead of reaching freed memory, an object or a context made later.
struct Registry {
  // Guards both maps, the counter and the stock count. Each registry function holds it for its
  // whole lookup or change.
  std::mutex mutex;
  // Objects and contexts share this one counter, so no object handle ever equals a context handle.
  std::uintptr_t next = kFirstHandle; // never reused
  std::unordered_map<std::uintptr_t, Entry> objects;
  std::unordered_map<std::uintptr_t, std::unique_ptr<DcState>> dcs;
  // How many entries in objects are stock. LiveGdiObjects subtracts it.
  std::size_t stock = 0;
};

// Allocated once and never freed, so the registry is still usable by calls made while static
// objects are being destroyed at exit.
Registry& Objects() {
  static auto* registry = new Registry;
  return *registry;
}

} // namespace

// The raw pointer is returned after the lock is released. It stays valid only until DropDc erases
// that handle, so callers use it within their own call and never keep it.
DcState* DcOf(HDC dc) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  auto it = r.dcs.find(reinterpret_cast<std::uintptr_t>(dc));
  return it != r.dcs.end() ? it->second.get() : nullptr;
}

bool IsDc(HDC dc) {
  return DcOf(dc) != nullptr;
}

// Takes ownership of the state and gives it the next number as its handle.
HDC AddDc(std::unique_ptr<DcState> dc) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  std::uintptr_t handle = r.next++;
  r.dcs.emplace(handle, std::move(dc));
  return reinterpret_cast<HDC>(handle);
}

// The state is moved out under the lock, and its painter is ended after the lock is released, so
// ending a painter never runs while the registry is held. An unknown handle is ignored.
void DropDc(HDC dc) {
  std::unique_ptr<DcState> state;
  {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    auto it = r.dcs.find(reinterpret_cast<std::uintptr_t>(dc));
    if (it == r.dcs.end()) {
      return;
    }
    state = std::move(it->second);
    r.dcs.erase(it);
  }
  // A context that only measured has no painter and needs nothing more; the unique_ptr frees the
  // state on return.
  if (state->painter) {
    state->painter->end();
  }
}

// Null for an unknown handle or one of another kind. The returned shared_ptr keeps the body alive
// for the caller even if the handle is deleted meanwhile.
std::shared_ptr<GdiObject> FindObject(const void* handle, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == r.objects.end() || it->second.kind != kind) {
    return nullptr;
  }
  return it->second.body;
}

void* AddObject(std::shared_ptr<GdiObject> body, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  std::uintptr_t handle = r.next++;
  r.objects.emplace(handle, Entry{kind, std::move(body)});
  return reinterpret_cast<void*>(handle);
}

// Registers a body that RemoveObject refuses to remove and that LiveGdiObjects leaves out of its
// count.
void* AddStockObject(std::shared_ptr<GdiObject> body, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  std::uintptr_t handle = r.next++;
  r.objects.emplace(handle, Entry{kind, std::move(body), true});
  ++r.stock;
  return reinterpret_cast<void*>(handle);
}

bool IsStockObject(const void* handle) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it != r.objects.end() && it->second.stock;
}

// Unregisters the handle and returns its body. Null for an unknown handle, one of another kind, or
// a stock object; callers treat a non-null result as success.
std::shared_ptr<GdiObject> RemoveObject(const void* handle, ObjectKind kind) {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == r.objects.end() || it->second.kind != kind || it->second.stock) {
    return nullptr;
  }
  std::shared_ptr<GdiObject> body = std::move(it->second.body);
  r.objects.erase(it);
  return body;
}

// Icons are kept as ARGB32, so MaskOf, PictureOfImage and drawing all read one pixel layout.
HICON AddIcon(QImage image) {
  auto icon = std::make_shared<IconObject>();
  icon->image = image.convertToFormat(QImage::Format_ARGB32);
  return Add<HICON>(std::move(icon));
}

// Counts non-stock objects plus every open context. Example: 5 objects of which 2 are stock, plus
// 3 contexts, gives 6.
std::size_t LiveGdiObjects() {
  Registry& r = Objects();
  std::lock_guard lock(r.mutex);
  return r.objects.size() - r.stock + r.dcs.size();
}

namespace {

// A system colour's brush: (HBRUSH)(COLOR_x + 1).
std::optional<QColor> SystemBrush(HBRUSH brush) {
  // Values 1 to 31 are read as a colour index plus one, so (HBRUSH)6 paints GetSysColor(5). Any
  // other value is looked up as a registry handle, and those start far above this range.
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= 1 && value <= 31) {
    DWORD c = GetSysColor(static_cast<int>(value - 1));
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  return std::nullopt;
}

} // namespace

// COLORREF holds red in its low byte; the Get?Value macros pull out each channel and drop the high
// byte.
QColor ColorOf(COLORREF c) {
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// A RECT's right and bottom edges lie outside it, so its width is right - left. {10,10,20,15}
// becomes a 10 by 5 QRect at (10,10) whose right() is 19.
QRect RectOf(const RECT& r) {
  return {QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top)};
}

// Tries the selected font, then the window widget's font, then a default QFont. A stale or foreign
// font handle falls through to the next choice.
QFont FontOfDc(const DcState* dc) {
  if (auto font = Find<FontObject>(dc->font)) {
    return font->font;
  }
  if (dc->widget) {
    return dc->widget->font();
  }
  return {};
}

// Null both for an unknown handle and for a context that cannot draw.
QPainter* PainterOf(HDC dc) {
  DcState* state = DcOf(dc);
  return state != nullptr ? PainterOf(state) : nullptr;
}

// Makes the painter on first use and rebuilds its transform, clip, mode and font on every call,
// because the context's origin, clip or font may have changed since the last drawing call.
QPainter* PainterOf(DcState* dc) {
  if (!dc->painter) {
    // A live context paints the widget itself, which Qt allows only inside that widget's paint
    // event.
    if (dc->kind == DcState::Kind::Live && dc->widget) {
      dc->painter = std::make_unique<QPainter>(dc->widget.data());
    } else if (dc->kind == DcState::Kind::Memory && dc->target && !dc->target->image.isNull()) {
      dc->painter = std::make_unique<QPainter>(&dc->target->image);
    } else if (dc->kind == DcState::Kind::Window) {
      // The surface is made when something is drawn: a DC that only measures needs none.
      if (!dc->surface) {
        dc->surface = SurfaceOf(dc->window, true);
      }
      if (dc->surface->image.isNull()) {
        return nullptr;
      }
      // A window context paints into the window's surface image; ReleaseDC later marks that
      // drawing and asks for it to be shown.
      dc->painter = std::make_unique<QPainter>(&dc->surface->image);
    } else {
      // Any other context, such as BeginPaint's inert one, never gets a painter.
      return nullptr;
    }
  }
  QPainter* p = dc->painter.get();
  // A painter that failed to begin makes drawing calls do nothing instead of failing them.
  if (!p->isActive()) {
    return nullptr;
  }
  p->resetTransform();
  // The stored clip already includes the viewport origin, so only base is added here. Example: a
  // clip of (0,0,50,50) with base (4,20) becomes (4,20,50,50), which is then cut by area.
  std::optional<QRect> clip = dc->clip;
  if (clip) {
    clip = clip->translated(dc->base);
  }
  // area limits a window context to its client or window rectangle; intersecting means the
  // program's clip can only narrow it.
  if (dc->area) {
    clip = clip ? clip->intersected(*dc->area) : *dc->area;
  }
  if (clip) {
    p->setClipRect(*clip);
  } else {
    p->setClipping(false);
  }
  // After clipping, drawing coordinates are shifted by base (the client's place on the surface)
  // plus the viewport origin.
  p->translate(dc->base + dc->origin);
  // Each drawing call starts from plain source-over, whatever mode an earlier call used.
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Text as classic GDI draws it: every pixel of a glyph is the text colour.
  QFont font = FontOfDc(dc);
  font.setStyleStrategy(QFont::NoAntialias);
  p->setFont(font);
  p->setRenderHint(QPainter::TextAntialiasing, false);
  return p;
}

// Ending flushes the drawing to the device and frees the device for another painter; the next
// PainterOf makes a fresh one. A null context or one without a painter is ignored.
void EndPainter(DcState* dc) {
  if (dc != nullptr && dc->painter) {
    dc->painter->end();
    dc->painter.reset();
  }
}

// Only a memory context with a selected bitmap can be read. The pointer is into the bitmap body,
// which its handle shares.
QImage* SourceImage(DcState* dc) {
  if (dc == nullptr || dc->kind != DcState::Kind::Memory || !dc->target) {
    return nullptr;
  }
  // What was drawn into it so far is in the image only once its painter has flushed.
  EndPainter(dc);
  return &dc->target->image;
}

// valid is false only for a handle that is neither a system colour nor a brush. A hollow brush is
// valid but has no colour, so FillRect succeeds and paints nothing.
Fill FillOf(HBRUSH brush) {
  if (std::optional<QColor> system = SystemBrush(brush)) {
    return {true, system};
  }
  if (auto body = Find<BrushObject>(brush)) {
    return {true, body->hollow ? std::nullopt : std::optional<QColor>(body->color)};
  }
  return {};
}

namespace {

// A whole file through the file calls, so the name is a Windows path like any other; nothing
// with the file call's error, or ERROR_INVALID_DATA for a file larger than any picture read here
// (a picture's bound, and room for a program around its icons).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(LPCSTR name) {
  // The loop stops as soon as one more chunk would pass this bound, so no more than this many
  // bytes are ever held.
  constexpr std::size_t kMaxFileBytes = icons::kMaxPictureBytes + (16u << 20);
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  // Reads in 64 KiB chunks; a ReadFile that succeeds with zero bytes is the end of the file.
  std::vector<std::uint8_t> buffer(65536);
  DWORD got = 0;
  bool ok = true;
  while (true) {
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) {
      break;
    }
    if (bytes.size() + got > kMaxFileBytes) {
      SetLastError(ERROR_INVALID_DATA);
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  // The error is captured before CloseHandle, which could overwrite it, and set again afterwards,
  // so the caller sees the read's error or ERROR_INVALID_DATA.
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    SetLastError(error);
    return std::nullopt;
  }
  return bytes;
}

// Each picture row holds width packed pixels of four bytes. Rows are copied one by one through
// scanLine so the image's own row stride is respected. argb must hold at least width times height
// values.
QImage ImageOfPicture(const icons::Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(image.scanLine(y),
                picture.argb.data() + static_cast<std::size_t>(y) * picture.width,
                static_cast<std::size_t>(picture.width) * 4);
  }
  return image;
}

// The reverse of ImageOfPicture. Converting first means any source format yields packed 32-bit
// pixels.
icons::Picture PictureOfImage(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  icons::Picture picture;
  picture.width = image.width();
  picture.height = image.height();
  picture.argb.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(picture.argb.data() + static_cast<std::size_t>(y) * picture.width,
                image.constScanLine(y), static_cast<std::size_t>(picture.width) * 4);
  }
  return picture;
}

// One image of an icon: a DIB read here, or a PNG whose header gave an icon's size before the
// toolkit decodes it.
std::optional<QImage> IconImage(const icons::IconEntry& entry) {
  // The PNG's size is read from its header first. Only if that succeeds does the toolkit decode
  // it, and an image whose decoded size differs from the header's is refused.
  if (icons::IsPng(entry.image)) {
    std::optional<icons::Size> size = icons::PngIconSize(entry.image);
    QImage image;
    if (!size ||
        !image.loadFromData(entry.image.data(), static_cast<int>(entry.image.size()), "PNG") ||
        image.width() != size->width || image.height() != size->height) {
      return std::nullopt;
    }
    return image.convertToFormat(QImage::Format_ARGB32);
  }
  std::optional<icons::Picture> picture = icons::DecodeIconDib(entry.image);
  if (!picture) {
    return std::nullopt;
  }
  return ImageOfPicture(*picture);
}

// A zero or negative side keeps the image's own. When both sides match or are unset, the image
// comes back unscaled. Example: a 48x48 image with width 32 and height 0 becomes 32x48.
QImage ScaledIcon(const QImage& image, int width, int height) {
  if ((width <= 0 || width == image.width()) && (height <= 0 || height == image.height())) {
    return image;
  }
  return image.scaled(width > 0 ? width : image.width(), height > 0 ? height : image.height(),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A window's paint events in progress on this thread, innermost last.
thread_local std::vector<LivePaint*> tPaints;

// Searches from the innermost paint, so a nested paint of the same window wins. Only this thread's
// paints are seen.
LivePaint* PaintOf(HWND window) {
  for (auto it = tPaints.rbegin(); it != tPaints.rend(); ++it) {
    if ((*it)->window == window) {
      return *it;
    }
  }
  return nullptr;
}

// DT_CENTER wins over DT_RIGHT. Vertical alignment is honoured only with DT_SINGLELINE; multi-line
// text is always top-aligned. Example: DT_CENTER|DT_VCENTER|DT_SINGLELINE gives
// AlignHCenter|TextSingleLine|AlignVCenter|TextShowMnemonic.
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
  // Without DT_NOPREFIX, an ampersand marks a mnemonic, which is shown unless DT_HIDEPREFIX hides
  // it. With DT_NOPREFIX, no mnemonic flag is set.
  if ((format & DT_NOPREFIX) == 0) {
    flags |= (format & DT_HIDEPREFIX) != 0 ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  }
  return flags;
}

} // namespace

bool InPaintOf(HWND window) {
  return PaintOf(window) != nullptr;
}

// Registers a live context on the widget and makes it this thread's innermost paint of the window;
// BeginPaint hands out that context until the scope ends.
LivePaintScope::LivePaintScope(HWND window, QWidget* widget, const QRect& rect) {
  auto dc = std::make_unique<DcState>();
  dc->kind = DcState::Kind::Live;
  dc->window = window;
  dc->widget = widget;
  paint_ = new LivePaint{window, rect, AddDc(std::move(dc)), false};
  tPaints.push_back(paint_);
}

// Removes the record from this thread's list, ends the painter through DropDc and frees the
// record. The scope must end on the thread that made it, because tPaints is per thread.
LivePaintScope::~LivePaintScope() {
  tPaints.erase(std::find(tPaints.begin(), tPaints.end(), paint_));
  DropDc(paint_->dc);
  delete paint_;
}

HDC LivePaintScope::Dc() const {
  return paint_->dc;
}

// BeginPaint turns this into fErase, so a window whose background was erased is told not to erase
// again.
void LivePaintScope::SetErased(bool erased) {
  paint_->erased = erased;
}

// Ends the live painter so other code can paint the same widget during this event; the next
// drawing call through the context begins a new painter.
void SuspendLivePainter(HWND window) {
  if (LivePaint* p = PaintOf(window)) {
    EndPainter(DcOf(p->dc));
  }
}

// Null for an unknown handle or one that is not a bitmap.
std::optional<QImage> ImageOfBitmap(HBITMAP bitmap) {
  if (auto body = Find<BitmapObject>(bitmap)) {
    // A DIB section's picture is lent as a copy: a shared one would make the next drawing on
    // the section detach from the bits the program holds.
    return body->bits ? body->image.copy() : body->image;
  }
  return std::nullopt;
}

// Returns true for any known context, even one that cannot draw. The image is scaled into area.
bool DrawImageOn(HDC dcHandle, const QRect& area, const QImage& image) {
  DcState* dc = DcOf(dcHandle);
  if (dc == nullptr) {
    return false;
  }
  if (QPainter* p = PainterOf(dc)) {
    p->drawImage(area, image);
  }
  return true;
}

// Builds an AND mask as classic icons have it: white where a pixel is fully transparent and black
// elsewhere, so even alpha 1 counts as opaque.
QImage MaskOf(const QImage& image) {
  QImage mask(image.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      mask.setPixel(x, y, qAlpha(image.pixel(x, y)) == 0 ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
  return mask;
}

// Re-encodes the icon's ARGB image as an ICO file. An unknown handle sets ERROR_INVALID_HANDLE and
// gives an empty vector.
std::vector<unsigned char> IconFileBytes(HICON icon) {
  auto body = Find<IconObject>(icon);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, std::vector<unsigned char>{});
  }
  return icons::IcoFileBytes(PictureOfImage(body->image));
}

std::optional<QFont> FontOfHandle(HFONT font) {
  if (auto body = Find<FontObject>(font)) {
    return body->font;
  }
  return std::nullopt;
}

} // namespace qnvuser

using namespace qnvuser;

// Inside the window's paint event on the GUI thread, every call returns the same live context.
// rcPaint converts back from QRect's inclusive edges: a 100x50 rectangle at (0,0) gives
// {0,0,100,50}.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HDC>(nullptr));
  }
  *lpPaint = PAINTSTRUCT{};
  // Off the GUI thread no paint is looked up, so a worker thread always gets the inert context
  // below.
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
  auto dc = std::make_unique<DcState>();
  // This context has no widget or surface, so PainterOf gives it no painter; EndPaint drops it.
  dc->window = hWnd;
  lpPaint->hdc = AddDc(std::move(dc));
  return lpPaint->hdc;
}

// The live context is only suspended, because its scope owns it. Any other known context passed
// here is dropped.
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr || !IsDc(lpPaint->hdc)) {
    return FALSE;
  }
  if (LivePaint* p = OnGuiThread() ? PaintOf(hWnd) : nullptr;
      p != nullptr && p->dc == lpPaint->hdc) {
    EndPainter(DcOf(p->dc)); // what comes after (Qt's own painting) may paint the widget again
    return TRUE;
  }
  DropDc(lpPaint->hdc);
  return TRUE;
}

namespace {

// A context on the window's surface: the client (GetDC) or the whole window rectangle.
HDC WindowDc(HWND hWnd, bool client) {
  // A null window gives a context with default state and no window, used for measuring.
  if (hWnd == nullptr) {
    return AddDc(std::make_unique<DcState>());
  }
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, static_cast<HDC>(nullptr));
  }
  if (!OnGuiThread() || OwnedElsewhere(hWnd) || FindBinding(hWnd) == nullptr) {
    return Fail(ERROR_INVALID_THREAD_ID, static_cast<HDC>(nullptr)); // its own thread's only
  }
  auto dc = std::make_unique<DcState>();
  dc->kind = DcState::Kind::Window;
  dc->window = hWnd;
  dc->widget = ClientOf(hWnd);
  RECT outer{};
  GetWindowRect(hWnd, &outer);
  // The window rectangle in its own coordinates, with its top-left corner at (0,0).
  QRect all(0, 0, outer.right - outer.left, outer.bottom - outer.top);
  if (client) {
    RECT c{};
    GetClientRect(hWnd, &c);
    // base is the client's offset within the window rectangle. Example: a 200x150 window whose
    // 192x122 client sits at (4,24) gives base (4,24) and area (4,24,192,122).
    dc->base = ClientOffset(hWnd);
    dc->area = QRect(dc->base, QSize(c.right, c.bottom)).intersected(all);
  } else {
    dc->area = all;
  }
  return AddDc(std::move(dc));
}

} // namespace

HDC WINAPI GetDC(HWND hWnd) {
  return WindowDc(hWnd, true);
}

HDC WINAPI GetWindowDC(HWND hWnd) {
  return WindowDc(hWnd, false);
}

// Only screen and window contexts are released. A memory or live context returns 0 and stays
// registered.
int WINAPI ReleaseDC(HWND /*hWnd*/, HDC hDCHandle) {
  DcState* hDC = DcOf(hDCHandle);
  if (hDC == nullptr ||
      (hDC->kind != DcState::Kind::Screen && hDC->kind != DcState::Kind::Window)) {
    return 0;
  }
  // Only a window context that drew has a painter; one that only measured skips the surface
  // bookkeeping.
  if (hDC->kind == DcState::Kind::Window && hDC->painter) {
    // Ended first, so the surface image holds the drawing before its region is marked.
    EndPainter(hDC);
    if (hDC->area) {
      // A frame's paint draws its margins: the client is painted after it, over it.
      hDC->surface->inked += FramePainting(hDC->window)
                                 ? FrameRegion(hDC->window).intersected(*hDC->area)
                                 : QRegion(*hDC->area);
    }
    // Drawn during a paint of the window, it shows at that paint's end; outside one, its part
    // is kept from the next clearing and shown by a paint of its own.
    // An own frame's widget is the window rectangle; any other's client holds the part.
    Binding* b = FindBinding(hDC->window);
    QWidget* target = b == nullptr ? nullptr : b->ownFrame ? b->outer.data() : b->client.data();
    // Asks for a repaint only outside a paint of the window, and only when a widget exists to show
    // it.
    if (!InPaintOf(hDC->window) && target != nullptr && hDC->area) {
      hDC->surface->pending += *hDC->area;
      // update takes widget coordinates. An own-frame widget covers the window rectangle, so area
      // is used as is. A client widget needs area shifted back by the client offset, so
      // (4,24,192,122) becomes (0,0,192,122).
      target->update(b->ownFrame ? *hDC->area : hDC->area->translated(-ClientOffset(hDC->window)));
    }
  }
  // In every accepted case the handle is dead once ReleaseDC returns 1.
  DropDc(hDCHandle);
  return 1;
}

// Handles are collected under the lock and dropped after it, because DropDc takes the same
// non-recursive mutex. The window's contexts of other kinds are left alone.
void qnvuser::DropWindowDcs(HWND window) {
  DropWindowSurface(window);
  std::vector<HDC> dead;
  {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    for (const auto& [handle, dc] : r.dcs) {
      if (dc->kind == DcState::Kind::Window && dc->window == window) {
        dead.push_back(reinterpret_cast<HDC>(handle));
      }
    }
  }
  for (HDC dc : dead) {
    DropDc(dc);
  }
}

// The argument is ignored. A memory context starts with no bitmap, so it draws nothing until
// SelectObject gives it one.
HDC WINAPI CreateCompatibleDC(HDC /*hdc*/) {
  auto dc = std::make_unique<DcState>();
  dc->kind = DcState::Kind::Memory;
  return AddDc(std::move(dc));
}

// Only memory contexts are deleted here; any other kind returns FALSE and stays registered.
BOOL WINAPI DeleteDC(HDC hdcHandle) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr || hdc->kind != DcState::Kind::Memory) {
    return FALSE;
  }
  DropDc(hdcHandle);
  return TRUE;
}

// Saves selection, colours, modes, position, origin and clip, but not the selected bitmap. Returns
// the new depth, which is 1 for the first save.
int WINAPI SaveDC(HDC hdcHandle) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return 0;
  }
  hdc->saved.push_back({hdc->font, hdc->pen, hdc->brush, hdc->text, hdc->back, hdc->bkMode,
                        hdc->rop2, hdc->position, hdc->origin, hdc->clip});
  return static_cast<int>(hdc->saved.size());
}

// A negative level counts back from the top: with 3 saves, -1 means level 3 and -3 means level 1.
// That level is restored and it and every later save are discarded, so RestoreDC(dc, 2) with 3
// saves leaves 1.
BOOL WINAPI RestoreDC(HDC hdcHandle, int nSavedDC) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr || hdc->saved.empty()) {
    return FALSE;
  }
  auto count = static_cast<int>(hdc->saved.size());
  int level = nSavedDC < 0 ? count + 1 + nSavedDC : nSavedDC;
  if (level < 1 || level > count) {
    return FALSE;
  }
  // Copied out before the resize destroys it.
  DcState::Saved s = hdc->saved[static_cast<std::size_t>(level - 1)];
  hdc->saved.resize(static_cast<std::size_t>(level - 1));
  hdc->font = s.font;
  hdc->pen = s.pen;
  hdc->brush = s.brush;
  hdc->text = s.text;
  hdc->back = s.back;
  hdc->bkMode = s.bkMode;
  hdc->rop2 = s.rop2;
  hdc->position = s.position;
  hdc->origin = s.origin;
  hdc->clip = s.clip;
  return TRUE;
}

// Reports the old origin first. The new one takes effect at the next PainterOf.
BOOL WINAPI SetViewportOrgEx(HDC hdcHandle, int x, int y, LPPOINT lppt) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return FALSE;
  }
  if (lppt != nullptr) {
    *lppt = POINT{hdc->origin.x(), hdc->origin.y()};
  }
  hdc->origin = QPoint(x, y);
  return TRUE;
}

// Moves from the current origin: (10,0) offset by (5,5) becomes (15,5), and (10,0) is reported.
BOOL WINAPI OffsetViewportOrgEx(HDC hdcHandle, int x, int y, LPPOINT lppt) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return FALSE;
  }
  return SetViewportOrgEx(hdcHandle, hdc->origin.x() + x, hdc->origin.y() + y, lppt);
}

// Answers ERROR, NULLREGION or SIMPLEREGION by their values. The clip can only narrow here; only
// RestoreDC widens it again.
int WINAPI IntersectClipRect(HDC hdcHandle, int left, int top, int right, int bottom) {
  DcState* hdc = DcOf(hdcHandle);
  constexpr int kError = 0;
  constexpr int kNull = 1;
  constexpr int kSimple = 2;
  if (hdc == nullptr) {
    return kError;
  }
  // Stored shifted by the current origin, so a later origin change does not move it: (0,0,10,10)
  // with origin (5,5) is kept as (5,5,10,10).
  QRect r = QRect(QPoint(left, top), QSize(right - left, bottom - top)).translated(hdc->origin);
  hdc->clip = hdc->clip ? hdc->clip->intersected(r) : r;
  return hdc->clip->isEmpty() ? kNull : kSimple;
}

// A solid brush, never hollow.
HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<BrushObject>();
  brush->color = ColorOf(color);
  return Add<HBRUSH>(std::move(brush));
}

// Only the height, weight, italic, underline, strike-out and face name shape the font; the other
// arguments are ignored.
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
    // Scales the size down by the font's own line height: a 16-pixel cell whose line is 19 pixels
    // high gets 16*16/19 = 13 pixels, and never less than 1.
    int line = QFontMetrics(font).height();
    if (line > 0 && line != cell) {
      font.setPixelSize(std::max(1, cell * cell / line));
    }
  }
  // Zero or less means normal weight. Any other weight is clamped to 100 to 900 and passed on that
  // same scale.
  font.setWeight(cWeight <= 0 ? QFont::Normal
                              : static_cast<QFont::Weight>(std::clamp(cWeight, 100, 900)));
  font.setItalic(bItalic != 0);
  font.setUnderline(bUnderline != 0);
  font.setStrikeOut(bStrikeOut != 0);
  auto body = std::make_shared<FontObject>();
  body->font = font;
  return Add<HFONT>(std::move(body));
}

// The object's kind is found by trying each lookup in turn. Font, pen and brush return the
// previous selection, or a stock object when none was selected.
HGDIOBJ WINAPI SelectObject(HDC hdcHandle, HGDIOBJ h) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr || h == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, static_cast<HGDIOBJ>(nullptr));
  }
  if (Find<FontObject>(h)) {
    HFONT previous = hdc->font;
    hdc->font = static_cast<HFONT>(h);
    return previous != nullptr ? previous : GetStockObject(SYSTEM_FONT);
  }
  if (Find<PenObject>(h)) {
    HPEN previous = std::exchange(hdc->pen, static_cast<HPEN>(h));
    return previous != nullptr ? previous : GetStockObject(BLACK_PEN);
  }
  if (Find<BrushObject>(h)) {
    HBRUSH previous = std::exchange(hdc->brush, static_cast<HBRUSH>(h));
    return previous != nullptr ? previous : GetStockObject(WHITE_BRUSH);
  }
  if (auto bitmap = Find<BitmapObject>(h)) {
    // A bitmap goes only into a memory context; any other context returns null without setting an
    // error.
    if (hdc->kind != DcState::Kind::Memory) {
      return nullptr;
    }
    // Ending the painter flushes earlier drawing into the old bitmap; the next drawing call makes
    // a painter on the new one.
    EndPainter(hdc);
    HBITMAP previous = hdc->bitmap;
    hdc->bitmap = static_cast<HBITMAP>(h);
    // target holds a share of the body, so the selected bitmap's pixels stay alive even if
    // DeleteObject removes its handle.
    hdc->target = std::move(bitmap);
    return previous;
  }
  return Fail(ERROR_INVALID_HANDLE, static_cast<HGDIOBJ>(nullptr));
}

// Brushes, pens, fonts, bitmaps and regions; icons and image lists have calls of their own. A
// stock object stays: deleting it does nothing.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  // Each kind is tried in turn; an icon or unknown handle fails with ERROR_INVALID_HANDLE.
  if (IsStockObject(ho)) {
    return TRUE;
  }
  for (ObjectKind kind : {ObjectKind::Brush, ObjectKind::Font, ObjectKind::Bitmap, ObjectKind::Pen,
                          ObjectKind::Region}) {
    if (RemoveObject(ho, kind)) {
      return TRUE;
    }
  }
  return Fail(ERROR_INVALID_HANDLE, FALSE);
}

// Handles brushes and bitmaps. With pv null it returns the size needed; a buffer smaller than that
// returns 0 and is not written.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  if (auto brush = Find<BrushObject>(h)) {
    if (pv == nullptr) {
      return sizeof(LOGBRUSH);
    }
    if (c < static_cast<int>(sizeof(LOGBRUSH))) {
      return 0;
    }
    LOGBRUSH lb{};
    lb.lbStyle = brush->hollow ? BS_NULL : BS_SOLID;
    lb.lbColor = brush->hollow ? 0 : RGB(brush->color.red(), brush->color.green(), brush->color.blue());
    *static_cast<LOGBRUSH*>(pv) = lb;
    return sizeof(LOGBRUSH);
  }
  auto bitmap = Find<BitmapObject>(h);
  if (!bitmap) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  if (bitmap->bits) {
    return DibSectionObject(*bitmap, c, pv);
  }
  if (pv == nullptr) {
    return sizeof(BITMAP);
  }
  if (c < static_cast<int>(sizeof(BITMAP))) {
    return 0;
  }
  const QImage& image = bitmap->image;
  BITMAP bm{};
  bm.bmWidth = image.width();
  bm.bmHeight = image.height();
  bm.bmWidthBytes = static_cast<LONG>(image.bytesPerLine());
  bm.bmPlanes = 1;
  // 32 bits for a picture with an alpha channel of its own, 24 for one without; the GDI's own
  // bitmaps (no alpha channel, their fourth byte unused) are 32 bits.
  bool alpha = !image.hasAlphaChannel();
  // Only an image with an alpha channel is scanned. A loaded picture whose every pixel has alpha
  // 255 reports 24 bits, while a CreateCompatibleBitmap one, filled with zero, reports 32.
  for (int y = 0; y < image.height() && !alpha; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    alpha = std::any_of(line, line + image.width(), [](QRgb px) { return qAlpha(px) != 255; });
  }
  bm.bmBitsPixel = alpha ? 32 : 24;
  *static_cast<BITMAP*>(pv) = bm;
  return sizeof(BITMAP);
}

// The same bounds as pictures read from files. The byte count is computed in 64 bits so a large cx
// times cy cannot wrap.
HBITMAP WINAPI CreateCompatibleBitmap(HDC /*hdc*/, int cx, int cy) {
  if (cx <= 0 || cy <= 0 || cx > icons::kMaxPictureSide || cy > icons::kMaxPictureSide ||
      std::uint64_t{4} * static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy) >
          icons::kMaxPictureBytes) {
    return Fail(ERROR_INVALID_PARAMETER, HBITMAP{nullptr});
  }
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->image = QImage(cx, cy, QImage::Format_ARGB32);
  if (bitmap->image.isNull()) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HBITMAP{nullptr});
  }
  // Starts fully transparent black.
  bitmap->image.fill(0);
  return Add<HBITMAP>(std::move(bitmap));
}

// An integer resource name is turned into the module's picture file and loaded again from that
// file. Otherwise only bitmaps and icons read from files are accepted.
HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  if (name != nullptr && (fuLoad & LR_LOADFROMFILE) == 0 && IS_INTRESOURCE(name)) {
    // A picture of the module's table: its file.
    std::string file = qnvwin32::FindPictureFile(
        hInst, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)), type);
    if (file.empty()) {
      return nullptr;
    }
    // The recursion ends after one step, because LR_LOADFROMFILE is now set.
    return LoadImageA(hInst, file.c_str(), type, cx, cy, fuLoad | LR_LOADFROMFILE);
  }
  if (name == nullptr || (type != IMAGE_BITMAP && type != IMAGE_ICON) ||
      (fuLoad & LR_LOADFROMFILE) == 0 || cx < 0 || cy < 0) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
  }
  std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(name);
  if (!bytes) {
    // ReadWholeFile has already set the error.
    return nullptr;
  }
  if (type == IMAGE_BITMAP) {
    std::optional<icons::Picture> picture = icons::DecodeBmpFile(*bytes);
    if (!picture) {
      return Fail(ERROR_INVALID_DATA, static_cast<HANDLE>(nullptr));
    }
    QImage image = ImageOfPicture(*picture);
    // A zero side keeps the picture's own: cx 64 and cy 0 on a 32x20 picture gives 64x20. The size
    // is bounded before scaling.
    if (cx > 0 || cy > 0) {
      int width = cx > 0 ? cx : image.width();
      int height = cy > 0 ? cy : image.height();
      if (width > icons::kMaxPictureSide || height > icons::kMaxPictureSide ||
          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 >
              icons::kMaxPictureBytes) {
        return Fail(ERROR_INVALID_PARAMETER, static_cast<HANDLE>(nullptr));
      }
      image = image.scaled(width, height);
    }
    if ((fuLoad & LR_CREATEDIBSECTION) != 0) {
      return AddDibSection(image);
    }
    auto bitmap = std::make_shared<BitmapObject>();
    bitmap->image = std::move(image);
    return Add<HBITMAP>(std::move(bitmap));
  }
  icons::IconSource source = icons::ReadIconSource(*bytes);
  // Only the first icon group of the file is used.
  if (source.kind != icons::SourceKind::Icon || source.malformed || source.groups.empty()) {
    return Fail(ERROR_INVALID_DATA, static_cast<HANDLE>(nullptr));
  }
  // Without a size the image nearest the system's icon size is taken at its own size;
  // LR_DEFAULTSIZE makes it that size.
  int side = GetSystemMetrics(SM_CXICON);
  // With a system icon side of 32, LR_DEFAULTSIZE gives 32x32. Without it the sides stay 0, so the
  // image nearest 32 is taken at its own size.
  int width = cx > 0 ? cx : (fuLoad & LR_DEFAULTSIZE) != 0 ? side : 0;
  int height = cy > 0 ? cy : (fuLoad & LR_DEFAULTSIZE) != 0 ? side : 0;
  const icons::IconGroup& group = source.groups.front();
  std::optional<QImage> image = IconImage(
      group[icons::NearestEntry(group, width > 0 ? width : side, height > 0 ? height : side)]);
  if (!image) {
    return Fail(ERROR_INVALID_DATA, static_cast<HANDLE>(nullptr));
  }
  return AddIcon(ScaledIcon(*image, width, height));
}

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  // No LR_LOADFROMFILE is passed, so only an integer id reaches a file; a string name fails with
  // ERROR_INVALID_PARAMETER.
  return static_cast<HBITMAP>(LoadImageA(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, 0));
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (lpIconName == nullptr || !IS_INTRESOURCE(lpIconName)) {
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HICON{nullptr});
  }
  // One shared icon per module and id, as Windows hands out: loading again gives the same
  // handle, so a program that never destroys it leaks nothing.
  static std::mutex lock;
  static std::unordered_map<std::string, HICON> shared;
  HINSTANCE module =
      hInstance != nullptr ? hInstance : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
  // The module handle and id as decimal numbers joined by a colon.
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(module)) + ":" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(lpIconName));
  // Held across the load, so two threads asking for the same icon end up with one handle.
  std::lock_guard<std::mutex> hold(lock);
  auto it = shared.find(key);
  // A cached handle whose icon was destroyed is loaded again, and the new handle replaces it.
  if (it != shared.end() && Find<IconObject>(it->second)) {
    return it->second;
  }
  auto icon = static_cast<HICON>(LoadImageA(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  if (icon != nullptr) {
    shared[key] = icon;
  }
  return icon;
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
  if (!IsDc(hDC) || lprc == nullptr) {
    return FALSE;
  }
  // A dotted frame one pixel wide, drawn by inverting: drawn twice it is gone again.
  if (QPainter* p = PainterOf(hDC)) {
    QRect r = RectOf(*lprc);
    p->save();
    // XOR with white flips every colour bit, so a second call restores the pixels. save and
    // restore keep the mode from leaking into later calls.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Every second pixel is flipped, from the left edge to RectOf's inclusive right. The side
    // columns skip the corner rows. For {0,0,5,5}, the top row flips x = 0, 2 and 4.
    for (int x = r.left(); x <= r.right(); x += 2) {
      p->fillRect(x, r.top(), 1, 1, Qt::white);
      p->fillRect(x, r.bottom(), 1, 1, Qt::white);
    }
    for (int y = r.top() + 2; y < r.bottom(); y += 2) {
      p->fillRect(r.left(), y, 1, 1, Qt::white);
      p->fillRect(r.right(), y, 1, 1, Qt::white);
    }
    p->restore();
  }
  return TRUE;
}

// Destroying LoadIconA's shared icon makes the next LoadIconA load it again.
BOOL WINAPI DestroyIcon(HICON hIcon) {
  if (!RemoveObject(hIcon, ObjectKind::Icon)) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}

// The flags must ask for the image, the mask or both. The size is the one given, else the system
// icon size with DI_DEFAULTSIZE, else the icon's own.
BOOL WINAPI DrawIconEx(HDC hdcHandle, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                       UINT /*istepIfAniCur*/, HBRUSH hbrFlickerFreeDraw, UINT diFlags) {
  DcState* hdc = DcOf(hdcHandle);
  auto icon = Find<IconObject>(hIcon);
  if (!icon) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  if (hdc == nullptr || cxWidth < 0 || cyWidth < 0 || (diFlags & DI_NORMAL) == 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  bool systemSize = (diFlags & DI_DEFAULTSIZE) != 0;
  int width = cxWidth > 0  ? cxWidth
              : systemSize ? GetSystemMetrics(SM_CXICON)
                           : icon->image.width();
  int height = cyWidth > 0  ? cyWidth
               : systemSize ? GetSystemMetrics(SM_CYICON)
                            : icon->image.height();
  QImage picture = icon->image;
  // DI_IMAGE alone drops alpha, DI_MASK alone draws MaskOf's result, and both together draw the
  // icon alpha-blended.
  if ((diFlags & DI_NORMAL) == DI_IMAGE) {
    picture = picture.convertToFormat(QImage::Format_RGB32); // the colours without the mask
  } else if ((diFlags & DI_NORMAL) == DI_MASK) {
    picture = MaskOf(picture);
  }
  QRect area(xLeft, yTop, width, height);
  if (QPainter* p = PainterOf(hdc)) {
    // The flicker-free brush fills the area first. A handle that is neither a brush nor a system
    // colour leaves the background as it was.
    if (auto brush = Find<BrushObject>(hbrFlickerFreeDraw)) {
      p->fillRect(area, brush->color);
    } else if (std::optional<QColor> system = SystemBrush(hbrFlickerFreeDraw)) {
      p->fillRect(area, *system);
    }
  }
  // DrawImageOn looks the context up again; its result is not needed because hdc was already
  // checked.
  DrawImageOn(hdcHandle, area, picture);
  return TRUE;
}

// An index of -1 asks for the number of icon groups rather than an icon.
HICON WINAPI ExtractIconA(HINSTANCE /*hInst*/, LPCSTR pszExeFileName, UINT nIconIndex) {
  if (pszExeFileName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, HICON{nullptr});
  }
  std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(pszExeFileName);
  if (!bytes) {
    return nullptr;
  }
  icons::IconSource source = icons::ReadIconSource(*bytes);
  if (source.kind == icons::SourceKind::Other) {
    // Windows' answer for a file that is no icon, program or library: not a handle of anything,
    // so every icon call fails on it.
    return nIconIndex == static_cast<UINT>(-1) ? nullptr : reinterpret_cast<HICON>(1);
  }
  if (source.malformed) {
    return Fail(ERROR_INVALID_DATA, HICON{nullptr});
  }
  if (nIconIndex == static_cast<UINT>(-1)) {
    // A file with 3 icon groups gives (HICON)3.
    return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(source.groups.size()));
  }
  if (nIconIndex >= source.groups.size()) {
    // An index past the last group gives null without setting an error.
    return nullptr;
  }
  int side = GetSystemMetrics(SM_CXICON);
  const icons::IconGroup& group = source.groups[nIconIndex];
  std::optional<QImage> image = IconImage(group[icons::NearestEntry(group, side, side)]);
  if (!image) {
    return Fail(ERROR_INVALID_DATA, HICON{nullptr});
  }
  // Always scaled to a square of the system icon side.
  return AddIcon(ScaledIcon(*image, side, side));
}

// Paints in the context's logical coordinates with the given brush; the selected brush plays no
// part. Returns 1 for a known context and a valid brush, even when nothing is painted.
int WINAPI FillRect(HDC hDCHandle, const RECT* lprc, HBRUSH hbr) {
  DcState* hDC = DcOf(hDCHandle);
  if (hDC == nullptr || lprc == nullptr) {
    return 0;
  }
  Fill fill = FillOf(hbr);
  if (!fill.valid) {
    return 0;
  }
  QPainter* p = PainterOf(hDC);
  if (p != nullptr && fill.color) {
    p->fillRect(RectOf(*lprc), *fill.color);
  }
  return 1;
}

COLORREF WINAPI SetTextColor(HDC hdcHandle, COLORREF color) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return CLR_INVALID;
  }
  // Returns the previous colour. The new one takes effect at the next DrawTextA.
  return std::exchange(hdc->text, color);
}

COLORREF WINAPI SetBkColor(HDC hdcHandle, COLORREF color) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return CLR_INVALID;
  }
  return std::exchange(hdc->back, color);
}

int WINAPI SetBkMode(HDC hdcHandle, int mode) {
  DcState* hdc = DcOf(hdcHandle);
  // Any mode other than TRANSPARENT or OPAQUE returns 0 and changes nothing.
  if (hdc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) {
    return 0;
  }
  return std::exchange(hdc->bkMode, mode);
}

int WINAPI DrawTextA(HDC hdcHandle, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr || lpchText == nullptr || lprc == nullptr) {
    return 0;
  }
  // The text is read as UTF-8. A negative count means it is NUL-terminated.
  QString text = QString::fromUtf8(lpchText, cchText < 0 ? -1 : cchText);
  int flags = TextFlags(format);
  QFontMetrics metrics(FontOfDc(hdc));
  QRect area = RectOf(*lprc);
  // Alignment and no-clip are removed for measuring, so the box starts at the rectangle's
  // top-left. A word-broken paragraph keeps the rectangle's width and gets the wrapped height;
  // single-line text gets its natural width.
  if ((format & DT_CALCRECT) != 0) {
    // The rectangle the text needs: its width kept only where the lines break inside it.
    QRect room = (format & DT_WORDBREAK) != 0 && (format & DT_SINGLELINE) == 0
                     ? QRect(area.left(), area.top(), std::max(area.width(), 1), INT_MAX / 4)
                     : QRect(area.left(), area.top(), INT_MAX / 4, INT_MAX / 4);
    int measure = flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom |
                            Qt::TextDontClip);
    // Empty text measures 0 by 0, so the rectangle collapses onto its top-left corner.
    QRect needed = text.isEmpty() ? QRect(area.topLeft(), QSize(0, 0))
                                  : metrics.boundingRect(room, measure, text);
    lprc->right = lprc->left + needed.width();
    lprc->bottom = lprc->top + needed.height();
    return needed.height();
  }
  // Computed first for the opaque fill; drawText then replaces it with the rectangle actually
  // used.
  QRect bounds = metrics.boundingRect(area, flags, text);
  if (QPainter* p = PainterOf(hdc)) {
    if (hdc->bkMode == OPAQUE) {
      // The background is filled only behind the text, cut to the given rectangle.
      p->fillRect(bounds.intersected(area), ColorOf(hdc->back));
    }
    p->setPen(ColorOf(hdc->text));
    p->drawText(area, flags, text, &bounds);
  }
  // The height is returned even when the context could not draw.
  return bounds.height();
}

// c counts bytes of UTF-8, not characters. The width is the text's advance and the height is one
// line of the font.
BOOL WINAPI GetTextExtentPoint32A(HDC hdcHandle, LPCSTR lpString, int c, LPSIZE psizl) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr || lpString == nullptr || psizl == nullptr || c < 0) {
    return FALSE;
  }
  QFontMetrics metrics(FontOfDc(hdc));
  QString text = QString::fromUtf8(lpString, c);
  psizl->cx = metrics.horizontalAdvance(text);
  psizl->cy = metrics.height();
  return TRUE;
}

// The source must be a different memory context with a bitmap. Its rectangle is shifted by the
// source's viewport origin, and the part is scaled into the destination.
BOOL WINAPI TransparentBlt(HDC hdcDestHandle, int xDest, int yDest, int wDest, int hDest,
                           HDC hdcSrcHandle, int xSrc, int ySrc, int wSrc, int hSrc,
                           UINT crTransparent) {
  DcState* hdcDest = DcOf(hdcDestHandle);
  DcState* hdcSrc = DcOf(hdcSrcHandle);
  if (hdcDest == nullptr || hdcSrc == hdcDest || wDest < 0 || hDest < 0) {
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
      // Only RGB is compared: a pixel 0x80FF00FF matches RGB(255,0,255) and becomes fully
      // transparent.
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
