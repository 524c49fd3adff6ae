// The frame manager: own frames from WM_NCCALCSIZE, their hit tests, moves and sizes by the
// caption and edges (the manual fallback offscreen), the caption buttons, WM_NCPAINT, the system
// menu, the sizing cursors, the capture's client messages, and the orders of the messages.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Rects.h"
#include "qnvuser/User.h"
#include "testing/FrameWindow.h"
#include "testing/Pixels.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::TestFrameWindow;
using qnvuser::testing::UiScript;
using usertest::Same;
using usertest::ScreenPoint;
using usertest::Text;
using usertest::WindowRect;

constexpr DWORD kPopupFrame = WS_POPUP | WS_THICKFRAME | WS_SYSMENU;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The user's mouse at a point of the window rectangle, given to the deepest widget there, as
// Qt gives it; moves and the release go to the widget pressed, as Qt's implicit grab does.
class Pointer {
public:
  explicit Pointer(HWND window) : window_(window) {}
  // At runs while widget_ is still null, so Global re-reads the window's origin; every later point
  // until the release reuses that origin.
  void Press(POINT at) {
    widget_ = At(at);
    QTest::mousePress(widget_, Qt::LeftButton, Qt::NoModifier, Local(at));
  }
  void Move(POINT at) {
    // Between presses the move goes to whatever widget is under the point, with no button held;
    // during a press it goes to the pressed widget with the left button in its buttons, as a drag.
    QWidget* w = widget_ != nullptr ? widget_ : At(at);
    QMouseEvent move(QEvent::MouseMove, Local(at, w), w->mapToGlobal(Local(at, w)), Qt::NoButton,
                     widget_ != nullptr ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  void Release(POINT at) {
    // A release with no press in progress goes to the widget under the point; clearing widget_
    // afterwards makes the next lookup re-read the window's origin.
    QWidget* w = widget_ != nullptr ? widget_ : At(at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, Local(at, w));
    widget_ = nullptr;
  }
  void Click(POINT at) {
    Press(at);
    Release(at);
  }
  // As Qt gives one: a click, then the second press as a double click, then its release.
  void DoubleClick(POINT at) {
    // The first click leaves widget_ null, so the second press looks up its widget afresh; the
    // Release then ends that second press and clears widget_.
    Click(at);
    widget_ = At(at);
    QTest::mouseDClick(widget_, Qt::LeftButton, Qt::NoModifier, Local(at));
    Release(at);
  }

private:
  // The window point on the screen: taken when the window is where it was at the press.
  QPoint Global(POINT at) {
    // The origin is refreshed only outside a press: during a drag the window moves under the
    // pointer, and the press-time origin keeps every point fixed on the screen. Example: a caption
    // press at (100, 10) of a window at (100, 100) is screen (200, 110), and a move to (70, 50)
    // stays screen (170, 150) however far the window has gone.
    if (widget_ == nullptr) {
      origin_ = WindowRect(window_);
    }
    return {origin_.left + at.x, origin_.top + at.y};
  }
  // The deepest child of the outer widget at the point, or the outer widget itself when no child
  // is there, as Qt picks the receiver of a real press.
  QWidget* At(POINT at) {
    QWidget* outer = qnvuser::WidgetOf(window_);
    QPoint g = Global(at);
    QWidget* child = outer->childAt(outer->mapFromGlobal(g));
    return child != nullptr ? child : outer;
  }
  // With no widget given it maps into the pressed widget, so it needs either a widget or a press
  // in progress.
  QPoint Local(POINT at, QWidget* w = nullptr) {
    w = w != nullptr ? w : widget_;
    return w->mapFromGlobal(Global(at));
  }

  HWND window_;
  // The widget of the press in progress, null between presses; the moves and the release go to it,
  // as under Qt's implicit grab.
  QWidget* widget_ = nullptr;
  // The window rectangle's screen position, refreshed by Global only while widget_ is null.
  RECT origin_{};
};

TEST(UserFrame, AnOwnFrameHasItsMarginsAndPaintsThem) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  ASSERT_NE(w, nullptr);
  RECT client{};
  GetClientRect(w, &client);
  // A 300 x 200 window less margins of 8 at each side, 20 on top and 8 below: 300 - 16 = 284 and
  // 200 - 28 = 172.
  EXPECT_EQ(client.right, 284);
  EXPECT_EQ(client.bottom, 172);
  EXPECT_TRUE(Same(WindowRect(w), RECT{100, 100, 400, 300})) << Text(WindowRect(w));
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  // The client origin is the window's (100, 100) moved by the left and top margins.
  EXPECT_EQ(origin.x, 108);
  EXPECT_EQ(origin.y, 120);
  RECT box = frame.CloseBox();
  // The first paint comes asynchronously, so the test waits for the red frame at its corner before
  // reading any other pixel.
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(w, 2, 2) == kRed; }));
  EXPECT_EQ(PixelAt(w, (box.left + box.right) / 2, (box.top + box.bottom) / 2), kGreen);
  EXPECT_EQ(PixelAt(w, 150, 100), kWhite);
  // The left margin at x 4 and the bottom margin at y 196 (200 - 8 + 4) are frame too.
  EXPECT_EQ(PixelAt(w, 4, 150), kRed);
  EXPECT_EQ(PixelAt(w, 150, 196), kRed);
  qnvuser::testing::Screenshot("own-frame");
}

