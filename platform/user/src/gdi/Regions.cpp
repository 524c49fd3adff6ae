// Regions: QRegion is a banded set of rectangles, as a GDI region is, so the calls are its
// operations; RGNDATA carries the same rectangles in and out.
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include <wingdi.h>

#include "GdiObjects.h"
#include "Internal.h"
#include "gdi/Dc.h"

// The header and the rectangles are copied as raw bytes with memcpy, so the layout must have
// exactly these sizes and offsets.
static_assert(sizeof(RGNDATAHEADER) == 32, "RGNDATAHEADER is 32 bytes");
static_assert(offsetof(RGNDATAHEADER, rcBound) == 16, "rcBound follows four DWORDs");
static_assert(offsetof(RGNDATA, Buffer) == sizeof(RGNDATAHEADER), "the rectangles follow");
static_assert(sizeof(RECT) == 16, "a rectangle is four LONGs");

namespace qnvuser {
namespace {

// Coordinates are held to where their differences still fit an int.
constexpr int kMaxCoordinate = 1 << 27;

// Clamping to ±2^27 keeps any difference between two coordinates well inside an int.
int Bounded(int v) {
  return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}

// The rectangle from (left, top) to (right, bottom), its corners in either order; empty when
// it has no area.
QRect Span(int left, int top, int right, int bottom) {
  // Clamps before swapping, so right - left cannot overflow. Span(20, 5, 10, 1) gives a rectangle
  // at (10,1) of 10 x 4. Equal edges give an empty rectangle.
  left = Bounded(left);
  top = Bounded(top);
  right = Bounded(right);
  bottom = Bounded(bottom);
  if (left > right) {
    std::swap(left, right);
  }
  if (top > bottom) {
    std::swap(top, bottom);
  }
  return {left, top, right - left, bottom - top};
}

// Maps the rectangle count: 0 is NULLREGION, 1 is SIMPLEREGION, more is COMPLEXREGION.
int TypeOf(const QRegion& region) {
  int count = region.rectCount();
  return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Converts an inclusive QRect to a RECT with exclusive right and bottom edges. An empty rectangle
// becomes all zeros, as for an empty region's bound.
RECT RectOfQ(const QRect& r) {
  if (r.isEmpty()) {
    return RECT{0, 0, 0, 0};
  }
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The union of many rectangles, joined pairwise so that n of them take n log n work.
QRegion UnionOf(std::vector<QRegion> parts) {
  if (parts.empty()) {
    return {};
  }
  // Each pass joins neighbours in pairs, and an odd last part passes through unchanged. Five parts
  // go to 3, then 2, then 1.
  while (parts.size() > 1) {
    std::vector<QRegion> joined;
    joined.reserve((parts.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      joined.push_back(parts[i].united(parts[i + 1]));
    }
    if (parts.size() % 2 == 1) {
      joined.push_back(std::move(parts.back()));
    }
    parts = std::move(joined);
  }
  return parts.front();
}

} // namespace
} // namespace qnvuser

using namespace qnvuser;

// Corners may come in either order. Corners with no area between them give an empty region.
HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  auto body = std::make_shared<RegionObject>();
  body->region = QRegion(Span(x1, y1, x2, y2));
  return Add<HRGN>(std::move(body));
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  auto body = Find<RegionObject>(hrgn);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  body->region = QRegion(Span(left, top, right, bottom));
  return TRUE;
}

HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  // nCount is the buffer size in bytes.
  if (lpData == nullptr || nCount < sizeof(RGNDATAHEADER)) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HRGN>(nullptr));
  }
  RGNDATAHEADER header{};
  std::memcpy(&header, lpData, sizeof header);
  // Computed in 64 bits so that a huge rectangle count cannot wrap. Three rectangles need 32 + 48
  // = 80 bytes.
  std::uint64_t needed =
      sizeof(RGNDATAHEADER) + static_cast<std::uint64_t>(header.nCount) * sizeof(RECT);
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES || needed > nCount) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HRGN>(nullptr));
  }
  QPoint shift;
  if (lpx != nullptr) {
    // Accepts only a pure translation within the coordinate bound. The offset is rounded with
    // lround, so an eDx of 2.5 moves the region 3.
    if (lpx->eM11 != 1.0F || lpx->eM22 != 1.0F || lpx->eM12 != 0.0F || lpx->eM21 != 0.0F ||
        !std::isfinite(lpx->eDx) || !std::isfinite(lpx->eDy) ||
        std::fabs(lpx->eDx) > kMaxCoordinate || std::fabs(lpx->eDy) > kMaxCoordinate) {
      return Fail(ERROR_INVALID_PARAMETER, static_cast<HRGN>(nullptr));
    }
    shift =
        QPoint(static_cast<int>(std::lround(lpx->eDx)), static_cast<int>(std::lround(lpx->eDy)));
  }
  std::vector<QRegion> parts;
  parts.reserve(header.nCount);
  const char* at = lpData->Buffer;
  for (DWORD i = 0; i < header.nCount; ++i, at += sizeof(RECT)) {
    RECT r{};
    std::memcpy(&r, at, sizeof r);
    // Skips rectangles with no area. Each other rectangle is clamped and shifted before the union.
    if (r.right > r.left && r.bottom > r.top) {
      parts.emplace_back(Span(r.left, r.top, r.right, r.bottom).translated(shift));
    }
  }
  auto body = std::make_shared<RegionObject>();
  body->region = UnionOf(std::move(parts));
  return Add<HRGN>(std::move(body));
}

DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  auto body = Find<RegionObject>(hrgn);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, 0U);
  }
  // With a null buffer, returns the size needed: 32 bytes for the header plus 16 for each
  // rectangle. Iterating the region yields the same rectangles that rectCount counts.
  auto rects = static_cast<DWORD>(body->region.rectCount());
  DWORD size = sizeof(RGNDATAHEADER) + rects * sizeof(RECT);
  if (lpRgnData == nullptr) {
    return size;
  }
  if (nCount < size) {
    return Fail(ERROR_INVALID_PARAMETER, 0U);
  }
  RGNDATAHEADER header{};
  header.dwSize = sizeof(RGNDATAHEADER);
  header.iType = RDH_RECTANGLES;
  header.nCount = rects;
  header.nRgnSize = rects * sizeof(RECT);
  header.rcBound = RectOfQ(body->region.boundingRect());
  std::memcpy(lpRgnData, &header, sizeof header);
  char* at = lpRgnData->Buffer;
  for (const QRect& r : body->region) {
    RECT out = RectOfQ(r);
    std::memcpy(at, &out, sizeof out);
    at += sizeof out;
  }
  return nCount;
}

// RGN_COPY uses only the first source and never looks up the second, so that handle may be null.
// Each operation builds a new region before assigning it, so the destination may also be one of
// the sources. Returns the region type of the result.
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  if (iMode < RGN_AND || iMode > RGN_COPY) {
    return Fail(ERROR_INVALID_PARAMETER, RGN_ERROR);
  }
  auto dst = Find<RegionObject>(hrgnDst);
  auto one = Find<RegionObject>(hrgnSrc1);
  auto two = iMode == RGN_COPY ? one : Find<RegionObject>(hrgnSrc2);
  if (!dst || !one || !two) {
    return Fail(ERROR_INVALID_HANDLE, RGN_ERROR);
  }
  const QRegion& a = one->region;
  const QRegion& b = two->region;
  switch (iMode) {
  case RGN_AND:
    dst->region = a.intersected(b);
    break;
  case RGN_OR:
    dst->region = a.united(b);
    break;
  case RGN_XOR:
    dst->region = a.xored(b);
    break;
  case RGN_DIFF:
    dst->region = a.subtracted(b);
    break;
  default:
    dst->region = a;
    break;
  }
  return TypeOf(dst->region);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  auto body = Find<RegionObject>(hrgn);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, RGN_ERROR);
  }
  // The check works in long long, with right() + 1 and bottom() + 1 as the exclusive edges. An
  // empty region skips the check.
  QRect box = body->region.boundingRect();
  // A move that would take a corner past the coordinates' bound fails and leaves it.
  if (!box.isEmpty() && (std::abs(static_cast<long long>(box.left()) + x) > kMaxCoordinate ||
                         std::abs(static_cast<long long>(box.right()) + 1 + x) > kMaxCoordinate ||
                         std::abs(static_cast<long long>(box.top()) + y) > kMaxCoordinate ||
                         std::abs(static_cast<long long>(box.bottom()) + 1 + y) > kMaxCoordinate)) {
    return Fail(ERROR_INVALID_PARAMETER, RGN_ERROR);
  }
  body->region.translate(x, y);
  return TypeOf(body->region);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  auto body = Find<RegionObject>(hrgn);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return body->region.contains(QPoint(x, y)) ? TRUE : FALSE;
}

// Writes the bounding box with exclusive edges, or all zeros for an empty region, and returns the
// region type.
int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  auto body = Find<RegionObject>(hrgn);
  if (!body) {
    return Fail(ERROR_INVALID_HANDLE, RGN_ERROR);
  }
  if (lprc == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER, RGN_ERROR);
  }
  *lprc = RectOfQ(body->region.boundingRect());
  return TypeOf(body->region);
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  auto one = Find<RegionObject>(hrgn1);
  auto two = Find<RegionObject>(hrgn2);
  if (!one || !two) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return one->region == two->region ? TRUE : FALSE;
}

// Fills each rectangle of the region directly with the brush colour, outside the mix mode. A brush
// with no colour returns TRUE with nothing drawn.
BOOL WINAPI FillRgn(HDC hdcHandle, HRGN hrgn, HBRUSH hbr) {
  DcState* hdc = DcOf(hdcHandle);
  auto body = Find<RegionObject>(hrgn);
  Fill fill = FillOf(hbr);
  if (hdc == nullptr || !body || !fill.valid) {
    return Fail(ERROR_INVALID_HANDLE, FALSE);
  }
  QPainter* p = PainterOf(hdc);
  if (p != nullptr && fill.color) {
    for (const QRect& r : body->region) {
      p->fillRect(r, *fill.color);
    }
  }
  return TRUE;
}
