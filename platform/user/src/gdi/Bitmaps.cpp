// Bitmaps and the blits. The GDI's own bitmaps are RGB32 pictures; a DIB section's picture is
// drawn in place over the bits its program holds. Blits draw with the painter's raster
// operations, which act on the colours as GDI's do.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include <wingdi.h>

#include "GdiObjects.h"
#include "IconResources.h"
#include "Internal.h"
#include "gdi/Dc.h"

namespace qnvuser {
namespace {

// The bytes of a row of bits, its pixels padded to a multiple of `align` bytes.
std::uint64_t RowBytes(int width, int bitCount, int align) {
  std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount);
  std::uint64_t unit = static_cast<std::uint64_t>(align) * 8;
  return (bits + unit - 1) / unit * static_cast<std::uint64_t>(align);
}

// A picture the GDI may make: positive sides within the bound, and its bytes too.
bool Fits(int width, int height, std::uint64_t rowBytes) {
  return width > 0 && height > 0 && width <= icons::kMaxPictureSide &&
         height <= icons::kMaxPictureSide &&
         rowBytes * static_cast<std::uint64_t>(height) <= icons::kMaxPictureBytes;
}

// Wraps a finished picture in a new bitmap object and registers it under a fresh handle. A null
// QImage, which is what Qt gives when it cannot allocate the pixels, is reported as out of memory
// and yields a null handle.
HBITMAP AddPicture(QImage image) {
  if (image.isNull()) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HBITMAP>(nullptr));
  }
  auto body = std::make_shared<BitmapObject>();
  body->image = std::move(image);
  return Add<HBITMAP>(std::move(body));
}

// A blit's source: a picture and the part of it taken.
struct Source {
  // Not owned: it points either at the source context's picture or at a local copy that must
  // outlive the Draw call.
  const QImage* image = nullptr;
  // The part taken, in the source picture's pixels, with the source context's origin already
  // added.
  QRect rect;
};

// The raster operations of the blits, as painter modes. A pattern operation fills with the
// selected brush; MERGECOPY masks the source with it first.
enum class RopKind { Source, Pattern, Fill, MaskedSource };
// One row of the table below: the GDI code, how Draw treats it, and the painter mode it is drawn
// in.
struct Rop {
  DWORD code;
  RopKind kind;
  // SRCCOPY uses SourceOver, so a source picture with alpha is blended rather than copied; for
  // opaque RGB32 pictures the result is the same as a plain copy.
  QPainter::CompositionMode mode;
  std::optional<QColor> fill; // Fill: the colour, drawn in the mode
};

// Finds a raster operation by a linear search of the table. Any code not listed returns nullptr,
// and every caller turns that into ERROR_INVALID_PARAMETER.
const Rop* RopOf(DWORD rop) {
  static const Rop kRops[] = {
      {SRCCOPY, RopKind::Source, QPainter::CompositionMode_SourceOver, {}},
      {SRCPAINT, RopKind::Source, QPainter::RasterOp_SourceOrDestination, {}},
      {SRCAND, RopKind::Source, QPainter::RasterOp_SourceAndDestination, {}},
      {SRCINVERT, RopKind::Source, QPainter::RasterOp_SourceXorDestination, {}},
      {SRCERASE, RopKind::Source, QPainter::RasterOp_SourceAndNotDestination, {}},
      {NOTSRCCOPY, RopKind::Source, QPainter::RasterOp_NotSource, {}},
      {NOTSRCERASE, RopKind::Source, QPainter::RasterOp_NotSourceAndNotDestination, {}},
      {MERGEPAINT, RopKind::Source, QPainter::RasterOp_NotSourceOrDestination, {}},
      {MERGECOPY, RopKind::MaskedSource, QPainter::CompositionMode_Source, {}},
      {PATCOPY, RopKind::Pattern, QPainter::CompositionMode_Source, {}},
      {PATINVERT, RopKind::Pattern, QPainter::RasterOp_SourceXorDestination, {}},
      {DSTINVERT, RopKind::Fill, QPainter::RasterOp_NotDestination, QColor(Qt::white)},
      {BLACKNESS, RopKind::Fill, QPainter::CompositionMode_Source, QColor(Qt::black)},
      {WHITENESS, RopKind::Fill, QPainter::CompositionMode_Source, QColor(Qt::white)},
  };
  // Returns a pointer into the function-local static table, so it stays valid for the rest of the
  // program.
  for (const Rop& r : kRops) {
    if (r.code == rop) {
      return &r;
    }
  }
  return nullptr;
}

