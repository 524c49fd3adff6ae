// The frame manager: the non-client area of a top-level that draws its own frame (any top-level
// without both caption bits), and the default handling of the frame's messages for every
// top-level: hit tests, the caption's move and double-click, the sizing edges, the caption
// buttons and the system commands that move, size and maximise.
//
// An own frame's widget is the window rectangle; the client sits inside the margins of the last
// WM_NCCALCSIZE answer, and the margins paint through WM_NCPAINT while the frame is invalid.
// Where the window system cannot move or size a window (offscreen, no window manager), the user
// moves it here: a state of the translator, which hands it each mouse and key event until the
// release or Escape, not a nested loop.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <utility>

#include "GdiObjects.h"
#include "Internal.h"
#include "gdi/Dc.h"

namespace qnvuser {

namespace {

constexpr int kCornerLength = 15; // how far a sizing corner reaches along each edge
constexpr LONG kUnbounded = 32767;
// Where the window manager's close is: outside every window, so a procedure that tracks its own
// caption buttons finds none of them there.
constexpr int kNowhere = -32768;

DWORD StyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

QPoint PointOf(LPARAM lParam) {
  return {static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

QRect QRectOf(const RECT& r) {
  return {QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)};
}

RECT RectOf(const QRect& r) {
  return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

QRect WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return QRectOf(r);
}

// The caption button pressed, tracked until the left button comes up.
struct CaptionPress {
  HWND window = nullptr;
  WPARAM code = 0;
};
CaptionPress gCaptionPress; // GUI thread only
HWND gFramePainting = nullptr;

// The user's move (edge 0) or size (an HT sizing code) by hand.
struct FrameTrack {
  HWND window = nullptr;
  int edge = 0;
  QPoint start;  // the pointer, on the screen
  QRect initial; // the window rectangle
  QSize minimum;
  QSize maximum;
};
FrameTrack gTrack; // GUI thread only

// Moves the window rectangle by the layer's own rule for each mode: the Qt events it causes are
// the user's, so they reach the window as its moves and sizes.
void PlaceWindowRect(HWND window, const QRect& rect) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->outer) {
    return;
  }
  if (b->ownFrame) {
    b->outer->setGeometry(rect);
    return;
  }
  Frame f =
      FrameOf(StyleOf(window), static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), false);
  b->outer->setGeometry(rect.adjusted(f.side, f.top, -f.side, -f.bottom));
}

void FollowPointer(QPoint global) {
  QPoint d = global - gTrack.start;
  QRect r = gTrack.initial;
  if (gTrack.edge == 0) {
    PlaceWindowRect(gTrack.window, r.translated(d));
    return;
  }
  int e = gTrack.edge;
  bool left = e == HTLEFT || e == HTTOPLEFT || e == HTBOTTOMLEFT;
  bool right = e == HTRIGHT || e == HTTOPRIGHT || e == HTBOTTOMRIGHT;
  bool top = e == HTTOP || e == HTTOPLEFT || e == HTTOPRIGHT;
  bool bottom = e == HTBOTTOM || e == HTBOTTOMLEFT || e == HTBOTTOMRIGHT;
  auto bounded = [](int size, int low, int high) {
    return std::clamp(size, low, std::max(low, high));
  };
  int width = r.width() + (left ? -d.x() : right ? d.x() : 0);
  int height = r.height() + (top ? -d.y() : bottom ? d.y() : 0);
  width = bounded(width, gTrack.minimum.width(), gTrack.maximum.width());
  height = bounded(height, gTrack.minimum.height(), gTrack.maximum.height());
  // The opposite edge stays where it was.
  int x = left ? r.right() + 1 - width : r.left();
  int y = top ? r.bottom() + 1 - height : r.top();
  PlaceWindowRect(gTrack.window, QRect(x, y, width, height));
}

