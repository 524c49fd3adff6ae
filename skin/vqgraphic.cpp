/*
 * Builds a window's region from its clip table. ClipRows turns each entry into a one-pixel-high
 * rectangle clipped to the window, and RegionOfRects packs those rectangles into one region with a
 * single ExtCreateRegion call. RectangleWithout subtracts that region from the full window
 * rectangle, and BuildClipRegion chains the three and returns the one region that remains.
 */
#include "skin/vqgraphic.h"

#include <algorithm>
#include <cstring>

namespace skin {

std::vector<RECT> ClipRows(int width, int height, const std::vector<ClipEntry>& entries) {
  std::vector<RECT> rows;
  for (const ClipEntry& e : entries) {
    // int64_t keeps height plus a negative top from wrapping: height 100 and top -1 give row 99.
    const int64_t y = e.top >= 0 ? e.top : int64_t{height} + e.top;
    int64_t first = e.left;
    int64_t last = e.right;
    // Only a negative left shifts both ends by the width: on width 80, left -5 and right -1 give
    // columns 75..79.
    if (e.left < 0) {
      first = int64_t{width} + e.left;
      last = int64_t{width} + e.right;
    }
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, int64_t{width} - 1);
    if (y < 0 || y >= height || first > last) {
      continue;
    }
    // RECT right and bottom are exclusive, hence last + 1 and y + 1.
    rows.push_back({static_cast<LONG>(first), static_cast<LONG>(y), static_cast<LONG>(last + 1),
                    static_cast<LONG>(y + 1)});
  }
  return rows;
}

HRGN RegionOfRects(const std::vector<RECT>& rects) {
  if (rects.empty()) {
    return nullptr;
  }
  const std::size_t bytes = sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT);
  std::vector<char> buffer(bytes);
  RGNDATAHEADER header{};
  header.dwSize = sizeof header;
  header.iType = RDH_RECTANGLES;
  header.nCount = static_cast<DWORD>(rects.size());
  header.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  header.rcBound = rects.front();
  for (const RECT& r : rects) {
    UnionRect(&header.rcBound, &header.rcBound, &r);
  }
  // RGNDATA is the header followed directly by the rectangles, so both are laid out in one buffer.
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes),
                         reinterpret_cast<const RGNDATA*>(buffer.data()));
}

HRGN RectangleWithout(int width, int height, const std::vector<RECT>& cuts) {
  HRGN whole = CreateRectRgn(0, 0, width, height);
  if (whole == nullptr) {
    return nullptr;
  }
  if (HRGN removed = RegionOfRects(cuts)) {
    CombineRgn(whole, whole, removed, RGN_DIFF);
    // The region of cuts is only an intermediate; the caller receives whole alone.
    DeleteObject(removed);
  }
  return whole;
}

HRGN BuildClipRegion(int width, int height, const std::vector<ClipEntry>& entries) {
  return RectangleWithout(width, height, ClipRows(width, height, entries));
}

} // namespace skin