// The brush a pattern operation fills with; nothing for the hollow brush.
std::optional<QColor> PatternOf(const DcState* dc) {
  Fill fill = FillOf(dc->brush);
  // An invalid brush handle (valid false) fills white. A valid handle passes on its optional
  // colour, which is empty for the hollow brush, so the pattern cases in Draw then draw nothing.
  return fill.valid ? fill.color : std::optional<QColor>(Qt::white);
}

// Draws a blit whose source (if it has one) is already taken.
BOOL Draw(DcState* dst, const QRect& to, const Rop& rop, const Source& source) {
  QPainter* p = PainterOf(dst);
  // A context with no painter, such as one that only measures, draws nothing but still reports
  // success.
  if (p == nullptr) {
    return TRUE;
  }
  // Only HALFTONE turns on smooth scaling; the other three stretch modes all scale by nearest
  // pixel.
  p->setRenderHint(QPainter::SmoothPixmapTransform, dst->stretchMode == HALFTONE);
  p->setCompositionMode(rop.mode);
  switch (rop.kind) {
  case RopKind::Fill:
    p->fillRect(to, *rop.fill);
    break;
  case RopKind::Pattern:
    if (std::optional<QColor> pattern = PatternOf(dst)) {
      p->fillRect(to, *pattern);
    }
    break;
  case RopKind::Source:
    p->drawImage(to, *source.image, source.rect);
    break;
  case RopKind::MaskedSource: {
    // The source part is copied as RGB32 so the brush colour can be ANDed into it channel by
    // channel without touching the source picture. For example, source 0x80FF40 ANDed with brush
    // 0x00FF00 gives 0x00FF00.
    QImage masked = source.image->copy(source.rect).convertToFormat(QImage::Format_RGB32);
    if (std::optional<QColor> pattern = PatternOf(dst)) {
      QPainter mask(&masked);
      mask.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      mask.fillRect(masked.rect(), *pattern);
    }
    // The masked copy is drawn with CompositionMode_Source from the table, so it replaces the
    // destination rather than blending.
    p->drawImage(to, masked);
    break;
  }
  }
  return TRUE;
}

QImage::Format FormatOf(int bitCount) {
  // 24-bit DIB rows are B, G, R byte triples, which is BGR888. Every other count handled here is
  // 32 bits, whose little-endian RGB32 words hold B, G, R and a fourth byte.
  return bitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32;
}

// Copies one row between a picture and DIB bits of 24 or 32 bits a pixel.
void RowToDib(const QImage& image, int y, int bitCount, unsigned char* out) {
  // A picture's own alpha goes out in the fourth byte as it is.
  QImage::Format format =
      bitCount == 32 && image.hasAlphaChannel() ? QImage::Format_ARGB32 : FormatOf(bitCount);
  // Each row is converted on its own, so a picture of any format comes out in the DIB byte order.
  QImage row = image.copy(0, y, image.width(), 1).convertToFormat(format);
  // Copies the packed pixels only; any padding at the end of the row in the DIB buffer is left as
  // the caller had it.
  std::memcpy(out, row.constScanLine(0), static_cast<std::size_t>(image.width()) * bitCount / 8);
  if (bitCount == 32 && !image.hasAlphaChannel()) {
    // The fourth byte of a bitmap without alpha holds nothing: zero, as a new bitmap's bits.
    for (int x = 0; x < image.width(); ++x) {
      // RGB32 stores 0xFF in that byte, so it is cleared here.
      out[x * 4 + 3] = 0;
    }
  }
}

void RowFromDib(QImage& image, int y, int bitCount, const unsigned char* in) {
  // Wraps the caller's row without copying it, as a one-pixel-high picture in the DIB layout, then
  // converts it to the bitmap's own format before copying it in.
  QImage row(in, image.width(), 1, FormatOf(bitCount));
  QImage converted = row.convertToFormat(image.format());
  std::memcpy(image.scanLine(y), converted.constScanLine(0),
              static_cast<std::size_t>(converted.bytesPerLine()));
}

// The header of DIB bits the calls read or write: 24 or 32 bits, uncompressed, as wide as the
// bitmap.
bool IsDibOf(const BITMAPINFOHEADER& h, const QImage& image) {
  // INT32_MIN is refused because the callers take std::abs of the height, which cannot represent
  // its negation. The width must match the bitmap's, so one DIB row maps to exactly one picture
  // row.
  return h.biSize >= sizeof(BITMAPINFOHEADER) && (h.biBitCount == 24 || h.biBitCount == 32) &&
         h.biCompression == BI_RGB && h.biWidth == image.width() && h.biHeight != 0 &&
         h.biHeight != INT32_MIN;
}