// SC_MOVE and SC_SIZE: the window system's own move or resize, or the one by hand.
void StartTrack(HWND window, int edge) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->outer || !b->outer->isVisible() || gTrack.window != nullptr) {
    return;
  }
  if (QWindow* handle = b->outer->windowHandle()) {
    bool started = false;
    if (edge == 0) {
      started = handle->startSystemMove();
    } else {
      Qt::Edges edges;
      if (edge == HTLEFT || edge == HTTOPLEFT || edge == HTBOTTOMLEFT) {
        edges |= Qt::LeftEdge;
      }
      if (edge == HTRIGHT || edge == HTTOPRIGHT || edge == HTBOTTOMRIGHT) {
        edges |= Qt::RightEdge;
      }
      if (edge == HTTOP || edge == HTTOPLEFT || edge == HTTOPRIGHT) {
        edges |= Qt::TopEdge;
      }
      if (edge == HTBOTTOM || edge == HTBOTTOMLEFT || edge == HTBOTTOMRIGHT) {
        edges |= Qt::BottomEdge;
      }
      started = handle->startSystemResize(edges);
    }
    if (started) {
      return;
    }
  }
  FrameTrack track;
  track.window = window;
  track.edge = edge;
  POINT p{};
  GetCursorPos(&p);
  track.start = QPoint(p.x, p.y);
  track.initial = WindowRect(window);
  track.minimum = QSize(0, 0);
  track.maximum = QSize(INT_MAX, INT_MAX);
  if (edge != 0) {
    MINMAXINFO info = AskMinMaxInfo(window);
    track.minimum = QSize(info.ptMinTrackSize.x, info.ptMinTrackSize.y);
    track.maximum = QSize(info.ptMaxTrackSize.x, info.ptMaxTrackSize.y);
  }
  if (IsWindow(window)) {
    gTrack = track;
  }
}

WPARAM CaptionCommand(HWND window, WPARAM code) {
  switch (code) {
  case HTCLOSE:
    return SC_CLOSE;
  case HTMINBUTTON:
    return SC_MINIMIZE;
  case HTMAXBUTTON:
    return IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE;
  default:
    return 0;
  }
}

bool IsSizingCode(WPARAM code) {
  return code >= HTLEFT && code <= HTBOTTOMRIGHT;
}

// The default hit test: the client, a sizing edge of a thick frame, or the border; outside the
// window (or its shape) nothing.
LRESULT HitTest(HWND window, QPoint global) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->outer) {
    return HTCLIENT;
  }
  QRect rect = WindowRect(window);
  if (!rect.contains(global)) {
    return HTNOWHERE;
  }
  QPoint p = global - rect.topLeft();
  if (b->topLevel && !b->outer->mask().isEmpty()) {
    QPoint onWidget = b->outer->mapFromGlobal(global);
    if (!b->outer->mask().contains(onWidget)) {
      return HTNOWHERE;
    }
  }
  if (!b->ownFrame) {
    return HTCLIENT;
  }
  QRect client = QRect(QPoint(0, 0), rect.size()).marginsRemoved(b->frame);
  if (client.contains(p)) {
    return HTCLIENT;
  }
  if ((StyleOf(window) & WS_THICKFRAME) == 0) {
    return HTBORDER;
  }
  int w = rect.width();
  int h = rect.height();
  bool nearLeft = p.x() < kCornerLength;
  bool nearRight = p.x() >= w - kCornerLength;
  bool nearTop = p.y() < kCornerLength;
  bool nearBottom = p.y() >= h - kCornerLength;
  if (p.y() < b->frame.top()) {
    return nearLeft ? HTTOPLEFT : nearRight ? HTTOPRIGHT : HTTOP;
  }
  if (p.y() >= h - b->frame.bottom()) {
    return nearLeft ? HTBOTTOMLEFT : nearRight ? HTBOTTOMRIGHT : HTBOTTOM;
  }
  if (p.x() < b->frame.left()) {
    return nearTop ? HTTOPLEFT : nearBottom ? HTBOTTOMLEFT : HTLEFT;
  }
  return nearTop ? HTTOPRIGHT : nearBottom ? HTBOTTOMRIGHT : HTRIGHT;
}

// The default frame: the margins in the face colour inside a one-pixel frame line.
void PaintPlainFrame(HWND window) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->ownFrame || b->frame.isNull()) {
    return;
  }
  HDC dc = GetWindowDC(window);
  if (dc == nullptr) {
    return;
  }
  QRect all(QPoint(0, 0), WindowRect(window).size());
  QRegion margins = QRegion(all).subtracted(all.marginsRemoved(b->frame));
  for (const QRect& part : margins) {
    RECT r = RectOf(part);
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  }
  RECT outline = RectOf(all);
  FrameRect(dc, &outline, reinterpret_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
  ReleaseDC(window, dc);
}

} // namespace

bool HasOwnFrame(DWORD style, bool child) {
  return !child && (style & WS_CAPTION) != WS_CAPTION;
}

void PlaceClient(Binding& b) {
  if (!b.outer) {
    return;
  }
  QMargins m = b.ownFrame ? b.frame : QMargins();
  m.setTop(m.top() + b.menuRow);
  b.outer->setContentsMargins(m);
  if (b.client && b.client != b.outer) {
    b.client->setGeometry(b.outer->contentsRect());
  }
}

