// Regions from rectangles: the clip table's rows and the sets of runs the frame cuts out.
#pragma once

#include <vector>

#include <windows.h>
#include <wingdi.h>

#include "skin/VelmSub.h"

namespace skin {

// The one-pixel rows the clip entries remove from a W × H window, clipped to it. An entry is the
// row top (from the bottom when negative) and the columns left to right, both included (from the
// right edge when left is negative); the fourth number is not used. Inverted or outside ranges
// remove nothing.
std::vector<RECT> ClipRows(int width, int height, const std::vector<ClipEntry>& entries);
// A region of the rectangles, made at once; nullptr for none.
HRGN RegionOfRects(const std::vector<RECT>& rects);
// The whole W × H rectangle without the given rectangles.
HRGN RectangleWithout(int width, int height, const std::vector<RECT>& cuts);
// The window's region from the clip table.
HRGN BuildClipRegion(int width, int height, const std::vector<ClipEntry>& entries);

} // namespace skin
