/*
 * Tests check that posts, sends, a program's own message loops, timers and
 * MsgWaitForMultipleObjects on the GUI thread keep order, deliver messages and end the way each
 * test expects. OrderProc, LoopProc and TimerProcOfWindow record what reaches them in globals. The
 * tests read those globals after running a loop. Each test clears its globals before posting or
 * setting timers, because windows and state carry over between tests. The Qt loop is driven
 * through PumpUntil, RunQtOnly or the Win32 wait and loop calls themselves.
 */
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <windows.h>

#include "Recorder.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using namespace usertest;
using qnvuser::testing::Click;
using qnvuser::testing::PumpUntil;

// Holds the wParam of each WM_USER + 1 that reaches OrderProc, in arrival order.
std::vector<WPARAM> gOrder;

LRESULT CALLBACK OrderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) {
    gOrder.push_back(wParam);
    // Only value 3 ends the loop, so RunMessageLoop in the first test returns after the third
    // post; the other tests post other values and pump by their own deadlines.
    if (wParam == 3) {
      PostQuitMessage(0);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeOrderWindow() {
  // The static initializer registers the class once per process, so every later MakeOrderWindow
  // call reuses it.
  static bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = OrderProc;
    windowClass.lpszClassName = "TestOrder";
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "TestOrder", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST(UserLoop, PostsFromHereAndFromElsewhereKeepTheirOrder) {
  HWND window = MakeOrderWindow();
  gOrder.clear();
  PostMessageA(window, WM_USER + 1, 1, 0);
  // Joining before posting 3 makes the cross-thread post strictly earlier, so 1, 2, 3 is the only
  // order the test accepts.
  std::thread([window] { PostMessageA(window, WM_USER + 1, 2, 0); }).join();
  PostMessageA(window, WM_USER + 1, 3, 0);
  // PostQuitMessage(0) on value 3 gives the exit code 0 checked here.
  EXPECT_EQ(qnvuser::RunMessageLoop(), 0);
  EXPECT_EQ(gOrder, (std::vector<WPARAM>{1, 2, 3}));
  DestroyWindow(window);
}

// While this thread waits in SendMessageA the receiver posts to it: the post leaves the queue's
// descriptor during the wait and must still run without any further message.
LRESULT CALLBACK PostBackProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 5) {
    // wParam carries the sender's window, so the post lands on the thread still blocked in
    // SendMessageA.
    PostMessageA(reinterpret_cast<HWND>(wParam), WM_USER + 1, 9, 0);
    // The sender checks this 1 to confirm the send completed.
    return 1;
  }
  if (message == WM_USER + 6) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserLoop, PostsThatCameDuringASendRunWithoutAnotherMessage) {
  HWND window = MakeOrderWindow();
  struct Shared {
    HWND target = nullptr;
    // A manual-reset event; it is set only after target is assigned, so the main thread never
    // reads a null target.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  } shared;
  std::thread worker([&shared] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = PostBackProc;
    windowClass.lpszClassName = "TestPostBack";
    RegisterClassA(&windowClass);
    // The message-only window belongs to the worker, so its messages run in the worker's
    // GetMessageA loop below.
    shared.target = CreateWindowExA(0, "TestPostBack", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    SetEvent(shared.ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      DispatchMessageA(&msg);
    }
    DestroyWindow(shared.target);
  });
  ASSERT_EQ(WaitForSingleObject(shared.ready, 10000), DWORD{WAIT_OBJECT_0});
  gOrder.clear();
  EXPECT_EQ(SendMessageA(shared.target, WM_USER + 5, reinterpret_cast<WPARAM>(window), 0), 1);
  // A never-arriving post fails after 3000 ms instead of hanging.
  EXPECT_TRUE(PumpUntil([] { return !gOrder.empty(); }, 3000));
  EXPECT_EQ(gOrder, (std::vector<WPARAM>{9}));
  // WM_USER + 6 makes the worker post quit, ending its loop so join returns.
  PostMessageA(shared.target, WM_USER + 6, 0, 0);
  worker.join();
  DestroyWindow(window);
}

// A program's own message loop on the GUI thread keeps clicks and timers alive.
int gTimerCount = 0;
bool gClicked = false;
// Quits only once a click has been seen and at least two ticks counted. Example: timer at 20 ms
// and click at 30 ms give ticks near 20 and 40, so the 40 ms tick quits.
LRESULT CALLBACK LoopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    ++gTimerCount;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    gClicked = true;
  }
  if (gClicked && gTimerCount >= 2 && (message == WM_TIMER || message == WM_COMMAND)) {
    PostQuitMessage(0);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(UserLoop, AProgramsOwnLoopKeepsClicksAndTimersAlive) {
  struct Case {
    const char* name;
    bool peek;
  } const kCases[] = {{"GetMessageA", false}, {"PeekMessageA", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    // Replaces the window procedure so LoopProc sees the timer and the button's WM_COMMAND.
    SetWindowLongPtrA(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LoopProc));
    ShowWindow(top, SW_SHOW);
    HWND button = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, top,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
    gTimerCount = 0;
    gClicked = false;
    ASSERT_NE(SetTimer(top, 1, 20, nullptr), 0u);
    // The click comes from a Qt timer, so it fires only if Qt work runs inside the hand-written
    // loop.
    QTimer::singleShot(30, [button] { Click(button); });
    // The 10 s deadline turns a missing quit into a failure rather than a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    bool quit = false;
    while (!quit && std::chrono::steady_clock::now() < deadline) {
      if (c.peek) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
          // WM_QUIT is read before dispatch because it has no window to reach.
          quit = msg.message == WM_QUIT;
          DispatchMessageA(&msg);
        }
      } else {
        // GetMessageA returns 0 on WM_QUIT and -1 on error; both end the loop.
        quit = GetMessageA(&msg, nullptr, 0, 0) <= 0;
        DispatchMessageA(&msg);
      }
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(gClicked);
    EXPECT_GE(gTimerCount, 2);
    DestroyWindow(top);
  }
}

// Timers.
struct TimerLog {
  // One entry per WM_TIMER, as (window, id); killInHandler makes the handler kill the timer on its
  // first tick.
  std::vector<std::pair<HWND, WPARAM>> ticks;
  bool killInHandler = false;
} gTimers;

LRESULT CALLBACK TimerProcOfWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    gTimers.ticks.push_back({hwnd, wParam});
    if (gTimers.killInHandler) {
      KillTimer(hwnd, wParam);
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<std::pair<HWND, UINT_PTR>> gProcTicks;
void CALLBACK TimerCallback(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) {
    gProcTicks.push_back({hwnd, id});
  }
}

HWND MakeTimerWindow() {
  HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
  SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TimerProcOfWindow));
  // Resets both logs so ticks from an earlier timer do not count.
  gTimers = {};
  gProcTicks.clear();
  return w;
}