TEST(UserFrame, DraggingTheCaptionMovesTheWindowBySystemMove) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  // Drops what was heard at creation, so SystemCommands holds only what the drag brings.
  frame.Forget();
  // The kit's drag takes client points: (100, 10) of the window is above the client.
  qnvuser::testing::Drag(w, POINT{100 - 8, 10 - 20}, w, POINT{150 - 8, 40 - 20});
  // Window point (100, 10) dragged to (150, 40) moves the window by (50, 30), from (100, 100) to
  // (150, 130); the move lands asynchronously, so the test pumps until it does.
  ASSERT_TRUE(PumpUntil([&] { return WindowRect(w).left == 150; })) << Text(WindowRect(w));
  EXPECT_TRUE(Same(WindowRect(w), RECT{150, 130, 450, 330})) << Text(WindowRect(w));
  // The move goes through exactly one WM_SYSCOMMAND: SC_MOVE combined with the caption hit code.
  EXPECT_EQ(frame.SystemCommands(), (std::vector<WPARAM>{SC_MOVE | HTCAPTION}));
  // The client came along.
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  // 150 plus the 8-pixel left margin.
  EXPECT_EQ(origin.x, 158);
}

TEST(UserFrame, TheCloseBoxClosesOnlyOnAReleaseOverIt) {
  struct Case {
    const char* name;
    bool releaseOnTheBox;
  };
  for (const Case& c : {Case{"released on the box", true}, Case{"released off it", false}}) {
    SCOPED_TRACE(c.name);
    TestFrameWindow frame(kPopupFrame, 300, 200);
    HWND w = frame.Window();
    RECT box = frame.CloseBox();
    // A point 4 pixels inside the box's top-left corner.
    POINT on{box.left + 4, box.top + 4};
    frame.Forget();
    Pointer hand(w);
    hand.Press(on);
    EXPECT_TRUE(frame.SystemCommands().empty()) << "nothing at the press";
    // The move and the release go to the widget pressed on the box, whether they are at the box or
    // at (100, 100) in the client.
    hand.Move(c.releaseOnTheBox ? on : POINT{100, 100});
    hand.Release(c.releaseOnTheBox ? on : POINT{100, 100});
    if (c.releaseOnTheBox) {
      // The window is destroyed within the release itself, with no pumping.
      EXPECT_FALSE(IsWindow(w));
    } else {
      EXPECT_TRUE(IsWindow(w));
      EXPECT_TRUE(frame.SystemCommands().empty());
      // A later release on the box, without a press there, is no click either.
      hand.Move(on);
      // Pointer's press is over, so this release reaches the outer widget with no press before it.
      QTest::mouseRelease(qnvuser::WidgetOf(w), Qt::LeftButton, Qt::NoModifier, QPoint(on.x, on.y));
      EXPECT_TRUE(IsWindow(w));
    }
  }
}

TEST(UserFrame, TheWindowManagersCloseIsOneCloseFromNowhere) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  frame.Forget();
  // Closes the window as the window manager does, with no mouse involved.
  qnvuser::testing::CloseByUser(w);
  EXPECT_FALSE(IsWindow(w));
  std::vector<TestFrameWindow::Heard> downs;
  for (const auto& h : frame.Messages()) {
    if (h.message == WM_NCLBUTTONDOWN) {
      downs.push_back(h);
    }
  }
  // Exactly one non-client press, on the close box, at the point (-32768, -32768) packed by
  // ScreenPoint rather than any place on the window.
  ASSERT_EQ(downs.size(), 1U);
  EXPECT_EQ(downs[0].wParam, WPARAM{HTCLOSE});
  EXPECT_EQ(downs[0].lParam, ScreenPoint(-32768, -32768));
  EXPECT_EQ(frame.SystemCommands(), (std::vector<WPARAM>{SC_CLOSE}));
}

// Makes a window whose class procedure is DefWindowProcA alone; the class is registered at the
// first call only, and a failed registration shows only as a null window.
HWND PlainWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "FrameTestPlain";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  // WS_VISIBLE is added whatever the style.
  return CreateWindowExA(0, "FrameTestPlain", "plain", style | WS_VISIBLE, x, y, cx, cy, parent,
                         nullptr, nullptr, nullptr);
}

TEST(UserFrame, TheDefaultHitTestNamesEachZone) {
  // A thick frame's nominal margins are 3 pixels; its corners reach 15 along each edge.
  HWND thick = PlainWindow(WS_POPUP | WS_THICKFRAME, 100, 100, 200, 100);
  HWND thin = PlainWindow(WS_POPUP | WS_BORDER, 100, 300, 200, 100);
  HWND managed = PlainWindow(WS_OVERLAPPEDWINDOW, 400, 100, 200, 100);
  struct Case {
    HWND window;
    int x, y; // in the window rectangle
    LRESULT code;
  };
  // Along the 200 x 100 window: (1, 10) is on the left edge but within 15 of the top, so top-left;
  // (1, 90) is within 15 of the bottom (90 >= 85); (190, 99) is within 15 of the right (190 >=
  // 185); (-1, 50) and (100, 100) lie just outside, as the right and bottom edges are exclusive.
  const Case kCases[] = {
      {thick, 100, 50, HTCLIENT},      {thick, 1, 1, HTTOPLEFT},        {thick, 100, 1, HTTOP},
      {thick, 198, 1, HTTOPRIGHT},     {thick, 1, 10, HTTOPLEFT},       {thick, 1, 50, HTLEFT},
      {thick, 1, 90, HTBOTTOMLEFT},    {thick, 198, 50, HTRIGHT},       {thick, 100, 98, HTBOTTOM},
      {thick, 199, 99, HTBOTTOMRIGHT}, {thick, 190, 99, HTBOTTOMRIGHT}, {thick, -1, 50, HTNOWHERE},
      {thick, 100, 100, HTNOWHERE},    {thin, 0, 50, HTBORDER},         {thin, 100, 0, HTBORDER},
      {thin, 100, 50, HTCLIENT},       {managed, 50, 50, HTCLIENT},
  };
  for (const Case& c : kCases) {
    RECT r = WindowRect(c.window);
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // Each point is moved onto the screen by the window's top-left and packed by ScreenPoint
    // before it goes to the default procedure.
    EXPECT_EQ(SendMessageA(c.window, WM_NCHITTEST, 0, ScreenPoint(r.left + c.x, r.top + c.y)),
              c.code);
  }
}

