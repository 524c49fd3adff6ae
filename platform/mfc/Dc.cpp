// Device contexts over the small GDI.
#include <cstring>

#include "afxwin.h"

// Attach refuses a null handle and refuses to replace a handle it already holds, so a CDC wraps at
// most one handle at a time. Call Detach before binding another handle.
BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr || m_hDC != nullptr) {
    return FALSE;
  }
  m_hDC = dc;
  return TRUE;
}

// Detach hands the handle back without releasing it, and the caller owns it from then on. On an
// empty CDC it returns null.
HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  return dc;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
  return ::SelectObject(m_hDC, object);
}

COLORREF CDC::SetTextColor(COLORREF color) {
  return ::SetTextColor(m_hDC, color);
}

COLORREF CDC::SetBkColor(COLORREF color) {
  return ::SetBkColor(m_hDC, color);
}

int CDC::SetBkMode(int mode) {
  return ::SetBkMode(m_hDC, mode);
}

void CDC::FillRect(LPCRECT rect, HBRUSH brush) {
  ::FillRect(m_hDC, rect, brush);
}

// A new brush is made for each call and deleted right after the fill, so repeated fills leave no
// GDI objects behind.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(m_hDC, rect, brush);
  ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  // The size becomes the right and bottom edges, and FillRect leaves those edges out. For example,
  // x 10 and cx 5 paint columns 10 to 14.
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

void CDC::DrawFocusRect(LPCRECT rect) {
  ::DrawFocusRect(m_hDC, rect);
}

int CDC::DrawText(LPCTSTR text, int count, LPRECT rect, UINT format) {
  return ::DrawTextA(m_hDC, text, count, rect, format);
}

SIZE CDC::GetTextExtent(LPCTSTR text, int count) const {
  // GetTextExtentPoint32 needs an explicit length, so a negative count measures the whole
  // zero-terminated string with strlen. The size starts at zero, so a failed call returns 0 by 0.
  SIZE size{};
  ::GetTextExtentPoint32A(m_hDC, text, count < 0 ? static_cast<int>(std::strlen(text)) : count,
                          &size);
  return size;
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* source, int sx, int sy, DWORD rop) {
  // With no source CDC a null source handle is passed, which only raster operations that read no
  // source can use.
  return ::BitBlt(m_hDC, x, y, cx, cy, source != nullptr ? source->m_hDC : nullptr, sx, sy, rop);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  // A width and height of zero together with DI_DEFAULTSIZE draw the icon at the system's default
  // icon size.
  return ::DrawIconEx(m_hDC, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

COLORREF CDC::GetPixel(int x, int y) const {
  return ::GetPixel(m_hDC, x, y);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) {
  // The paint structure that BeginPaint fills stays in the object, so the destructor can hand the
  // same one to EndPaint.
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  // The handle is dropped before EndPaint, so the object never keeps a handle that has been given
  // back.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

// A null window asks GetDC for the context of the whole screen.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd != nullptr ? wnd->m_hWnd : nullptr) {
  Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC() {
  // A handle is released only if GetDC actually gave one, and it goes back with the same window it
  // was taken for.
  if (HDC dc = Detach()) {
    ::ReleaseDC(m_hWnd, dc);
  }
}