// Runs the Qt loop for ms without handing the queue's messages out.
void RunQtOnly(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zero filter range with PM_NOREMOVE leaves every message in the queue.
    PeekMessageA(&msg, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Removes and dispatches only WM_TIMER messages and returns how many there were.
int DispatchTimers() {
  int n = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    DispatchMessageA(&msg);
    ++n;
  }
  return n;
}

TEST(UserLoop, TimersQueueOneMessageAtATime) {
  HWND w = MakeTimerWindow();
  ASSERT_EQ(SetTimer(w, 7, 10, nullptr), 7u);
  // Ten intervals still leave a single WM_TIMER waiting.
  RunQtOnly(100); // ten intervals while nobody takes the messages
  EXPECT_EQ(DispatchTimers(), 1);
  EXPECT_EQ(gTimers.ticks, (std::vector<std::pair<HWND, WPARAM>>{{w, 7}}));

  // KillTimer drops the one waiting.
  RunQtOnly(50);
  ASSERT_TRUE(KillTimer(w, 7));
  EXPECT_EQ(DispatchTimers(), 1) << "the message is still there";
  EXPECT_EQ(gTimers.ticks.size(), 1u) << "but reaches nobody";
  // The first KillTimer removed the timer, so a second one fails.
  EXPECT_FALSE(KillTimer(w, 7));
  DestroyWindow(w);
}

TEST(UserLoop, TimerResetsProceduresAndTheShortestInterval) {
  HWND w = MakeTimerWindow();
  // The same id again resets the timer to its new interval.
  SetTimer(w, 1, 100000, nullptr);
  // A tick within 2000 ms shows the 20 ms interval replaced the 100000 ms one.
  SetTimer(w, 1, 20, nullptr);
  EXPECT_TRUE(PumpUntil([] { return !gTimers.ticks.empty(); }, 2000));
  KillTimer(w, 1);

  // A handler that kills its timer gets no more.
  gTimers = {};
  gTimers.killInHandler = true;
  SetTimer(w, 2, 10, nullptr);
  // The predicate is never true, so this just runs the loop for the full 150 ms.
  PumpUntil([] { return false; }, 150);
  // At 10 ms, 150 ms could give up to about 15 ticks; the kill in the handler leaves one.
  EXPECT_EQ(gTimers.ticks.size(), 1u);

  // A timer with a procedure calls it instead of the window's.
  gTimers = {};
  SetTimer(w, 3, 10, TimerCallback);
  EXPECT_TRUE(PumpUntil([] { return gProcTicks.size() >= 2; }, 2000));
  EXPECT_TRUE(gTimers.ticks.empty());
  EXPECT_EQ(gProcTicks[0], (std::pair<HWND, UINT_PTR>{w, 3}));
  KillTimer(w, 3);

  // 1 ms is 10 ms.
  gTimers = {};
  gTimers.killInHandler = false;
  SetTimer(w, 4, 1, nullptr);
  PumpUntil([] { return false; }, 200);
  // At a 10 ms minimum, 200 ms gives at most 20 ticks, plus one for timing slack.
  EXPECT_LE(gTimers.ticks.size(), 21u);
  EXPECT_GE(gTimers.ticks.size(), 1u);

  // Timers go with their window; none off the GUI thread or without a window.
  DestroyWindow(w);
  EXPECT_EQ(SetTimer(w, 5, 10, nullptr), 0u);
  EXPECT_EQ(SetTimer(nullptr, 5, 10, nullptr), 0u);
  // Only the null-window call's error is checked, right after that call.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_THREAD_ID});
  HWND other = MakeTimerWindow();
  DWORD error = 0;
  UINT_PTR id = 1;
  std::thread([&] {
    // Runs on a thread other than the window's, where SetTimer must fail.
    id = SetTimer(other, 6, 10, nullptr);
    error = GetLastError();
  }).join();
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(error, DWORD{ERROR_INVALID_THREAD_ID});
  DestroyWindow(other);
}

} // namespace