TEST(UserFrame, ADoubleClickOnTheCaptionMaximisesAndRestores) {
  TestFrameWindow frame(kPopupFrame | WS_MAXIMIZEBOX, 300, 200);
  HWND w = frame.Window();
  RECT before = WindowRect(w);
  frame.Forget();
  Pointer hand(w);
  // The point lies in the caption's 20-pixel top margin.
  hand.DoubleClick(POINT{100, 10});
  ASSERT_TRUE(IsZoomed(w));
  EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZE, 0);
  QRect area = QApplication::primaryScreen()->availableGeometry();
  RECT r = WindowRect(w);
  // QRect's right() and bottom() are the last pixels inside, so one more gives a RECT's exclusive
  // edges.
  EXPECT_TRUE(Same(r, RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1}))
      << Text(r);
  EXPECT_EQ(frame.SystemCommands().back(), WPARAM{SC_MAXIMIZE});
  bool maximisedSize = false;
  for (const auto& h : frame.Messages()) {
    // Any WM_SIZE with SIZE_MAXIMIZED among the heard messages counts.
    maximisedSize = maximisedSize || (h.message == WM_SIZE && h.wParam == SIZE_MAXIMIZED);
  }
  EXPECT_TRUE(maximisedSize);
  // The window's caption is at its new place now.
  Pointer again(w);
  // A fresh press re-reads the window rectangle, so (100, 10) is now on the maximised window's
  // caption.
  again.DoubleClick(POINT{100, 10});
  EXPECT_FALSE(IsZoomed(w));
  EXPECT_TRUE(Same(WindowRect(w), before)) << Text(WindowRect(w));
  EXPECT_EQ(frame.SystemCommands().back(), WPARAM{SC_RESTORE});
}

TEST(UserFrame, TheFallbackMovesEachEdgeAndStopsAtTheMinimum) {
  struct Case {
    const char* name;
    POINT press; // in the window rectangle (300 x 200 at (100, 100))
    POINT by;
    RECT expect;
  };
  // Each case presses in a margin and drags by its offset. Left at x 1 by -20 gives left 80; the
  // right edge ignores the 5 of (20, 5); the minimum cases push 500 inward and stop at width 400 -
  // 288 = 112 or height 300 - 273 = 27; the caption moves the whole rectangle by (-30, 40).
  const Case kCases[] = {
      {"left", {1, 100}, {-20, 0}, {80, 100, 400, 300}},
      {"right", {298, 100}, {20, 5}, {100, 100, 420, 300}},
      {"top", {150, 1}, {0, -10}, {100, 90, 400, 300}},
      {"bottom", {150, 198}, {7, 10}, {100, 100, 400, 310}},
      {"top left", {1, 1}, {10, 10}, {110, 110, 400, 300}},
      {"top right", {298, 1}, {10, 10}, {100, 110, 410, 300}},
      {"bottom left", {1, 198}, {10, 10}, {110, 100, 400, 310}},
      {"bottom right", {298, 198}, {-10, -10}, {100, 100, 390, 290}},
      {"left, past the minimum width", {1, 100}, {500, 0}, {288, 100, 400, 300}},
      {"top, past the minimum height", {150, 1}, {0, 500}, {100, 273, 400, 300}},
      {"the caption", {100, 10}, {-30, 40}, {70, 140, 370, 340}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFrameWindow frame(kPopupFrame, 300, 200);
    HWND w = frame.Window();
    Pointer hand(w);
    hand.Press(c.press);
    // A halfway move comes before the final one, so the resize follows more than one move.
    hand.Move(POINT{c.press.x + c.by.x / 2, c.press.y + c.by.y / 2});
    hand.Move(POINT{c.press.x + c.by.x, c.press.y + c.by.y});
    hand.Release(POINT{c.press.x + c.by.x, c.press.y + c.by.y});
    ASSERT_TRUE(PumpUntil([&] { return Same(WindowRect(w), c.expect); })) << Text(WindowRect(w));
    RECT client{};
    GetClientRect(w, &client);
    // The client width is the window width less the 8-pixel side margins: 320 - 16 = 304 for the
    // left case.
    EXPECT_EQ(client.right, c.expect.right - c.expect.left - 16) << "the client follows";
  }
}

TEST(UserFrame, EscapeTakesAMoveBack) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  Pointer hand(w);
  // A caption press and a move by (60, 40), with no release, leave the move in progress.
  hand.Press(POINT{100, 10});
  hand.Move(POINT{160, 50});
  ASSERT_TRUE(PumpUntil([&] { return WindowRect(w).left == 160; }));
  // Escape ends the move and puts the window back at its rectangle from the press.
  qnvuser::testing::Key(w, VK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] {
    return Same(WindowRect(w), RECT{100, 100, 400, 300});
  })) << Text(WindowRect(w));
  hand.Release(POINT{160, 50}); // the move is over: the release moves nothing
  EXPECT_TRUE(Same(WindowRect(w), RECT{100, 100, 400, 300}));
}

