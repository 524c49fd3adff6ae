// The frame manager on two screens: 1024 x 768 at (0, 0), the primary, and 800 x 600 at
// (-800, 0), to the left of it. Maximising fills the window's own screen, the monitors report
// each, and the frame's points keep their sign left of the primary screen.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "Rects.h"
#include "qnvuser/User.h"
#include "testing/FrameWindow.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::PumpUntil;
using qnvuser::testing::TestFrameWindow;
using usertest::Same;
using usertest::ScreenPoint;
using usertest::Text;
using usertest::WindowRect;

// The offscreen platform reads its screens from a file named in QT_QPA_PLATFORM, which the
// kit's main leaves alone once set: set here before main runs.
const bool kTwoScreens = [] {
  // mkstemp rewrites the XXXXXX in place, so the path must be a writable array; it is static so
  // the capture-free atexit lambda can still reach it.
  static char path[] = "/tmp/qnv-screens-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) {
    return false;
  }
  // The unlink is registered only once the file exists, and it removes the file at process exit.
  std::atexit([] { ::unlink(path); });
  // The left screen spans x -800 to 0, so its right edge meets the primary's left edge with no
  // gap.
  const std::string config = R"({"screens": [
      {"name": "primary", "x": 0, "y": 0, "width": 1024, "height": 768,
       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
      {"name": "left", "x": -800, "y": 0, "width": 800, "height": 600,
       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  // Counts as written only if one write call took the whole string. The variable is set either
  // way, and a short write makes the first test fail on kTwoScreens.
  bool written = ::write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
  ::close(fd);
  ::setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + path).c_str(), 1);
  return written;
}();

constexpr DWORD kPopupFrame = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX;