namespace {

// On the GUI thread the wait runs the Qt loop: a post from another thread is served inside it
// and ends it, and otherwise the time does.
TEST(UserLoop, MsgWaitForMultipleObjectsServesTheLoopUntilSomethingCame) {
  HWND window = MakeOrderWindow();
  gOrder.clear();
  // What the window's making left for the loop runs first.
  PumpUntil([] { return false; }, 100);
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  // The lower bound of 55 rather than 60 leaves room for clock granularity.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, QS_ALLINPUT), DWORD{WAIT_TIMEOUT});
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
            55);

  std::thread poster([window] { PostMessageA(window, WM_USER + 1, 7, 0); });
  EXPECT_TRUE(PumpUntil([&] {
    // Each check can wait up to 20 s; the post from poster is what ends the wait early.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_ALLINPUT);
    return !gOrder.empty();
  }));
  poster.join();
  EXPECT_EQ(gOrder, (std::vector<WPARAM>{7}));

  // Qt's own timers run inside the wait without ending it.
  bool fired = false;
  QTimer::singleShot(10, [&fired] { fired = true; });
  // The Qt timer at 10 ms fires inside the 150 ms wait, yet the wait still ends by timeout.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 150, QS_ALLINPUT), DWORD{WAIT_TIMEOUT});
  EXPECT_TRUE(fired);
  DestroyWindow(window);
}

} // namespace