// The paint events a widget gets.
class PaintCounter : public QObject {
public:
  // Counts the widget's paint events from construction on.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    count += event->type() == QEvent::Paint ? 1 : 0;
    // Returning false lets every event through to the widget unchanged.
    return false;
  }
};

TEST(UserFrame, TheFrameIsPaintedOnlyWhileInvalid) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  // The frame draws itself at each WM_NCPAINT and WM_NCACTIVATE: its drawings schedule nothing.
  ASSERT_TRUE(PumpUntil([&] { return frame.Count(WM_NCPAINT) >= 1; }));
  // After the first frame paint, another 200 ms may bring at most one more WM_NCPAINT, so the
  // frame's own drawing does not keep asking for paints.
  QTest::qWait(200);
  EXPECT_LE(frame.Count(WM_NCPAINT), 2);
  frame.Forget();
  Pointer hand(w);
  // Moves with no press over the client, the left margin, the caption and the client again.
  for (POINT p : {POINT{150, 100}, POINT{2, 100}, POINT{150, 10}, POINT{160, 110}}) {
    hand.Move(p);
  }
  QTest::qWait(100);
  EXPECT_EQ(frame.Count(WM_NCPAINT), 0) << "hovers leave the frame alone";
  // Drawing in the client outside a paint shows at a paint of its own, the frame left alone.
  HDC dc = GetDC(w);
  RECT spot{10, 10, 30, 30};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &spot, blue);
  ReleaseDC(w, dc);
  DeleteObject(blue);
  // The spot's centre, client (20, 20), is (28, 40) in the window, past the 8 and 20 margins; it
  // shows only once it has been painted.
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(w, 8 + 20, 20 + 20) == RGB(0, 0, 255); }));
  QTest::qWait(100);
  EXPECT_EQ(frame.Count(WM_NCPAINT), 0) << "a client drawing leaves the frame alone";
  // An invalid frame paints again, once: what it draws in its WM_NCPAINT asks for no paint.
  PaintCounter paints(qnvuser::WidgetOf(w));
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  ASSERT_TRUE(PumpUntil([&] { return frame.Count(WM_NCPAINT) == 1; }));
  QTest::qWait(100);
  EXPECT_EQ(frame.Count(WM_NCPAINT), 1);
  // The frame invalidation brings exactly one Qt paint event as well.
  EXPECT_EQ(paints.count, 1);
  // A size change asks the frame again and paints it.
  frame.Forget();
  SetWindowPos(w, nullptr, 0, 0, 320, 210, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The new size's WM_NCCALCSIZE is sent within SetWindowPos, once, before any pumping.
  EXPECT_EQ(frame.Count(WM_NCCALCSIZE), 1);
  ASSERT_TRUE(PumpUntil([&] { return frame.Count(WM_NCPAINT) >= 1; }));
  // x 318 lies in the new right margin, which runs from 320 - 8 = 312 to 319.
  EXPECT_EQ(PixelAt(w, 318, 100), kRed);
}

TEST(UserFrame, TheDefaultFrameIsAPlainBorder) {
  HWND w = PlainWindow(WS_POPUP | WS_BORDER, 100, 100, 200, 100);
  // A one-pixel black border, waited for at the left edge and then checked at the bottom-right
  // corner pixel.
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(w, 0, 50) == RGB(0, 0, 0); }));
  EXPECT_EQ(PixelAt(w, 199, 99), RGB(0, 0, 0));
}

// The messages a window hears, in order, of those it watches.
std::vector<UINT> gOrder;
std::vector<UINT> gOrderWatched;
// Records each message found in gOrderWatched, once per listing, and leaves all handling to the
// default procedure; an empty list records nothing.
LRESULT CALLBACK OrderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  for (UINT m : gOrderWatched) {
    if (m == message) {
      gOrder.push_back(message);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Makes a window of the recording class at (100, 100), registered at the first call; it is shown
// only if the style has WS_VISIBLE.
HWND OrderWindow(DWORD style, int cx, int cy) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OrderProc;
    wc.lpszClassName = "FrameTestOrder";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "FrameTestOrder", "order", style, 100, 100, cx, cy, nullptr, nullptr,
                         nullptr, nullptr);
}

