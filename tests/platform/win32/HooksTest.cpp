/*
 * Checks how WH_CALLWNDPROC hooks run around sent messages: which hooks run, in what order, with
 * what record and wParam, and which kinds of delivery skip them. The fixture's SetUp registers
 * TestHooked and makes a window whose Procedure answers kProbe with 7. InstallThree then installs
 * three hooks that are all instances of SlotHook, each reading its label and behaviour from its
 * own entry in gSlots. Every hook and the procedure append to the shared gSeen, so each test
 * clears gSeen just before the send it measures and compares the log afterwards. TearDown unhooks
 * whatever handles remain and resets the slots, so the next case or test starts with no hooks.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"

namespace {

using qnvwin32::testing::TestRoot;

// The one message every send here uses; a result of 7 shows that the window procedure was reached.
constexpr UINT kProbe = WM_USER + 3;

// What the hooks and the window procedure saw, in order: "A:1" is hook A with wParam 1, "proc"
// the window procedure. Only kProbe and the creation messages are logged.
struct Seen {
  // Hook entries and records are pushed together by SlotHook, while "proc" entries have no record,
  // so records[0] is always the first hook's view of the first logged message.
  std::vector<std::string> log;
  std::vector<CWPSTRUCT> records;
};
// Global because hook procedures and window procedures are bare callbacks with no context pointer;
// reset with = {} before each measured send.
Seen gSeen;

// Filter for what gets logged, so that other traffic through the hooks, such as the rest of a
// window's creation, stays out of the expected logs.
bool Logged(UINT message) {
  return message == kProbe || message == WM_NCCREATE || message == WM_CREATE ||
         message == WM_SETTEXT || message == WM_DESTROY || message == WM_USER + 20;
}

// Handles only kProbe itself and leaves everything else to DefWindowProcA, so only the probe shows
// up as "proc".
LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe) {
    gSeen.log.push_back("proc");
    return 7;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// What each hook of a test does with a call after logging it.
enum class Then { PassOn, Stop, UnhookSelfThenPassOn, UnhookOlderThenPassOn };
// One hook of a test: its label in the log, the handle SetWindowsHookExA returned, and its action
// after logging. TearDown resets each slot to these defaults.
struct HookSlot {
  const char* name = "";
  HHOOK handle = nullptr;
  Then then = Then::PassOn;
};
// Index 0, 1, 2 holds A, B, C; SlotHook<N> reads only entry N.
HookSlot gSlots[3];

// The hook logs "name:1" when wParam is nonzero; the tests expect 1 for a send from this thread
// and 0 for a send from another thread or process. Stop returns without CallNextHookEx, so older
// hooks are skipped but the window procedure still runs. In the self-unhook case it still passes
// the call on through its own handle after unhooking.
template <int N> LRESULT CALLBACK SlotHook(int code, WPARAM wParam, LPARAM lParam) {
  HookSlot& slot = gSlots[N];
  const auto* record = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // The record is read only for HC_ACTION calls, and only messages accepted by Logged are
  // recorded.
  if (code == HC_ACTION && Logged(record->message)) {
    // For example, slot B seeing a same-thread send logs "B:1".
    gSeen.log.push_back(std::string(slot.name) + ":" + (wParam != 0 ? "1" : "0"));
    gSeen.records.push_back(*record);
  }
  switch (slot.then) {
  case Then::Stop:
    return 0;
  case Then::UnhookSelfThenPassOn:
    UnhookWindowsHookEx(slot.handle);
    break;
  case Then::UnhookOlderThenPassOn:
    // N is a template constant, so SlotHook<0> never indexes gSlots[-1]; A has no older hook to
    // remove.
    if (N > 0) {
      // The older slot's handle is left as it is, so TearDown later calls UnhookWindowsHookEx on
      // it a second time.
      UnhookWindowsHookEx(gSlots[N - 1].handle);
    }
    break;
  case Then::PassOn:
    break;
  }
  // Hands the call to the next older hook, or to the window procedure once there are no more
  // hooks.
  return CallNextHookEx(slot.handle, code, wParam, lParam);
}

// Maps a run-time slot index to its instantiation, because InstallThree loops over i while the
// template argument must be a constant.
const HOOKPROC kSlotHooks[3] = {SlotHook<0>, SlotHook<1>, SlotHook<2>};

class Win32Hooks : public ::testing::Test {
protected:
  // RegisterClassA's result is not checked: the test case loop below calls SetUp again and later
  // tests repeat it, so the class may already exist, and CreateWindowExA still finds it.
  void SetUp() override {
    // Cleared first so a failed earlier case leaves nothing behind; creating the window below adds
    // no entries because no hooks are installed yet.
    gSeen = {};
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = "TestHooked";
    RegisterClassA(&windowClass);
    window_ =
        CreateWindowExA(0, "TestHooked", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  // Removes every hook still installed before the window goes, so a later test's sends meet no
  // stray hooks.
  void TearDown() override {
    for (HookSlot& slot : gSlots) {
      if (slot.handle != nullptr) {
        UnhookWindowsHookEx(slot.handle);
      }
      slot = HookSlot{};
    }
    DestroyWindow(window_);
  }
  // Installs hooks A, B, C (C newest) on this thread, each doing what `then` says.
  void InstallThree(Then a, Then b, Then c) {
    // Installed in the order A, B, C, which the tests expect to run as C, B, A.
    const Then thens[3] = {a, b, c};
    const char* names[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      gSlots[i].name = names[i];
      gSlots[i].then = thens[i];
      gSlots[i].handle =
          SetWindowsHookExA(WH_CALLWNDPROC, kSlotHooks[i], nullptr, GetCurrentThreadId());
      ASSERT_NE(gSlots[i].handle, nullptr);
    }
  }

  TestRoot root_;
  HWND window_ = nullptr;
};

// Each case sends twice, because a hook that unhooks itself or another one only changes the second
// send. Example, "a hook unhooks the next before passing on": on the first send C runs, B removes
// A and passes on, and A is already skipped, giving C:1, B:1, proc; the second send then has only
// C and B.
TEST_F(Win32Hooks, NewestFirstEachPassingOnAsItChooses) {
  struct Case {
    const char* name;
    Then a, b, c;
    std::vector<std::string> first;  // the first send
    std::vector<std::string> second; // the next, with the hooks that are left
  } const kCases[] = {
      {"all pass on",
       Then::PassOn,
       Then::PassOn,
       Then::PassOn,
       {"C:1", "B:1", "A:1", "proc"},
       {"C:1", "B:1", "A:1", "proc"}},
      {"the newest stops the chain, not the message",
       Then::PassOn,
       Then::PassOn,
       Then::Stop,
       {"C:1", "proc"},
       {"C:1", "proc"}},
      {"one in the middle stops",
       Then::PassOn,
       Then::Stop,
       Then::PassOn,
       {"C:1", "B:1", "proc"},
       {"C:1", "B:1", "proc"}},
      {"a hook unhooks itself and passes on",
       Then::PassOn,
       Then::UnhookSelfThenPassOn,
       Then::PassOn,
       {"C:1", "B:1", "A:1", "proc"},
       {"C:1", "A:1", "proc"}},
      {"the newest unhooks itself",
       Then::PassOn,
       Then::PassOn,
       Then::UnhookSelfThenPassOn,
       {"C:1", "B:1", "A:1", "proc"},
       {"B:1", "A:1", "proc"}},
      {"a hook unhooks the next before passing on",
       Then::PassOn,
       Then::UnhookOlderThenPassOn,
       Then::PassOn,
       {"C:1", "B:1", "proc"},
       {"C:1", "B:1", "proc"}},
  };
  // Each case gets fresh hooks and a fresh window by calling TearDown and SetUp by hand; the
  // fixture's own TearDown follows the last case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InstallThree(c.a, c.b, c.c);
    // Cleared after installing so the log holds only this send's entries.
    gSeen = {};
    // 11 and 22 are distinct so the checks below show that the hook saw the caller's own wParam
    // and lParam.
    EXPECT_EQ(SendMessageA(window_, kProbe, 11, 22), 7) << "the procedure's answer";
    EXPECT_EQ(gSeen.log, c.first);
    // Fatal, so an empty record list ends the test before records[0] is read.
    ASSERT_FALSE(gSeen.records.empty());
    EXPECT_EQ(gSeen.records[0].hwnd, window_);
    EXPECT_EQ(gSeen.records[0].message, kProbe);
    EXPECT_EQ(gSeen.records[0].wParam, 11u);
    EXPECT_EQ(gSeen.records[0].lParam, 22);
    gSeen = {};
    // The second send shows which hooks are still installed after the first.
    SendMessageA(window_, kProbe, 0, 0);
    EXPECT_EQ(gSeen.log, c.second);
    TearDown();
    SetUp();
  }
}

// A posted message that gets dispatched and direct CallWindowProc calls reach the procedure
// without passing any hook. Sends made inside the window calls do pass the hooks. C stops the
// chain, so each hooked message logs exactly one "C:1".
TEST_F(Win32Hooks, OnlySentMessagesPassTheHooks) {
  InstallThree(Then::PassOn, Then::Stop, Then::Stop);
  // Only C runs (it stops): one entry per message that passed the hooks.
  gSeen = {};
  MSG msg{};
  ASSERT_TRUE(PostMessageA(window_, kProbe, 0, 0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  // Both the ANSI and the wide direct call are tried; neither may log a hook entry.
  EXPECT_EQ(CallWindowProcA(Procedure, window_, kProbe, 0, 0), 7);
  EXPECT_EQ(CallWindowProcW(Procedure, window_, kProbe, 0, 0), 7);
  EXPECT_EQ(gSeen.log, (std::vector<std::string>{"proc", "proc", "proc"}))
      << "a dispatched post and a direct call reach the procedure alone";

  // The stand-in's own sends pass them: creation, the title, destruction.
  gSeen = {};
  // Creating, retitling and destroying a second window while the hooks are installed produces the
  // sends checked below.
  HWND other =
      CreateWindowExA(0, "TestHooked", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(SetWindowTextA(other, "title"));
  EXPECT_TRUE(DestroyWindow(other));
  std::vector<UINT> messages;
  for (const CWPSTRUCT& r : gSeen.records) {
    EXPECT_EQ(r.hwnd, other);
    messages.push_back(r.message);
  }
  // Logged limits the records to these four, in this order; all of them concern the new window.
  EXPECT_EQ(messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SETTEXT, WM_DESTROY}));
  EXPECT_EQ(gSeen.log, (std::vector<std::string>(4, "C:1")));
}

// Sends of another thread run here while this thread waits for messages.
struct Sender {
  // The target window, the thread that receives WM_QUIT once the send is over, and the send's
  // result.
  HWND window;
  DWORD owner;
  LRESULT answer = 0;
};

// Logs kProbe whatever the code is, then passes the call on with a null handle.
LRESULT CALLBACK SenderThreadHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* record = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (record->message == kProbe) {
    gSeen.log.push_back("sender's hook");
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The first half sends from another thread to this thread's window; the second half has another
// thread set a hook for this thread.
TEST_F(Win32Hooks, SendsFromAnotherThreadHaveWParamZeroAndOtherThreadsHooksSeeNothing) {
  InstallThree(Then::PassOn, Then::PassOn, Then::PassOn);
  Sender sender{window_, GetCurrentThreadId()};
  // The worker installs its own hook, sends kProbe with 5 and 6, then posts WM_QUIT so this
  // thread's message loop ends.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Sender*>(p);
        // The sender's own hook sees nothing of what it sends to another thread's window.
        HHOOK own =
            SetWindowsHookExA(WH_CALLWNDPROC, SenderThreadHook, nullptr, GetCurrentThreadId());
        s->answer = SendMessageA(s->window, kProbe, 5, 6);
        UnhookWindowsHookEx(own);
        PostThreadMessageA(s->owner, WM_QUIT, 0, 0);
        return 0;
      },
      &sender, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Clearing after the thread starts is enough: the cross-thread send is only served while this
  // thread waits in GetMessageA.
  gSeen = {};
  MSG msg;
  // GetMessageA runs the incoming send while it waits, and it returns 0 once the worker's WM_QUIT
  // arrives.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(sender.answer, 7);
  // wParam is 0 in every hook entry because the send came from another thread, and there is no
  // "sender's hook" entry because the sender's own hook did not run.
  EXPECT_EQ(gSeen.log, (std::vector<std::string>{"C:0", "B:0", "A:0", "proc"}));

  // A hook set from another thread for this one runs here, and no hook of this thread runs for
  // a window of another thread.
  for (HookSlot& slot : gSlots) {
    // std::exchange nulls each handle so that TearDown does not unhook them again.
    UnhookWindowsHookEx(std::exchange(slot.handle, nullptr));
  }
  struct Setter {
    DWORD target;
    HHOOK hook = nullptr;
  } setter{GetCurrentThreadId()};
  HANDLE setting = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Setter*>(p);
        // The hook is installed by this worker thread but for the test thread, whose id is in
        // target.
        s->hook = SetWindowsHookExA(WH_CALLWNDPROC, SenderThreadHook, nullptr, s->target);
        return 0;
      },
      &setter, 0, nullptr);
  // The hook handle is read only after the setting thread has ended.
  EXPECT_EQ(WaitForSingleObject(setting, 10000), DWORD{WAIT_OBJECT_0});
  ASSERT_NE(setter.hook, nullptr);
  gSeen = {};
  SendMessageA(window_, kProbe, 0, 0);
  // The hook set from the other thread runs here, and SenderThreadHook passes on to the procedure.
  EXPECT_EQ(gSeen.log, (std::vector<std::string>{"sender's hook", "proc"}));
  EXPECT_TRUE(UnhookWindowsHookEx(setter.hook));
}

TEST_F(Win32Hooks, SendsFromAnotherProcessHaveWParamZero) {
  InstallThree(Then::PassOn, Then::PassOn, Then::PassOn);
  // Starts MessageWindow with class TfmHookPeer, title peer, and the id of the thread that
  // receives its report.
  std::string line = "MessageWindow TfmHookPeer \"peer\" " + std::to_string(GetCurrentThreadId());
  PROCESS_INFORMATION info{};
  // Creates this thread's queue before the peer starts, so its report has somewhere to go.
  qnvwin32::MessageQueueFd();
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  HWND peer = nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG msg;
  // Waits up to 200 ms at a time on the queue's descriptor, then drains the queue; a WM_APP
  // carries the peer's window in wParam, and the whole wait is bounded at 20 seconds.
  while (peer == nullptr && std::chrono::steady_clock::now() < deadline) {
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_APP) {
        peer = reinterpret_cast<HWND>(msg.wParam);
      }
    }
  }
  ASSERT_NE(peer, nullptr);
  gSeen = {};
  // The peer calls back into this window while this thread waits for its answer; the send to
  // the peer passes no hook of this thread.
  EXPECT_EQ(SendMessageA(peer, WM_USER + 2, reinterpret_cast<WPARAM>(window_), 0), 8);
  EXPECT_EQ(gSeen.log, (std::vector<std::string>{"C:0", "B:0", "A:0", "proc"}));
  // Asks the peer to close, then waits for its process to end.
  PostMessageA(peer, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
}

// A hook that subclasses a window at WM_CREATE gives that WM_CREATE to the new procedure, as a
// skin attaching itself there relies on.
WNDPROC gPrevious = nullptr;
int gSubclassCreates = 0;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    ++gSubclassCreates;
  }
  return CallWindowProcA(gPrevious, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK SubclassingHook(int code, WPARAM /*wParam*/, LPARAM lParam) {
  const auto* record = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && record->message == WM_CREATE) {
    gPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(record->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  }
  return 0;
}

