// What a window shows, read back for the GUI tests: a pixel of a grab of its widget.
#pragma once

#include <windows.h>
#include <wingdi.h>

namespace qnvuser::testing {

// The colour at (x, y) of the window, in window coordinates (from the top-left corner of its
// window rectangle), as grab() of its widget paints it now; CLR_INVALID off the widget.
COLORREF PixelAt(HWND window, int x, int y);

} // namespace qnvuser::testing