TEST(UserFrame, TheMessagesComeInWindowsOrder) {
  gOrderWatched = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,   WM_WINDOWPOSCHANGED, WM_MOVE,
                   WM_SIZE,     WM_NCACTIVATE, WM_ACTIVATE, WM_GETMINMAXINFO};
  gOrder.clear();
  HWND w = OrderWindow(WS_POPUP | WS_THICKFRAME | WS_MAXIMIZEBOX, 300, 200);
  // Creation alone sends exactly these three of the watched messages, in this order.
  EXPECT_EQ(gOrder, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
  gOrder.clear();
  ShowWindow(w, SW_SHOW);
  ASSERT_FALSE(gOrder.empty());
  // Showing starts by asking for the size limits.
  EXPECT_EQ(gOrder.front(), UINT{WM_GETMINMAXINFO});
  gOrder.clear();
  SetWindowPos(w, nullptr, 120, 110, 310, 220, SWP_NOZORDER | SWP_NOACTIVATE);
  // A move with a size change and no activation: the frame is asked first, then the position
  // change with its WM_MOVE and WM_SIZE, and nothing else watched comes between them.
  EXPECT_EQ(gOrder, (std::vector<UINT>{WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  gOrder.clear();
  ShowWindow(w, SW_SHOWMAXIMIZED);
  ASSERT_FALSE(gOrder.empty());
  EXPECT_EQ(gOrder.front(), UINT{WM_GETMINMAXINFO});
  EXPECT_EQ(gOrder.back(), UINT{WM_SIZE});
  gOrder.clear();
  ShowWindow(w, SW_RESTORE);
  // Restoring brings back the rectangle set above, (120, 110) with 310 x 220.
  EXPECT_TRUE(Same(WindowRect(w), RECT{120, 110, 430, 330})) << Text(WindowRect(w));
  gOrder.clear();
  HWND other = OrderWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100);
  // Activation goes back to w from the newer visible window.
  SetActiveWindow(w);
  ASSERT_TRUE(PumpUntil(
      [&] { return std::find(gOrder.begin(), gOrder.end(), UINT{WM_ACTIVATE}) != gOrder.end(); }));
  // The index of m's first arrival, or gOrder's size if it never came, so a missing WM_NCACTIVATE
  // fails the next check.
  auto first = [&](UINT m) { return std::find(gOrder.begin(), gOrder.end(), m) - gOrder.begin(); };
  EXPECT_LT(first(WM_NCACTIVATE), first(WM_ACTIVATE));
  DestroyWindow(other);
  DestroyWindow(w);
}

// A hook that subclasses a captioned window at its WM_CREATE and takes its dialog frame away,
// as a skin does.
WNDPROC gPrevious = nullptr;
std::vector<UINT> gSubclassed;
std::vector<UINT> gHooked;
// Records every message reaching the subclassed window and hands it to the procedure it replaced.
LRESULT CALLBACK SkinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  gSubclassed.push_back(message);
  return CallWindowProcA(gPrevious, window, message, wParam, lParam);
}
// Sees each sent message before the window's procedure does; only the first WM_CREATE of a
// FrameTestOrder window, while gPrevious is null, is subclassed, so later windows of the class
// keep OrderProc.
LRESULT CALLBACK SkinHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
  gHooked.push_back(cwp->message);
  if (cwp->message == WM_CREATE && gPrevious == nullptr) {
    char name[64] = {};
    GetClassNameA(cwp->hwnd, name, sizeof name);
    if (std::string(name) == "FrameTestOrder") {
      gPrevious = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(cwp->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SkinProc)));
      LONG style = GetWindowLongA(cwp->hwnd, GWL_STYLE);
      // Clearing WS_DLGFRAME out of WS_OVERLAPPEDWINDOW removes the caption but leaves WS_BORDER
      // and WS_THICKFRAME.
      SetWindowLongA(cwp->hwnd, GWL_STYLE, style & ~WS_DLGFRAME);
    }
  }
  // Every message goes on to the next hook, whatever happened here.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(UserFrame, AHookThatTakesTheCaptionAwayGetsAnOwnFrameAtFrameChanged) {
  gPrevious = nullptr;
  gSubclassed.clear();
  gHooked.clear();
  // An empty watch list keeps OrderProc from recording, so only the hook and the subclass record.
  gOrderWatched.clear();
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, SkinHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND w = OrderWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200);
  ASSERT_NE(gPrevious, nullptr);
  EXPECT_TRUE(Same(WindowRect(w), RECT{100, 100, 400, 300})) << Text(WindowRect(w));
  RECT client{};
  // The client from creation keeps the captioned margins, 3 at the sides and bottom and 21 on top:
  // 300 - 6 = 294, 200 - 24 = 176, origin (103, 121).
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 294) << "the captioned client until the frame is asked again";
  EXPECT_EQ(client.bottom, 176);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.x, 103);
  EXPECT_EQ(origin.y, 121);
  EXPECT_TRUE(IsWindowVisible(w));
  // WM_NCCALCSIZE came before WM_CREATE, so the subclass, installed at WM_CREATE, never saw it.
  EXPECT_EQ(std::count(gSubclassed.begin(), gSubclassed.end(), UINT{WM_NCCALCSIZE}), 0);

  // SWP_FRAMECHANGED asks the frame again through the subclass, leaving position, size, z-order
  // and activation alone.
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(std::count(gSubclassed.begin(), gSubclassed.end(), UINT{WM_NCCALCSIZE}), 1);
  GetClientRect(w, &client);
  // Now 3 pixels on every side, so the height becomes 200 - 6 = 194.
  EXPECT_EQ(client.right, 294);
  EXPECT_EQ(client.bottom, 194) << "a thick frame's margins all round";
  EXPECT_TRUE(Same(WindowRect(w), RECT{100, 100, 400, 300})) << Text(WindowRect(w));
  EXPECT_TRUE(IsWindowVisible(w));

  // The hook saw sent messages, never the input the window got.
  gHooked.clear();
  // A click is input delivered by dispatch rather than sent, so a WH_CALLWNDPROC hook sees none of
  // its mouse messages or WM_PAINT, while the subclass still gets WM_LBUTTONDOWN.
  qnvuser::testing::Click(w);
  for (UINT m : gHooked) {
    EXPECT_FALSE((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_PAINT) << m;
  }
  EXPECT_NE(std::count(gSubclassed.begin(), gSubclassed.end(), UINT{WM_LBUTTONDOWN}), 0);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  DestroyWindow(w);
}