void AskFrame(HWND window, const WINDOWPOS* pos) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->ownFrame || !b->outer) {
    return;
  }
  QRect outer = b->outer->geometry();
  RECT now = RectOf(outer);
  QRect oldClient =
      b->client ? QRect(b->client->mapToGlobal(QPoint(0, 0)), b->client->size()) : outer;
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = now;
  params.rgrc[1] = now;
  params.rgrc[2] = RectOf(oldClient);
  WINDOWPOS change =
      pos != nullptr
          ? *pos
          : WINDOWPOS{
                window, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top, 0};
  params.lppos = &change;
  SendMessageA(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
  if ((b = FindBinding(window)) == nullptr || !b->outer) {
    return;
  }
  // An answer outside the window is clamped to it.
  const RECT& a = params.rgrc[0];
  int left = std::clamp(static_cast<int>(a.left), now.left, now.right);
  int top = std::clamp(static_cast<int>(a.top), now.top, now.bottom);
  int right = std::clamp(static_cast<int>(a.right), left, static_cast<int>(now.right));
  int bottom = std::clamp(static_cast<int>(a.bottom), top, static_cast<int>(now.bottom));
  b->frame = QMargins(left - now.left, top - now.top, now.right - right, now.bottom - bottom);
  b->frameInvalid = true;
  ApiScope scope(window);
  PlaceClient(*b);
  b->outer->update();
}

QRegion FrameRegion(HWND window) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->ownFrame || !b->outer) {
    return {};
  }
  QRect all = b->outer->rect();
  return QRegion(all).subtracted(all.marginsRemoved(b->frame));
}

bool FramePainting(HWND window) {
  return window != nullptr && gFramePainting == window;
}

void InvalidateFrame(HWND window) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->ownFrame || !b->outer) {
    return;
  }
  b->frameInvalid = true;
  QRect all = b->outer->rect();
  b->outer->update(QRegion(all).subtracted(all.marginsRemoved(b->frame)));
}

void PaintFrame(HWND window, QWidget* outer, const QRegion& region) {
  Binding* b = FindBinding(window);
  if (b == nullptr || !b->ownFrame) {
    return;
  }
  if (b->frameInvalid) {
    b->frameInvalid = false;
    // A paint of the window: what its window DCs draw shows at its end, with nothing scheduled.
    LivePaintScope paint(window, outer, region.boundingRect());
    HWND outerPaint = std::exchange(gFramePainting, window);
    SendMessageA(window, WM_NCPAINT, 1, 0);
    gFramePainting = outerPaint;
  }
  if (!IsWindow(window) || (b = FindBinding(window)) == nullptr) {
    return;
  }
  QRect all = outer->rect();
  EndFramePaint(window, outer, region.subtracted(all.marginsRemoved(b->frame)));
}

QScreen* ScreenOfRect(const QRect& rect) {
  if (QScreen* at = QGuiApplication::screenAt(rect.center())) {
    return at;
  }
  QScreen* nearest = QGuiApplication::primaryScreen();
  long best = LONG_MAX;
  for (QScreen* s : QGuiApplication::screens()) {
    QRect g = s->geometry();
    QPoint c = rect.center();
    long dx = c.x() < g.left() ? g.left() - c.x() : c.x() > g.right() ? c.x() - g.right() : 0;
    long dy = c.y() < g.top() ? g.top() - c.y() : c.y() > g.bottom() ? c.y() - g.bottom() : 0;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = s;
    }
  }
  return nearest;
}

MINMAXINFO AskMinMaxInfo(HWND window) {
  MINMAXINFO info{};
  QRect area(0, 0, 1024, 768);
  if (QScreen* screen = ScreenOfRect(WindowRect(window))) {
    area = screen->availableGeometry();
  }
  info.ptMaxSize = POINT{area.width(), area.height()};
  info.ptMaxPosition = POINT{area.left(), area.top()};
  info.ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
  info.ptMaxTrackSize = POINT{kUnbounded, kUnbounded};
  SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // A maximum below the minimum is the minimum.
  info.ptMaxTrackSize.x = std::max(info.ptMaxTrackSize.x, info.ptMinTrackSize.x);
  info.ptMaxTrackSize.y = std::max(info.ptMaxTrackSize.y, info.ptMinTrackSize.y);
  return info;
}