// The bitmap row of a DIB's scan line: scan lines count from the bottom of a bottom-up DIB.
int RowOfScan(const BITMAPINFOHEADER& h, int scan) {
  // For a bottom-up header with height 4, scan 0 is row 3 and scan 3 is row 0. A top-down header
  // (negative height) maps each scan to the row of the same number.
  return h.biHeight > 0 ? h.biHeight - 1 - scan : scan;
}

} // namespace

// Makes a DIB section through the public call with a negative (top-down) height, then copies the
// picture's rows into its bits in the same order.
HBITMAP AddDibSection(const QImage& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width();
  info.bmiHeader.biHeight = -picture.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // If this fails the handle is null; nothing is copied and the null handle is returned as the
  // failure.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  if (auto body = Find<BitmapObject>(bitmap)) {
    // Converting to RGB32 matches the section's 32-bit format, where the stride is exactly width ×
    // 4 bytes, so one memcpy per row suffices.
    QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < opaque.height(); ++y) {
      std::memcpy(body->image.scanLine(y), opaque.constScanLine(y),
                  static_cast<std::size_t>(opaque.width()) * 4);
    }
  }
  return bitmap;
}

// bmBits is the program-visible buffer the picture was built over. biSizeImage is the byte size of
// the picture, which for a DIB section is stride × height.
int DibSectionObject(const BitmapObject& bitmap, int c, void* pv) {
  const QImage& image = bitmap.image;
  BITMAP bm{};
  bm.bmWidth = image.width();
  bm.bmHeight = image.height();
  bm.bmWidthBytes = static_cast<LONG>(image.bytesPerLine());
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(bitmap.dibBitCount);
  bm.bmBits = bitmap.bits.get();
  // With no buffer, only the size a full answer would need is reported.
  if (pv == nullptr) {
    return sizeof(DIBSECTION);
  }
  // The room given, c, picks the answer: at least a DIBSECTION gets the full structure, at least a
  // BITMAP gets just that, and anything smaller fails.
  if (c >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    ds.dsBmih.biWidth = image.width();
    ds.dsBmih.biHeight = -image.height(); // top-down
    ds.dsBmih.biPlanes = 1;
    ds.dsBmih.biBitCount = static_cast<WORD>(bitmap.dibBitCount);
    ds.dsBmih.biCompression = BI_RGB;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(image.sizeInBytes());
    std::memcpy(pv, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  if (c >= static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(pv, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  return Fail(ERROR_INVALID_PARAMETER, 0);
}

} // namespace qnvuser

using namespace qnvuser;

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void* lpBits) {
  // Fits is checked with 32-bit rows whatever nBitCount is, because the picture made is always
  // RGB32.
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32) ||
      !Fits(nWidth, nHeight, RowBytes(nWidth, 32, 4))) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HBITMAP>(nullptr));
  }
  QImage image(nWidth, nHeight, QImage::Format_RGB32);
  if (image.isNull()) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HBITMAP>(nullptr));
  }
  // Unset pixels start black.
  image.fill(0);
  if (lpBits != nullptr) {
    // Rows of the caller's bits are padded to 2 bytes here, unlike the 4 of DIBs. For example, a
    // 10-pixel 1-bit row is 2 bytes, and a 3-pixel 24-bit row is 72 bits, which rounds up to 10
    // bytes.
    auto stride = static_cast<std::size_t>(RowBytes(nWidth, static_cast<int>(nBitCount), 2));
    const auto* bits = static_cast<const unsigned char*>(lpBits);
    for (int y = 0; y < nHeight; ++y) {
      const unsigned char* row = bits + stride * static_cast<std::size_t>(y);
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < nWidth; ++x) {
        if (nBitCount == 1) {
          // Bit 7 of each byte is the leftmost pixel: x = 9 reads bit 6 of byte 1.
          bool set = ((row[x / 8] >> (7 - x % 8)) & 1) != 0; // 1 is white
          out[x] = set ? 0xFFFFFFFFu : 0xFF000000u;
        } else {
          const unsigned char* px = row + static_cast<std::size_t>(x) * (nBitCount / 8);
          // Pixels are read as B, G, R. For 32 bits the fourth byte is skipped.
          out[x] = qRgb(px[2], px[1], px[0]);
        }
      }
    }
  }
  return AddPicture(std::move(image));
}