TEST(UserFrame, ModeSwitchesKeepTheWindowRectangleAndVisibility) {
  HWND w = PlainWindow(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200);
  RECT r = WindowRect(w);
  struct Step {
    const char* name;
    DWORD style;
  };
  for (const Step& s : {Step{"own", WS_POPUP | WS_THICKFRAME | WS_VISIBLE},
                        Step{"own, thin", WS_POPUP | WS_BORDER | WS_VISIBLE},
                        Step{"managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE}}) {
    SCOPED_TRACE(s.name);
    // Each step replaces the whole style, keeping WS_VISIBLE; the rectangle taken before the first
    // step must survive every step.
    SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(s.style));
    EXPECT_TRUE(Same(WindowRect(w), r)) << Text(WindowRect(w));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(qnvuser::WidgetOf(w)->isVisible());
  }
}

// Capture: the holder's mouse comes as client messages, over its margins too.
std::vector<std::pair<UINT, POINT>> gMouse;
std::vector<HWND> gLost;
// Records button-downs, client or non-client, with signed coordinates: the SHORT casts keep a
// point left of or above the client negative.
LRESULT CALLBACK MouseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN) {
    gMouse.emplace_back(
        message, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
  }
  if (message == WM_CAPTURECHANGED) {
    // Records each window that loses the capture.
    gLost.push_back(window);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UserFrame, TheCaptureGetsTheMouseOverItsMarginsAndLosesItAtDeactivation) {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MouseProc;
    wc.lpszClassName = "FrameTestMouse";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  HWND w = CreateWindowExA(0, "FrameTestMouse", "", kPopupFrame | WS_VISIBLE, 100, 100, 200, 100,
                           nullptr, nullptr, nullptr, nullptr);
  gMouse.clear();
  Pointer hand(w);
  // (1, 50) lies in the 3-pixel left margin of this captionless thick frame, so without the
  // capture it is a non-client press.
  hand.Click(POINT{1, 50});
  ASSERT_EQ(gMouse.size(), 1U);
  EXPECT_EQ(gMouse[0].first, UINT{WM_NCLBUTTONDOWN}) << "without the capture: the frame's";
  gMouse.clear();
  // No window held the capture before.
  EXPECT_EQ(SetCapture(w), nullptr);
  hand.Click(POINT{1, 50});
  ASSERT_EQ(gMouse.size(), 1U);
  EXPECT_EQ(gMouse[0].first, UINT{WM_LBUTTONDOWN});
  // The same point in client coordinates: window (1, 50) less the client origin (3, 3) gives (-2,
  // 47).
  EXPECT_EQ(gMouse[0].second.x, -2);
  EXPECT_EQ(gMouse[0].second.y, 47);

  gLost.clear();
  QWidget* outer = qnvuser::WidgetOf(w);
  // The window has to be active first for its deactivation to drop the capture.
  outer->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == outer; }));
  HWND other = PlainWindow(WS_OVERLAPPEDWINDOW, 400, 100, 100, 100);
  qnvuser::WidgetOf(other)->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return !gLost.empty(); })) << "deactivation drops the capture";
  // Only w lost the capture, and only once.
  EXPECT_EQ(gLost, (std::vector<HWND>{w}));
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(other);
  DestroyWindow(w);
}

TEST(UserFrame, TheCursorTakesTheShapeOfEachSizingCode) {
  HWND w = PlainWindow(WS_POPUP | WS_THICKFRAME, 100, 100, 200, 100);
  struct Case {
    LRESULT code;
    LPCSTR cursor;
  };
  const Case kCases[] = {{HTLEFT, IDC_SIZEWE},       {HTRIGHT, IDC_SIZEWE},
                         {HTTOP, IDC_SIZENS},        {HTBOTTOM, IDC_SIZENS},
                         {HTTOPLEFT, IDC_SIZENWSE},  {HTBOTTOMRIGHT, IDC_SIZENWSE},
                         {HTTOPRIGHT, IDC_SIZENESW}, {HTBOTTOMLEFT, IDC_SIZENESW},
                         {HTCAPTION, IDC_ARROW},     {HTBORDER, IDC_ARROW}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    // The wait cursor is set first, so a WM_SETCURSOR that sets nothing fails the check.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // lParam's low word is the hit code and its high word the mouse message.
    SendMessageA(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w),
                 MAKELONG(static_cast<WORD>(c.code), WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, c.cursor));
  }
  // The user's pointer over an edge gets the shape through the default.
  Pointer hand(w);
  // A hover in the 3-pixel left margin goes through the hit test and the default WM_SETCURSOR.
  hand.Move(POINT{1, 50});
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEWE));
}

