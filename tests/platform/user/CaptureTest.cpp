/*
 * Checks how mouse capture changes hands among child windows. RecordingProc logs each
 * WM_CAPTURECHANGED into gChanged, as the window told and the new holder taken from lParam, and
 * logs each left press into gMouse. Every test clears a log right before the step it measures.
 * Make registers the recording class on first use and builds top-level or child windows with it.
 */
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Click;
using qnvuser::testing::UiScript;

// Who heard WM_CAPTURECHANGED, and who took the capture.
std::vector<std::pair<HWND, HWND>> gChanged;
std::vector<std::pair<HWND, POINT>> gMouse;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CAPTURECHANGED) {
    gChanged.emplace_back(window, reinterpret_cast<HWND>(lParam));
    return 0;
  }
  if (message == WM_LBUTTONDOWN) {
    // Coordinates go through SHORT so that a press left of or above the window keeps its negative
    // sign.
    gMouse.emplace_back(window, POINT{static_cast<SHORT>(LOWORD(lParam)),
                                      static_cast<SHORT>(HIWORD(lParam))});
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND Make(HWND parent, int x) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "CaptureTest";
    // Only a successful registration is remembered, so a failed one is tried again on the next
    // call.
    registered = RegisterClassA(&wc) != 0;
  }
  DWORD style = WS_VISIBLE | (parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW);
  return CreateWindowExA(0, "CaptureTest", "", style, x, 10, 100, 80, parent, nullptr, nullptr,
                         nullptr);
}

using Pair = std::pair<HWND, HWND>;

TEST(UserCapture, TheHolderHearsEachWayItLosesTheMouse) {
  HWND top = Make(nullptr, 100);
  HWND a = Make(top, 0);
  HWND b = Make(top, 120);
  ASSERT_NE(b, nullptr);

  gChanged.clear();
  // SetCapture answers with the previous holder: none at first, then a itself, then a again when b
  // takes over.
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  EXPECT_EQ(SetCapture(a), a); // again: nothing changes hands
  EXPECT_TRUE(gChanged.empty());
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(gChanged, (std::vector<Pair>{{a, b}}));
  gChanged.clear();
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(gChanged, (std::vector<Pair>{{b, nullptr}}));

  struct Case {
    const char* name;
    std::function<void()> drop;
  } const kCases[] = {
      {"holder hidden", [&] { ShowWindow(a, SW_HIDE); }},
      {"its parent disabled", [&] { EnableWindow(top, FALSE); }},
      {"a nested loop starts",
       [&] {
         UiScript script;
         script.ExpectBox("text", "caption", IDOK);
         MessageBoxA(nullptr, "text", "caption", MB_OK); // no owner to disable
       }},
      {"holder destroyed", [&] { DestroyWindow(a); }},
  };
  // Each case first restores a shown holder under an enabled parent and gives it the capture, and
  // only then clears the log, so the setup's own notifications never count. The destroying case
  // stays last, since any case after it would use a window that is gone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShowWindow(a, SW_SHOW);
    EnableWindow(top, TRUE);
    SetCapture(a);
    gChanged.clear();
    c.drop();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(gChanged, (std::vector<Pair>{{a, nullptr}}));
  }
  DestroyWindow(top);
}

TEST(UserCapture, TheHolderGetsThePressesElsewhere) {
  HWND top = Make(nullptr, 100);
  HWND a = Make(top, 0);
  HWND b = Make(top, 120);
  SetCapture(a);
  gMouse.clear();
  // The press lands on b at (10, 10), but the capture sends it to a instead.
  Click(b, POINT{10, 10});
  ASSERT_EQ(gMouse.size(), 1u);
  EXPECT_EQ(gMouse[0].first, a);
  EXPECT_EQ(gMouse[0].second.x, 130); // in the holder's client area: b is 120 to its right
  ReleaseCapture();
  DestroyWindow(top);
}

} // namespace