HBITMAP WINAPI CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD /*offset*/) {
  // The out pointer is cleared first, so every failure below leaves it null.
  if (ppvBits != nullptr) {
    *ppvBits = nullptr;
  }
  if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HBITMAP>(nullptr));
  }
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  // Top-down only: a positive height (bottom-up rows) is refused.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 ||
      (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biHeight >= 0 ||
      h.biHeight == INT32_MIN) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HBITMAP>(nullptr));
  }
  int width = h.biWidth;
  // The height is negative here, and INT32_MIN was refused above, so the negation cannot overflow.
  int height = -h.biHeight;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits is 72 bits, rounded up to 96 bits, or 12
  // bytes.
  std::uint64_t stride = RowBytes(width, h.biBitCount, 4);
  if (!Fits(width, height, stride)) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HBITMAP>(nullptr));
  }
  auto body = std::make_shared<BitmapObject>();
  std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  // The value-initialising () zeroes the buffer, so a new section starts black. nothrow turns a
  // failed allocation into the null check below.
  body->bits.reset(new (std::nothrow) unsigned char[size]());
  if (!body->bits) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HBITMAP>(nullptr));
  }
  body->dibBitCount = h.biBitCount;
  // The picture is built over the buffer and uses its stride, so what is drawn on the bitmap and
  // what the program reads through the returned pointer share the same bytes.
  body->image = QImage(body->bits.get(), width, height, static_cast<qsizetype>(stride),
                       FormatOf(h.biBitCount));
  if (ppvBits != nullptr) {
    *ppvBits = body->bits.get();
  }
  return Add<HBITMAP>(std::move(body));
}

int WINAPI GetDIBits(HDC hdcHandle, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT usage) {
  DcState* hdc = DcOf(hdcHandle);
  auto body = Find<BitmapObject>(hbm);
  if (hdc == nullptr || !body) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  if (lpbmi == nullptr || usage != DIB_RGB_COLORS) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  const QImage& image = body->image;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  // With no buffer, only the header is answered. A biBitCount of 0 asks for the bitmap's own
  // format, and the call returns the bitmap's height.
  if (lpvBits == nullptr) {
    if (h.biBitCount == 0) {
      // The bitmap's own header, bottom-up as a DIB's is by default.
      h.biWidth = image.width();
      h.biHeight = image.height();
      h.biPlanes = 1;
      h.biBitCount = 32;
      h.biCompression = BI_RGB;
    }
    if (h.biBitCount != 24 && h.biBitCount != 32) {
      return Fail(ERROR_INVALID_PARAMETER, 0);
    }
    // The size is the 4-byte-aligned stride times the absolute height, so bottom-up and top-down
    // headers give the same size.
    h.biSizeImage = static_cast<DWORD>(RowBytes(h.biWidth, h.biBitCount, 4) *
                                       static_cast<std::uint64_t>(std::abs(h.biHeight)));
    return image.height();
  }
  if (!IsDibOf(h, image)) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  auto stride = static_cast<std::size_t>(RowBytes(h.biWidth, h.biBitCount, 4));
  auto scans = static_cast<UINT>(std::abs(h.biHeight));
  auto* out = static_cast<unsigned char*>(lpvBits);
  int copied = 0;
  // The scans - start test avoids unsigned overflow of start + i. A start at or beyond the scan
  // count copies nothing.
  for (UINT i = 0; i < cLines && start < scans && i < scans - start; ++i) {
    int row = RowOfScan(h, static_cast<int>(start + i));
    // Scans that map to no row of the bitmap are skipped. This happens when the header's height
    // differs from the bitmap's.
    if (row < 0 || row >= image.height()) {
      continue;
    }
    // The destination is offset from the start of the caller's buffer, so line i of the buffer
    // holds scan start + i.
    RowToDib(image, row, h.biBitCount, out + stride * i);
    ++copied;
  }
  // Only the rows actually copied are counted.
  return copied;
}