// A parent that sets the cursor for its children.
LRESULT CALLBACK ParentSetsCursorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR) {
    // Returning TRUE after setting the hand tells a child's default processing that the cursor is
    // already set.
    SetCursor(LoadCursorA(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UserFrame, AParentThatSetsTheCursorStopsTheChildsDefault) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ParentSetsCursorProc;
  wc.lpszClassName = "FrameTestCursorParent";
  RegisterClassA(&wc);
  HWND parent = CreateWindowExA(0, "FrameTestCursorParent", "", WS_POPUP | WS_VISIBLE, 100, 100,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child = PlainWindow(WS_CHILD, 10, 10, 50, 50, parent);
  ASSERT_NE(child, nullptr);
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // The child's default procedure asks its parent first, and the parent's TRUE keeps the child
  // from setting the west-east cursor for HTLEFT.
  SendMessageA(child, WM_SETCURSOR, reinterpret_cast<WPARAM>(child),
               MAKELONG(HTLEFT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_HAND));
  DestroyWindow(parent);
}

std::string ItemText(HMENU menu, int position) {
  // Zero-filled, because a separator has no label and would leave the buffer untouched; labels are
  // cut at 63 bytes.
  char text[64] = {};
  GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  return text;
}

TEST(UserFrame, TheSystemMenuIsTheWindowsOwnCopy) {
  HWND w = PlainWindow(WS_OVERLAPPEDWINDOW, 100, 100, 200, 100);
  HWND other = PlainWindow(WS_OVERLAPPEDWINDOW, 100, 300, 200, 100);
  HMENU menu = GetSystemMenu(w, FALSE);
  ASSERT_NE(menu, nullptr);
  // Without a revert, each call returns the same copy, and every window has its own.
  EXPECT_EQ(GetSystemMenu(w, FALSE), menu);
  EXPECT_NE(GetSystemMenu(other, FALSE), menu);
  struct Item {
    const char* text;
    UINT id;
  };
  // The seven items in order, their labels carrying & accelerator marks; position 5 is a separator
  // with no label and id 0.
  const Item kItems[] = {{"还原(&R)", SC_RESTORE},    {"移动(&M)", SC_MOVE},
                         {"大小(&S)", SC_SIZE},       {"最小化(&N)", SC_MINIMIZE},
                         {"最大化(&X)", SC_MAXIMIZE}, {"", 0},
                         {"关闭(&C)", SC_CLOSE}};
  ASSERT_EQ(GetMenuItemCount(menu), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ItemText(menu, i), kItems[i].text);
    EXPECT_EQ(GetMenuItemID(menu, i), kItems[i].id);
  }
  EXPECT_NE(GetMenuState(menu, 5, MF_BYPOSITION) & MF_SEPARATOR, 0U);

  // EnableMenuItem and CheckMenuItem answer the previous state: SC_MOVE is greyed and enabled
  // back, while SC_SIZE is left grey and SC_MAXIMIZE checked.
  EXPECT_EQ(EnableMenuItem(menu, SC_MOVE, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(menu, SC_MOVE, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(menu, SC_SIZE, MF_GRAYED), MF_ENABLED);
  EXPECT_NE(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED, 0U);
  EXPECT_EQ(CheckMenuItem(menu, SC_MAXIMIZE, MF_CHECKED), MF_UNCHECKED);
  EXPECT_NE(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND) & MF_CHECKED, 0U);
  // An id that is not in the menu answers -1 from both.
  EXPECT_EQ(EnableMenuItem(menu, 0x1234, MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(menu, 0x1234, MF_CHECKED), static_cast<DWORD>(-1));

  // A revert drops the copy; the next one is as new.
  EXPECT_EQ(GetSystemMenu(w, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(menu));
  HMENU fresh = GetSystemMenu(w, FALSE);
  ASSERT_NE(fresh, nullptr);
  // The new copy has SC_SIZE enabled again, so the grey state went with the old copy.
  EXPECT_EQ(GetMenuState(fresh, SC_SIZE, MF_BYCOMMAND) & MF_GRAYED, 0U);

  // Chosen by the user: the command comes back as TrackPopupMenu's answer.
  UiScript script;
  // The script picks the item by its label as shown, without the &; with TPM_RETURNCMD the chosen
  // id comes back as TrackPopupMenu's result instead of as a message.
  qnvuser::testing::ExpectMenu(script, "关闭(C)");
  EXPECT_EQ(TrackPopupMenu(fresh, TPM_RETURNCMD, 120, 120, 0, w, nullptr), BOOL{SC_CLOSE});
  DestroyWindow(w);
  EXPECT_FALSE(IsMenu(fresh)) << "the copy goes with its window";
  // A destroyed window has no system menu to give.
  EXPECT_EQ(GetSystemMenu(w, FALSE), nullptr);
  DestroyWindow(other);
}

// A menu chosen through the kit reaches its owner as WM_COMMAND.
std::vector<WPARAM> gCommands;
LRESULT CALLBACK CommandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Records the wParam of each WM_COMMAND; for a menu choice its low word is the item's id.
  if (message == WM_COMMAND) {
    gCommands.push_back(wParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UserFrame, AMenuChosenThroughTheKitSendsItsCommand) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CommandProc;
  wc.lpszClassName = "FrameTestCommands";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "FrameTestCommands", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                           200, 100, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 41, "打开(&O)");
  // A grey item between two enabled ones.
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 42, "不可用");
  AppendMenuA(menu, MF_STRING, 43, "退出(&X)");
  gCommands.clear();
  {
    // The block ends the script once this TrackPopupMenu returns.
    UiScript script;
    qnvuser::testing::ExpectMenu(script, "退出(X)");
    TrackPopupMenu(menu, 0, 120, 120, 0, w, nullptr);
  }
  // Without TPM_RETURNCMD the choice arrives as a message, so the test pumps until it comes.
  ASSERT_TRUE(PumpUntil([] { return !gCommands.empty(); }));
  EXPECT_EQ(gCommands, (std::vector<WPARAM>{43}));
  DestroyMenu(menu);
  DestroyWindow(w);
}

TEST(UserFrame, TheMouseButtonsAreDownInTheirOwnPressesHitTest) {
  // Static, so the local procedure, which can capture nothing, can still reach it.
  static std::vector<SHORT> states;
  struct Local {
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_NCHITTEST) {
        // GetKeyState answers a negative value while the button is down.
        states.push_back(GetKeyState(VK_LBUTTON));
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
  };
  WNDCLASSA wc{};
  wc.lpfnWndProc = Local::Proc;
  wc.lpszClassName = "FrameTestKeys";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "FrameTestKeys", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200,
                           100, nullptr, nullptr, nullptr, nullptr);
  Pointer hand(w);
  states.clear();
  hand.Move(POINT{50, 50});
  hand.Press(POINT{50, 50});
  hand.Release(POINT{50, 50});
  // Exactly one hit test each for the hover, the press and the release.
  ASSERT_EQ(states.size(), 3U);
  EXPECT_GE(states[0], 0) << "a hover";
  EXPECT_LT(states[1], 0) << "the press";
  EXPECT_GE(states[2], 0) << "the release";
  EXPECT_GE(GetKeyState(VK_RBUTTON), 0);
  DestroyWindow(w);
}

TEST(UserFrame, LeavingATopLevelTakesTheCursorOutOfIt) {
  HWND w = PlainWindow(WS_OVERLAPPEDWINDOW, 100, 100, 200, 100);
  Pointer hand(w);
  // A hover near the right edge puts the cursor inside the window rectangle.
  hand.Move(POINT{190, 50});
  POINT p{};
  GetCursorPos(&p);
  RECT r = WindowRect(w);
  ASSERT_TRUE(PtInRect(&r, p));
  QEvent leave(QEvent::Leave);
  // A Qt leave event on the outer widget moves the cursor position out of the window rectangle.
  QApplication::sendEvent(qnvuser::WidgetOf(w), &leave);
  GetCursorPos(&p);
  EXPECT_FALSE(PtInRect(&r, p)) << p.x << ", " << p.y;
}

// A frame whose WM_NCCALCSIZE answers a client outside the window (or inside out).
RECT gAnswer{};
LRESULT CALLBACK WildFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the NCCALCSIZE_PARAMS form is answered; a wParam of 0 goes to the default.
  if (message == WM_NCCALCSIZE && wParam != 0) {
    RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
    // All four of gAnswer's values are offsets from the window's top-left, right and bottom
    // included, so {10, 20, 290, 190} puts the client at screen (110, 120) to (390, 290).
    r = RECT{r.left + gAnswer.left, r.top + gAnswer.top, r.left + gAnswer.right,
             r.top + gAnswer.bottom};
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UserFrame, AnAnswerOutsideTheWindowIsClampedToIt) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WildFrameProc;
  wc.lpszClassName = "FrameTestWild";
  RegisterClassA(&wc);
  struct Case {
    const char* name;
    RECT answer; // relative to the window's top-left (300 x 200)
    RECT client; // where the client comes, in the window
  };
  // The client must come inside the window: an inside-out {200, 150, 100, 50} pulls right and
  // bottom back to left and top, leaving an empty client at (200, 150), and a far answer lands
  // empty at the bottom-right corner (300, 200).
  const Case kCases[] = {
      {"inside", {10, 20, 290, 190}, {10, 20, 290, 190}},
      {"beyond every edge", {-50, -40, 400, 300}, {0, 0, 300, 200}},
      {"inside out", {200, 150, 100, 50}, {200, 150, 200, 150}},
      {"far away", {5000, 5000, 6000, 6000}, {300, 200, 300, 200}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gAnswer = c.answer;
    HWND w = CreateWindowExA(0, "FrameTestWild", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    RECT client{};
    GetClientRect(w, &client);
    // For the empty cases the expected width and height are 0.
    EXPECT_EQ(client.right, c.client.right - c.client.left);
    EXPECT_EQ(client.bottom, c.client.bottom - c.client.top);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, 100 + c.client.left);
    EXPECT_EQ(origin.y, 100 + c.client.top);
    // The window rectangle itself never moves, whatever the answer.
    EXPECT_TRUE(Same(WindowRect(w), RECT{100, 100, 400, 300}));
    DestroyWindow(w);
  }
}

TEST(UserFrame, AShapedWindowHitsNothingOutsideItsRegion) {
  TestFrameWindow frame(kPopupFrame, 300, 200);
  HWND w = frame.Window();
  // An L: the top strip and the left half below it.
  HRGN shape = CreateRectRgn(0, 0, 300, 60);
  HRGN left = CreateRectRgn(0, 60, 150, 200);
  ASSERT_EQ(CombineRgn(shape, shape, left, RGN_OR), COMPLEXREGION);
  DeleteObject(left);
  EXPECT_NE(SetWindowRgn(w, shape, TRUE), 0);
  RECT box{};
  // Once SetWindowRgn succeeds, the handle is no longer usable here, so GetRgnBox fails on it.
  EXPECT_EQ(GetRgnBox(shape, &box), RGN_ERROR) << "the window owns the region it was given";
  struct Case {
    int x, y;
    LRESULT code;
  };
  // The default hit test, in the frame's margins (8, 20, 8, 8) and its client.
  for (const Case& c : {Case{100, 10, HTTOP}, Case{100, 100, HTCLIENT}, Case{250, 100, HTNOWHERE},
                        Case{298, 198, HTNOWHERE}}) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // DefWindowProcA is called directly, bypassing the frame's own procedure; each point is the
    // window's (100, 100) moved by the case.
    EXPECT_EQ(DefWindowProcA(w, WM_NCHITTEST, 0, ScreenPoint(100 + c.x, 100 + c.y)), c.code);
  }
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies the window's region into copy, whose bounding box is the full 300 x 200.
  EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
  ASSERT_EQ(GetRgnBox(copy, &box), COMPLEXREGION);
  EXPECT_TRUE(Same(box, RECT{0, 0, 300, 200}));
  qnvuser::testing::Screenshot("shaped");
  EXPECT_NE(SetWindowRgn(w, nullptr, TRUE), 0);
  EXPECT_EQ(GetWindowRgn(w, copy), RGN_ERROR);
  // With the region gone the whole rectangle hits again: screen (350, 250) is window (250, 150),
  // in the client.
  EXPECT_EQ(DefWindowProcA(w, WM_NCHITTEST, 0, ScreenPoint(350, 250)), HTCLIENT);
  DeleteObject(copy);
}

} // namespace