// screenAt(-1, 0) is one pixel left of the primary's origin, which lands on the left screen.
TEST(UserScreens, TheTestRunsOnTwoScreens) {
  ASSERT_TRUE(kTwoScreens);
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  ASSERT_NE(QGuiApplication::screenAt(QPoint(0, 0)), nullptr);
  EXPECT_EQ(QGuiApplication::screenAt(QPoint(0, 0))->geometry(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(QGuiApplication::screenAt(QPoint(-1, 0))->geometry(), QRect(-800, 0, 800, 600));
}

TEST(UserScreens, MaximisingFillsTheWindowsOwnScreen) {
  struct Case {
    const char* name;
    int x;
    RECT screen;
  };
  // x 100 places the window on the primary and x -700 on the left screen. RECT right and bottom
  // are exclusive, so the left screen is {-800, 0, 0, 600}.
  for (const Case& c :
       {Case{"primary", 100, RECT{0, 0, 1024, 768}}, Case{"left", -700, RECT{-800, 0, 0, 600}}}) {
    SCOPED_TRACE(c.name);
    TestFrameWindow frame(kPopupFrame, 300, 200, c.x, 100);
    HWND w = frame.Window();
    RECT before = WindowRect(w);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZE, 0);
    EXPECT_TRUE(Same(WindowRect(w), c.screen)) << Text(WindowRect(w));
    RECT client{};
    GetClientRect(w, &client);
    // The client stays 16 narrower than the screen: 1024 - 16 = 1008 on the primary and 800 - 16 =
    // 784 on the left screen.
    EXPECT_EQ(client.right, c.screen.right - c.screen.left - 16);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_TRUE(Same(WindowRect(w), before)) << Text(WindowRect(w));
  }
}

// A window that answers WM_GETMINMAXINFO with its own maximised place.
LRESULT CALLBACK SmallMaximumProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window is created at x -600, so the defaults it receives are the left screen's: width 800
  // at x -800. The procedure then replaces them with a 500 x 400 box at (-790, 10).
  if (message == WM_GETMINMAXINFO) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    EXPECT_EQ(info->ptMaxSize.x, 800) << "the defaults are its screen's";
    EXPECT_EQ(info->ptMaxPosition.x, -800);
    EXPECT_EQ(info->ptMinTrackSize.x, 112);
    EXPECT_EQ(info->ptMinTrackSize.y, 27);
    info->ptMaxPosition = POINT{-790, 10};
    info->ptMaxSize = POINT{500, 400};
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(UserScreens, TheWindowsMinMaxInfoPlacesTheMaximisedWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = SmallMaximumProc;
  wc.lpszClassName = "ScreensSmallMaximum";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "ScreensSmallMaximum", "", WS_POPUP | WS_THICKFRAME, -600, 100, 200,
                           100, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(w, SW_SHOWMAXIMIZED);
  // The expected rect is position plus size: -790 + 500 = -290 and 10 + 400 = 410.
  EXPECT_TRUE(Same(WindowRect(w), RECT{-790, 10, -290, 410})) << Text(WindowRect(w));
  DestroyWindow(w);
}

TEST(UserScreens, EachMonitorIsAScreen) {
  TestFrameWindow primary(kPopupFrame, 300, 200, 100, 100);
  TestFrameWindow left(kPopupFrame, 300, 200, -700, 100);
  // MONITOR_DEFAULTTONULL makes a window lying on neither screen give null, so the ASSERTs prove
  // each window really lies on a screen.
  HMONITOR one = MonitorFromWindow(primary.Window(), MONITOR_DEFAULTTONULL);
  HMONITOR two = MonitorFromWindow(left.Window(), MONITOR_DEFAULTTONULL);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(two, &info));
  EXPECT_TRUE(Same(info.rcMonitor, RECT{-800, 0, 0, 600})) << Text(info.rcMonitor);
  EXPECT_TRUE(Same(info.rcWork, RECT{-800, 0, 0, 600})) << Text(info.rcWork);
  EXPECT_EQ(info.dwFlags, 0U);
  ASSERT_TRUE(GetMonitorInfoA(one, &info));
  EXPECT_EQ(info.dwFlags, DWORD{MONITORINFOF_PRIMARY});
  EXPECT_EQ(MonitorFromPoint(POINT{-10, 10}, MONITOR_DEFAULTTONULL), two);
  // x -3000 lies on no screen: NULL gives nullptr, NEAREST picks the adjacent left screen, and
  // PRIMARY picks the primary whatever the distance.
  EXPECT_EQ(MonitorFromPoint(POINT{-3000, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{-3000, 10}, MONITOR_DEFAULTTONEAREST), two);
  EXPECT_EQ(MonitorFromPoint(POINT{-3000, 10}, MONITOR_DEFAULTTOPRIMARY), one);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(Same(work, RECT{0, 0, 1024, 768})) << Text(work);
  // Bad input.
  info.cbSize = 4;
  EXPECT_FALSE(GetMonitorInfoA(one, &info));
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(99), &info));
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST(UserScreens, TheFrameLeftOfThePrimaryScreenKeepsItsNegativePoints) {
  TestFrameWindow frame(kPopupFrame, 300, 200, -700, 100);
  HWND w = frame.Window();
  struct Case {
    int x, y;
    LRESULT code;
  };
  // Each case is an offset from the window's origin at (-700, 100). 298, 198 lies inside the last
  // two pixels, in the bottom-right corner. x -1 lies one pixel outside the window.
  for (const Case& c : {Case{1, 100, HTLEFT}, Case{100, 10, HTCAPTION}, Case{150, 100, HTCLIENT},
                        Case{298, 198, HTBOTTOMRIGHT}, Case{-1, 100, HTNOWHERE}}) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // ScreenPoint narrows through SHORT, so a negative x such as -699 survives in the low word as
    // a signed value.
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, ScreenPoint(-700 + c.x, 100 + c.y)), c.code);
  }
  // Dragged by the caption across to the primary screen.
  qnvuser::testing::Drag(w, POINT{100 - 8, 10 - 20}, w, POINT{100 - 8 + 750, 10 - 20 + 5});
  // The move arrives through the event loop, so the test pumps until it lands before comparing.
  ASSERT_TRUE(PumpUntil([&] { return WindowRect(w).left == 50; })) << Text(WindowRect(w));
  EXPECT_TRUE(Same(WindowRect(w), RECT{50, 105, 350, 305})) << Text(WindowRect(w));
  // (500, 500) lies only on the primary, so this checks that the window's monitor changed with the
  // drag.
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL),
            MonitorFromPoint(POINT{500, 500}, MONITOR_DEFAULTTONULL));
}

} // namespace