int WINAPI SetDIBits(HDC hdcHandle, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                     const BITMAPINFO* lpbmi, UINT ColorUse) {
  DcState* hdc = DcOf(hdcHandle);
  auto body = Find<BitmapObject>(hbm);
  if ((hdc != nullptr && hdc == nullptr) || !body) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  if (lpBits == nullptr || lpbmi == nullptr || ColorUse != DIB_RGB_COLORS ||
      !IsDibOf(lpbmi->bmiHeader, body->image)) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  auto stride = static_cast<std::size_t>(RowBytes(h.biWidth, h.biBitCount, 4));
  auto scans = static_cast<UINT>(std::abs(h.biHeight));
  const auto* in = static_cast<const unsigned char*>(lpBits);
  int copied = 0;
  // Uses the same scan-to-row walk as GetDIBits; each line of the caller's buffer is read in order
  // from scan start.
  for (UINT i = 0; i < cLines && start < scans && i < scans - start; ++i) {
    int row = RowOfScan(h, static_cast<int>(start + i));
    if (row < 0 || row >= body->image.height()) {
      continue;
    }
    RowFromDib(body->image, row, h.biBitCount, in + stride * i);
    ++copied;
  }
  return copied;
}

COLORREF WINAPI GetPixel(HDC hdcHandle, int x, int y) {
  DcState* hdc = DcOf(hdcHandle);
  const QImage* image = SourceImage(hdc);
  if (image == nullptr) {
    return CLR_INVALID;
  }
  // Logical coordinates become device pixels by adding the viewport origin. The clip is not
  // consulted when reading.
  QPoint at = QPoint(x, y) + hdc->origin;
  if (!image->rect().contains(at)) {
    return CLR_INVALID;
  }
  QRgb pixel = image->pixel(at);
  return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

COLORREF WINAPI SetPixel(HDC hdcHandle, int x, int y, COLORREF color) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, CLR_INVALID);
  }
  // Only the low three bytes (R, G, B) are kept: 0x01FF0000 becomes 0x00FF0000, and that is the
  // colour returned.
  color &= 0xFFFFFF;
  // A memory context's picture is written directly, with the origin and clip applied here.
  if (QImage* image = SourceImage(hdc)) {
    QPoint at = QPoint(x, y) + hdc->origin;
    if (!image->rect().contains(at) || (hdc->clip && !hdc->clip->contains(at))) {
      return CLR_INVALID;
    }
    image->setPixel(at, qRgb(GetRValue(color), GetGValue(color), GetBValue(color)));
    return color;
  }
  // Other contexts go through their painter. Source mode writes the colour as is, regardless of
  // the current raster mode.
  QPainter* p = PainterOf(hdc);
  if (p == nullptr) {
    return CLR_INVALID;
  }
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(QRect(x, y, 1, 1), ColorOf(color));
  return color;
}

int WINAPI SetStretchBltMode(HDC hdcHandle, int mode) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, 0);
  }
  // The accepted range is BLACKONWHITE (1) to HALFTONE (4). The previous mode is returned.
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  return std::exchange(hdc->stretchMode, mode);
}

BOOL WINAPI StretchBlt(HDC hdcDestHandle, int xDest, int yDest, int wDest, int hDest,
                       HDC hdcSrcHandle, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
  DcState* hdcDest = DcOf(hdcDestHandle);
  DcState* hdcSrc = DcOf(hdcSrcHandle);
  if (hdcDest == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  const Rop* op = RopOf(rop);
  if (op == nullptr || wDest <= 0 || hDest <= 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  QRect to(xDest, yDest, wDest, hDest);
  // Pattern and fill operations ignore the source context, its sizes and its origin entirely, so
  // they work even with no source.
  if (op->kind != RopKind::Source && op->kind != RopKind::MaskedSource) {
    return Draw(hdcDest, to, *op, {});
  }
  if (wSrc <= 0 || hSrc <= 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const QImage* image = SourceImage(hdcSrc);
  if (image == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  // Source coordinates are logical, so the source context's origin is added to them.
  QRect from(QPoint(xSrc, ySrc) + hdcSrc->origin, QSize(wSrc, hSrc));
  if (hdcDest->target == hdcSrc->target) {
    // Within one picture the part is taken first: the painter's row copies must not overlap.
    QImage part = image->copy(from);
    return Draw(hdcDest, to, *op, {&part, part.rect()});
  }
  return Draw(hdcDest, to, *op, {image, from});
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  // The source size equals the destination size, so nothing is scaled.
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI PatBlt(HDC hdcHandle, int x, int y, int w, int h, DWORD rop) {
  DcState* hdc = DcOf(hdcHandle);
  if (hdc == nullptr) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  const Rop* op = RopOf(rop);
  // Only pattern and fill operations are accepted, because there is no source to draw from.
  if (op == nullptr || op->kind == RopKind::Source || op->kind == RopKind::MaskedSource || w <= 0 ||
      h <= 0) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return Draw(hdc, QRect(x, y, w, h), *op, {});
}
