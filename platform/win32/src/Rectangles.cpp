// Rectangle arithmetic: right and bottom are exclusive, so a rectangle with no width or no
// height is empty wherever it lies, and empty rectangles neither meet nor add to others.
#include <algorithm>

#include "Internal.h"

namespace {

// Zero or negative width or height makes a rectangle empty: {5,5,5,9} has no width, {5,5,9,5} has
// no height, and {9,0,5,4} has right before left.
bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

extern "C" {

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (lprc == nullptr) {
    return FALSE;
  }
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) {
  return SetRect(lprc, 0, 0, 0, 0);
}

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (lprcDst == nullptr || lprcSrc == nullptr) {
    return FALSE;
  }
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) {
    return FALSE;
  }
  *lprc = RECT{lprc->left + dx, lprc->top + dy, lprc->right + dx, lprc->bottom + dy};
  return TRUE;
}

// Negative dx or dy shrinks the rectangle: {0,0,10,10} with dx = -2 becomes {2,0,8,10}.
BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) {
    return FALSE;
  }
  *lprc = RECT{lprc->left - dx, lprc->top - dy, lprc->right + dx, lprc->bottom + dy};
  return TRUE;
}

// Half-open test: for {0,0,10,10} the point (0,5) is inside but (10,5) is outside.
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top &&
                 pt.y < lprc->bottom
             ? TRUE
             : FALSE;
}

// A null pointer counts as an empty rectangle.
BOOL WINAPI IsRectEmpty(const RECT* lprc) {
  return lprc == nullptr || Empty(*lprc) ? TRUE : FALSE;
}

BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2) {
  // All four edges are compared, so two different empty rectangles are not equal.
  return lprc1 != nullptr && lprc2 != nullptr && lprc1->left == lprc2->left &&
                 lprc1->top == lprc2->top && lprc1->right == lprc2->right &&
                 lprc1->bottom == lprc2->bottom
             ? TRUE
             : FALSE;
}

// An empty result is all zeros, as Windows leaves it.
BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) {
    return FALSE;
  }
  RECT r{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
         std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  // Touching rectangles such as {0,0,5,5} and {5,0,9,5} meet in {5,0,5,5}, which has no width, so
  // the result is zeroed and FALSE returned.
  if (Empty(*lprcSrc1) || Empty(*lprcSrc2) || Empty(r)) {
    *lprcDst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) {
    return FALSE;
  }
  bool empty1 = Empty(*lprcSrc1);
  bool empty2 = Empty(*lprcSrc2);
  // Two empty sources give an all-zero result and FALSE, whatever their coordinates.
  if (empty1 && empty2) {
    *lprcDst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  // An empty source adds nothing: {0,0,4,4} with the empty {20,20,20,30} gives {0,0,4,4}, not a
  // box stretched out to 20.
  if (empty1 || empty2) {
    *lprcDst = empty1 ? *lprcSrc2 : *lprcSrc1;
    return TRUE;
  }
  *lprcDst = RECT{std::min(lprcSrc1->left, lprcSrc2->left), std::min(lprcSrc1->top, lprcSrc2->top),
                  std::max(lprcSrc1->right, lprcSrc2->right),
                  std::max(lprcSrc1->bottom, lprcSrc2->bottom)};
  return TRUE;
}

} // extern "C"
