/*
 * Stands in for a top-level window that draws its own frame, so that frame handling can be checked
 * against fixed margins, a fixed close box and fixed sizing edges. The constructor registers the
 * class once and passes the object through CreateWindowExA; Procedure ties the window to the
 * object at WM_NCCREATE through GWLP_USERDATA and looks it up again for each later message. Every
 * message heard after that point is added to heard_ before it is handled. HitTest and PaintFrame
 * both work from GetWindowRect, so they always use the window's current size.
 */
#include "testing/FrameWindow.h"

namespace qnvuser::testing {

namespace {

constexpr char kClassName[] = "QnvTestFrameWindow";

void Fill(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, brush);
}

} // namespace

// The class is registered on the first construction only; a failed registration is ignored here.
TestFrameWindow::TestFrameWindow(DWORD style, int width, int height, int x, int y) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = kClassName;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  // this goes in as the creation parameter, which is what lets Procedure bind the window at
  // WM_NCCREATE.
  window_ = CreateWindowExA(0, kClassName, "frame", style | WS_VISIBLE, x, y, width, height,
                            nullptr, nullptr, nullptr, this);
}

TestFrameWindow::~TestFrameWindow() {
  // Destroys the window only while it is still bound to this object, and unbinds it first so that
  // its final messages are not recorded.
  if (window_ != nullptr && IsWindow(window_) &&
      GetWindowLongPtrA(window_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

RECT TestFrameWindow::CloseBox() const {
  RECT r{};
  GetWindowRect(window_, &r);
  int w = r.right - r.left;
  // For a window 300 wide, the box is (276,2)-(292,18).
  return RECT{w - 24, 2, w - 24 + kBox, 2 + kBox};
}

int TestFrameWindow::Count(UINT message) const {
  int n = 0;
  for (const Heard& h : heard_) {
    n += h.message == message ? 1 : 0;
  }
  return n;
}

std::vector<WPARAM> TestFrameWindow::SystemCommands() const {
  std::vector<WPARAM> out;
  for (const Heard& h : heard_) {
    if (h.message == WM_SYSCOMMAND) {
      out.push_back(h.wParam);
    }
  }
  return out;
}

// Checks in order: the close box, then the sizing edges when WS_THICKFRAME is set, then the
// caption, the margins and the client. On a 300 x 200 window with WS_THICKFRAME, a point at (2,2)
// in the window gives HTTOPLEFT, and (50,10) gives HTCAPTION.
LRESULT TestFrameWindow::HitTest(POINT screen) const {
  RECT r{};
  GetWindowRect(window_, &r);
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  int x = screen.x - r.left;
  int y = screen.y - r.top;
  if (x < 0 || y < 0 || x >= w || y >= h) {
    return HTNOWHERE;
  }
  RECT box = CloseBox();
  if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
    return HTCLOSE;
  }
  if ((GetWindowLongA(window_, GWL_STYLE) & WS_THICKFRAME) != 0) {
    bool left = x < kEdge;
    bool right = x >= w - kEdge;
    bool top = y < kEdge;
    bool bottom = y >= h - kEdge;
    if (top) {
      return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    }
    if (bottom) {
      return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    if (left || right) {
      return left ? HTLEFT : HTRIGHT;
    }
  }
  if (y < kTop) {
    return HTCAPTION;
  }
  if (x < kSide || x >= w - kSide || y >= h - kBottom) {
    return HTBORDER;
  }
  return HTCLIENT;
}

void TestFrameWindow::PaintFrame() const {
  HDC dc = GetWindowDC(window_);
  if (dc == nullptr) {
    return;
  }
  RECT r{};
  GetWindowRect(window_, &r);
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  Fill(dc, 0, 0, w, kTop, red);
  Fill(dc, 0, kTop, kSide, h - kBottom, red);
  Fill(dc, w - kSide, kTop, w, h - kBottom, red);
  Fill(dc, 0, h - kBottom, w, h, red);
  RECT box = CloseBox();
  FillRect(dc, &box, green);
  DeleteObject(red);
  DeleteObject(green);
  ReleaseDC(window_, dc);
}

LRESULT CALLBACK TestFrameWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // Messages that arrive before WM_NCCREATE find no object and go to DefWindowProcA without being
  // recorded.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* self = static_cast<TestFrameWindow*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TestFrameWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  self->heard_.push_back({message, wParam, lParam});
  switch (message) {
  // Shrinks the proposed rectangle by the margins. A 300 x 200 window at (100,100) gets the client
  // (108,120)-(392,292).
  case WM_NCCALCSIZE: {
    RECT* r = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                          : reinterpret_cast<RECT*>(lParam);
    r->left += kSide;
    r->top += kTop;
    r->right -= kSide;
    r->bottom -= kBottom;
    return 0;
  }
  case WM_NCHITTEST:
    // Casting through SHORT keeps negative screen coordinates negative.
    return self->HitTest(
        POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
  case WM_NCPAINT:
    self->PaintFrame();
    return 0;
  case WM_NCACTIVATE:
    self->PaintFrame();
    return DefWindowProcA(window, message, wParam, lParam);
  // Unbinds the object, so the destructor will not destroy a window that is already gone.
  case WM_NCDESTROY:
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcA(window, message, wParam, lParam);
  default:
    return DefWindowProcA(window, message, wParam, lParam);
  }
}

} // namespace qnvuser::testing
