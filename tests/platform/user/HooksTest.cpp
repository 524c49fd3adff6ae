// The thread's WH_CALLWNDPROC hook on the GUI thread: it sees what is sent to the thread's
// windows (the translator's sends and the stand-in's own among them), never what comes from
// the queue (posts, input, paints, timers).
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "Recorder.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::Click;
using qnvuser::testing::PumpUntil;
using usertest::MakeWindow;
using usertest::MessagesOf;
using usertest::Watch;

// Messages the hook saw for the watched window, in arrival order. Each case clears it first, so a
// case is judged only by what its own action sent.
std::vector<UINT> gHooked;
// This stays null until the window exists, so the hook records nothing before the window is
// assigned here.
HWND gHookedWindow = nullptr;

// Records only HC_ACTION calls for the watched window whose wParam is nonzero; for a
// WH_CALLWNDPROC hook that marks a message sent by the current thread. Every call is passed on
// with CallNextHookEx whether it is recorded or not.
LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* record = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && record->hwnd == gHookedWindow && wParam != 0) {
    gHooked.push_back(record->message);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool Hooked(UINT message) {
  return std::find(gHooked.begin(), gHooked.end(), message) != gHooked.end();
}

bool Received(HWND window, UINT message) {
  std::vector<UINT> got = MessagesOf(window);
  return std::find(got.begin(), got.end(), message) != got.end();
}

TEST(UserHooks, TheHookSeesSentMessagesOnlyNeverTheQueues) {
  // The hook has no module and covers only the current thread's id, so it runs in-process on this
  // GUI thread and sees no other thread's windows.
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  gHooked.clear();
  // These are the messages Received can later find for the window, so every case's message must be
  // in this list.
  Watch({WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE, WM_KEYDOWN,
         WM_KEYUP, WM_CHAR, WM_PAINT, WM_TIMER, WM_USER + 1, WM_SHOWWINDOW, WM_SIZE, WM_CREATE,
         WM_DRAWITEM, WM_CTLCOLORSTATIC});
  HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, 40, 40, 240, 160);
  ASSERT_NE(window, nullptr);
  // The window is watched only once it exists, so WM_CREATE and the other creation sends never
  // reach gHooked.
  gHookedWindow = window;
  ShowWindow(window, SW_SHOW);
  // Waiting for the first paint means the window is shown and its queue has run before any case
  // starts.
  ASSERT_TRUE(PumpUntil([&] { return Received(window, WM_PAINT); }));

  struct Case {
    const char* name;
    void (*act)(HWND window);
    UINT message;
    // This is true where the message is sent. Presses, keys, paints, timers and posts come through
    // the queue and expect false.
    bool hooked;
  } const kCases[] = {
      {"a click's hit test", [](HWND w) { Click(w); }, WM_NCHITTEST, true},
      {"a click's cursor", [](HWND w) { Click(w); }, WM_SETCURSOR, true},
      {"a press", [](HWND w) { Click(w); }, WM_LBUTTONDOWN, false},
      {"a release", [](HWND w) { Click(w); }, WM_LBUTTONUP, false},
      {"a key", [](HWND w) { qnvuser::testing::Key(w, 'A'); }, WM_KEYDOWN, false},
      {"its character", [](HWND w) { qnvuser::testing::Key(w, 'A'); }, WM_CHAR, false},
      {"a paint", [](HWND w) { InvalidateRect(w, nullptr, TRUE); }, WM_PAINT, false},
      {"a timer", [](HWND w) { SetTimer(w, 5, 10, nullptr); }, WM_TIMER, false},
      {"a post", [](HWND w) { PostMessageA(w, WM_USER + 1, 0, 0); }, WM_USER + 1, false},
      {"a send", [](HWND w) { SendMessageA(w, WM_USER + 1, 0, 0); }, WM_USER + 1, true},
      {"a child's owner drawing, sent to its parent",
       [](HWND w) {
         CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 5, 5, 50, 20, w,
                         nullptr, nullptr, nullptr);
       },
       WM_DRAWITEM, true},
      {"a child's colours, asked of its parent",
       [](HWND w) {
         CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 5, 40, 50, 20, w, nullptr, nullptr,
                         nullptr);
       },
       WM_CTLCOLORSTATIC, true},
      {"the layer's own send of a resize", [](HWND w) { MoveWindow(w, 40, 40, 260, 170, TRUE); },
       WM_SIZE, true},
      {"the layer's own send of a hide", [](HWND w) { ShowWindow(w, SW_HIDE); }, WM_SHOWWINDOW,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Watch(usertest::gWatched);
    gHooked.clear();
    c.act(window);
    // The window must get the message before the hook result is judged. A false Hooked then means
    // the hook missed it, not that it never arrived.
    ASSERT_TRUE(PumpUntil([&] { return Received(window, c.message); })) << "the window gets it";
    EXPECT_EQ(Hooked(c.message), c.hooked);
  }
  // Timer 5 was set by the timer case with a 10 ms period. Killing it stops further WM_TIMER
  // messages from reaching the window while it is being torn down.
  KillTimer(window, 5);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  gHooked.clear();
  // After the unhook, a send to the watched window must leave gHooked empty, which shows that
  // UnhookWindowsHookEx removed the hook.
  SendMessageA(window, WM_USER + 1, 0, 0);
  EXPECT_TRUE(gHooked.empty());
  EXPECT_TRUE(DestroyWindow(window));
}

} // namespace