TEST_F(Win32Hooks, ASubclassMadeByTheHookGetsTheMessage) {
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, SubclassingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  gSubclassCreates = 0;
  HWND w = CreateWindowExA(0, "TestHooked", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gSubclassCreates, 1);
  EXPECT_EQ(gPrevious, Procedure);
  EXPECT_EQ(SendMessageA(w, kProbe, 0, 0), 7);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_TRUE(DestroyWindow(w));
}

TEST_F(Win32Hooks, AThreadsHooksEndWithIt) {
  // Thread ids come back once a thread ends: a later thread with the number must not inherit
  // the hooks.
  struct Ended {
    HHOOK own = nullptr;
  } ended;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<Ended*>(p)->own =
            SetWindowsHookExA(WH_CALLWNDPROC, SlotHook<0>, nullptr, GetCurrentThreadId());
        return 0;
      },
      &ended, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  ASSERT_NE(ended.own, nullptr);
  SetLastError(0);
  EXPECT_FALSE(UnhookWindowsHookEx(ended.own)) << "it went with its thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
}

TEST_F(Win32Hooks, BadRequestsFail) {
  struct Case {
    const char* name;
    int id;
    HOOKPROC proc;
    DWORD thread;
    DWORD error;
  } const kCases[] = {
      {"a keyboard hook", 2 /* WH_KEYBOARD */, SlotHook<0>, GetCurrentThreadId(),
       ERROR_INVALID_HOOK_FILTER},
      {"a CBT hook", 5 /* WH_CBT */, SlotHook<0>, GetCurrentThreadId(), ERROR_INVALID_HOOK_FILTER},
      {"a negative id", -1, SlotHook<0>, GetCurrentThreadId(), ERROR_INVALID_HOOK_FILTER},
      {"no procedure", WH_CALLWNDPROC, nullptr, GetCurrentThreadId(), ERROR_INVALID_FILTER_PROC},
      {"every thread", WH_CALLWNDPROC, SlotHook<0>, 0, ERROR_INVALID_PARAMETER},
      {"a thread of no process here", WH_CALLWNDPROC, SlotHook<0>, 0x7FFFFFF0,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(SetWindowsHookExA(c.id, c.proc, nullptr, c.thread), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  gSeen = {};
  SendMessageA(window_, kProbe, 0, 0);
  EXPECT_EQ(gSeen.log, (std::vector<std::string>{"proc"})) << "no hook was left behind";

  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, SlotHook<0>, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  for (HHOOK stale : {hook, static_cast<HHOOK>(nullptr), reinterpret_cast<HHOOK>(window_)}) {
    SetLastError(0);
    EXPECT_FALSE(UnhookWindowsHookEx(stale));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
  }
  EXPECT_EQ(CallNextHookEx(nullptr, HC_ACTION, 0, 0), 0) << "outside a chain nothing runs";
}

} // namespace
