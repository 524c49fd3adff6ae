// The skinned frame's zones: which caption buttons a window's styles allow and what its border,
// corners and caption answer to a hit test.
#include <algorithm>

#include "skin/VelmSub.h"

#ifndef WS_EX_CONTEXTHELP
#define WS_EX_CONTEXTHELP 0x00000400L
#endif

namespace skin {

std::array<BYTE, kActions> CaptionButtonAvailability(LONG style, LONG exStyle) {
  std::array<BYTE, kActions> available{};
  const bool dialogFrame = (style & WS_DLGFRAME) != 0;
  available[kMaximise] = !dialogFrame && (style & WS_MAXIMIZEBOX) != 0;
  available[kMinimise] = !dialogFrame && (style & WS_MINIMIZEBOX) != 0;
  available[kClose] = (style & WS_SYSMENU) != 0;
  available[kRestorePicture] = 0;
  available[kHelp] = (exStyle & WS_EX_CONTEXTHELP) != 0;
  return available;
}

int FrameHitCode(const HitFrame& f, int x, int y, int defaultCode) {
  if (!f.thickFrame) {
    return y < f.top ? HTCAPTION : defaultCode;
  }
  if (f.maximised) {
    return y < f.top ? HTCAPTION : HTCLIENT;
  }
  // The corner zones reach at least 15 pixels along each edge, whatever the bars' sizes; the
  // strict comparisons leave the one-pixel gaps between the zones as they always were.
  const int w = f.width;
  const int h = f.height;
  const int cornerLeft = std::max(f.left, 15);
  const int cornerRight = std::max(f.right, 15);
  const int cornerTop = std::max(f.top, 15);
  const int cornerBottom = std::max(f.bottom, 15);
  if (y < 3 && cornerLeft < x && x < w - cornerRight) {
    return HTTOP;
  }
  if (cornerTop < y && y < h - cornerBottom && x < f.left) {
    return HTLEFT;
  }
  if (cornerTop < y && y < h - cornerBottom && x >= w - f.right) {
    return HTRIGHT;
  }
  if ((y < 3 && x < cornerLeft) || (y < cornerTop && x < 3)) {
    return HTTOPLEFT;
  }
  if ((y < 3 && x >= w - cornerRight) || (y < cornerTop && x >= w - 3)) {
    return HTTOPRIGHT;
  }
  if (y >= h - f.bottom && cornerLeft < x && x < w - cornerRight) {
    return HTBOTTOM;
  }
  if ((y >= h - f.bottom && x < cornerLeft) || (y >= h - cornerBottom && x < 3)) {
    return HTBOTTOMLEFT;
  }
  if ((y >= h - f.bottom && x > w - cornerRight) || (y >= h - cornerBottom && x > w - f.right)) {
    return HTBOTTOMRIGHT;
  }
  if (y < f.top) {
    return HTCAPTION;
  }
  return defaultCode;
}

} // namespace skin