bool FollowFrameTrack(QEvent* event) {
  if (gTrack.window == nullptr) {
    return false;
  }
  if (!IsWindow(gTrack.window) || FindBinding(gTrack.window) == nullptr) {
    gTrack = FrameTrack{};
    return false;
  }
  switch (event->type()) {
  case QEvent::MouseMove:
    FollowPointer(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    return true;
  case QEvent::MouseButtonRelease:
    FollowPointer(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    gTrack = FrameTrack{};
    EndCaptionTracking();
    return true;
  case QEvent::MouseButtonDblClick:
    // The second press of a double click on the caption: it is the double click's, not a move's.
    gTrack = FrameTrack{};
    return false;
  case QEvent::MouseButtonPress:
    return true;
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      FrameTrack track = gTrack;
      gTrack = FrameTrack{};
      PlaceWindowRect(track.window, track.initial);
    }
    return true;
  case QEvent::KeyRelease:
    return true;
  default:
    return false;
  }
}

void EndCaptionTracking() {
  gCaptionPress = CaptionPress{};
}

bool FrameDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
  case WM_NCCALCSIZE: {
    // The nominal frame of the style, so a window keeps the client Windows would give it.
    RECT* r = wParam != 0 ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                          : reinterpret_cast<RECT*>(lParam);
    if (r != nullptr) {
      Frame f =
          FrameOf(StyleOf(window), static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), false);
      r->left += f.side;
      r->top += f.top;
      r->right -= f.side;
      r->bottom -= f.bottom;
    }
    return true;
  }
  case WM_NCHITTEST:
    *result = HitTest(window, PointOf(lParam));
    return true;
  case WM_NCPAINT:
    PaintPlainFrame(window);
    return true;
  case WM_NCACTIVATE:
    InvalidateFrame(window);
    *result = TRUE;
    return true;
  case WM_NCLBUTTONDOWN:
    if (wParam == HTCAPTION) {
      SendMessageA(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
    } else if (IsSizingCode(wParam)) {
      SendMessageA(window, WM_SYSCOMMAND, SC_SIZE | (wParam - 9), lParam);
    } else if (wParam == HTCLOSE && PointOf(lParam) == QPoint(kNowhere, kNowhere)) {
      SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, lParam); // the window manager's close
    } else if (CaptionCommand(window, wParam) != 0) {
      gCaptionPress = CaptionPress{window, wParam};
    }
    return true;
  case WM_NCLBUTTONUP:
    if (gCaptionPress.window == window && gCaptionPress.code == wParam) {
      EndCaptionTracking();
      SendMessageA(window, WM_SYSCOMMAND, CaptionCommand(window, wParam), lParam);
    }
    return true;
  case WM_NCLBUTTONDBLCLK:
    if (wParam == HTCAPTION && (StyleOf(window) & WS_MAXIMIZEBOX) != 0) {
      SendMessageA(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, lParam);
    }
    return true;
  case WM_SYSCOMMAND:
    switch (wParam & 0xFFF0) {
    case SC_MOVE:
      StartTrack(window, 0);
      return true;
    case SC_SIZE:
      if ((wParam & 0xF) != 0) {
        StartTrack(window, static_cast<int>(wParam & 0xF) + 9);
      }
      return true;
    default:
      return false;
    }
  default:
    return false;
  }
}

} // namespace qnvuser

using namespace qnvuser;

extern "C" {

// The shape masks the window's widget: an own frame's is the window rectangle, any other's the
// client area inside the nominal frame.
int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
  if (!IsWindow(hWnd)) {
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  Binding* b = FindBinding(hWnd);
  if (b == nullptr || !b->outer) {
    return Fail(ERROR_ACCESS_DENIED, 0); // another thread's window, or one without a widget
  }
  std::optional<QRegion> shape;
  if (hRgn != nullptr) {
    auto body = Find<RegionObject>(hRgn);
    if (!body) {
      return Fail(ERROR_INVALID_HANDLE, 0);
    }
    shape = body->region;
    DeleteObject(hRgn); // the window's now: the caller's handle goes
  }
  b->shape = shape;
  RECT r{};
  GetWindowRect(hWnd, &r);
  QPoint origin = b->outer->mapToGlobal(QPoint(0, 0));
  QPoint offset(origin.x() - r.left, origin.y() - r.top);
  {
    ApiScope scope(hWnd);
    if (shape) {
      b->outer->setMask(shape->translated(-offset));
    } else {
      b->outer->clearMask();
    }
  }
  if (bRedraw) {
    InvalidateFrame(hWnd);
    InvalidateRect(hWnd, nullptr, TRUE);
  }
  return 1;
}

int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn) {
  Binding* b = FindBinding(hWnd);
  auto body = Find<RegionObject>(hRgn);
  if (b == nullptr || !body || !b->shape) {
    return RGN_ERROR;
  }
  body->region = *b->shape;
  return body->region.isEmpty()          ? NULLREGION
         : body->region.rectCount() == 1 ? SIMPLEREGION
                                         : COMPLEXREGION;
}

} // extern "C"
