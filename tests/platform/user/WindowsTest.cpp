/*
 * Checks that Win32 window calls on qnvuser windows act as they do on Windows, while each window
 * is backed by a Qt widget reached through qnvuser::WidgetOf or ClientOf. Each test makes windows
 * and narrows the recorder to a set of messages with Watch. It then acts through the API, the Qt
 * widget or the UiScript helpers, and compares the messages logged in gLog, in order, with the
 * state on both sides. Several tests swap a window's procedure for a local one that records, eats
 * or reacts to a message according to a global flag. That flag is set before the action and reset
 * after it. Where a result comes through the event loop, the test pumps with PumpUntil before
 * checking.
 */
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <windows.h>

#include "Recorder.h"
#include "qnvuser/User.h"
#include "testing/UiScript.h"

namespace {

using namespace usertest;
using qnvuser::testing::Click;
using qnvuser::testing::CloseByUser;
using qnvuser::testing::DoubleClick;
using qnvuser::testing::Key;
using qnvuser::testing::PumpUntil;

// WS_OVERLAPPEDWINDOW carries the caption, system menu and sizing frame, so the frame sizes below
// are those of a full top-level frame.
constexpr DWORD kCaptioned = WS_OVERLAPPEDWINDOW;

TEST(UserWindows, NominalFrameAroundTheClientArea) {
  // One window style, with the client size a 300 by 200 window of that style is expected to have.
  struct Case {
    const char* name;
    DWORD style;
    int clientWidth;
    int clientHeight;
  } const kCases[] = {
      {"captioned", kCaptioned, 294, 176},
      {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, 294, 176},
      {"borderless popup", WS_POPUP, 300, 200},
      {"bordered popup", WS_POPUP | WS_BORDER, 298, 198},
  };
  // The captioned and dialog cases lose 6 pixels across and 24 down (300-294, 200-176): a 3-pixel
  // frame on each side plus an 18-pixel caption. The bordered popup loses 1 pixel on each side
  // (298 by 198). The borderless popup keeps the full 300 by 200.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND window = MakeWindow(c.style, 40, 50, 300, 200);
    ASSERT_NE(window, nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 200);
    RECT adjusted{0, 0, c.clientWidth, c.clientHeight};
    // The reverse mapping: growing the expected client size by the style's frame must give back
    // the 300 by 200 window, so frame and client agree both ways.
    AdjustWindowRectEx(&adjusted, c.style, FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 300);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
    // A window with the window manager's frame is its client area on screen; one that draws
    // its own frame is its window rectangle.
    QSize widget = (c.style & WS_CAPTION) == WS_CAPTION ? QSize(c.clientWidth, c.clientHeight)
                                                        : QSize(300, 200);
    // WS_CAPTION is WS_BORDER | WS_DLGFRAME, so the comparison with WS_CAPTION needs both bits.
    // The bordered popup has only WS_BORDER, so it falls on the 300 by 200 side.
    EXPECT_EQ(qnvuser::WidgetOf(window)->size(), widget);

    // Move and resize together, with no repaint; the window rectangle must follow at once, with no
    // pumping.
    ASSERT_TRUE(MoveWindow(window, 10, 20, 200, 100, FALSE));
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    DestroyWindow(window);
  }
  // A child's window rectangle is its widget, in screen coordinates.
  HWND top = MakeWindow(kCaptioned, 100, 100, 300, 200);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 15, 50, 40, top);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // The child sits inside the top's client area, whose origin is the frame (3) and the caption
  // plus frame (21) from the window's corner. So left is 100+3+10 = 113 and top is 100+21+15 =
  // 136, and the child's own border does not shift its window rectangle.
  EXPECT_EQ(rect.left, 100 + 3 + 10);
  EXPECT_EQ(rect.top, 100 + 21 + 15);
  EXPECT_EQ(rect.right - rect.left, 50);
  POINT p{1, 2};
  ASSERT_TRUE(ClientToScreen(child, &p));
  // The child's client point (1,2) lands at 113+1 = 114 and 136+2 = 138; the child's border does
  // not offset its client area here.
  EXPECT_EQ(p.x, 114);
  EXPECT_EQ(p.y, 138);
  ASSERT_TRUE(ScreenToClient(top, &p));
  // Back into the top's client area: 114-103 = 11 and 138-121 = 17, the child's offset plus the
  // original point.
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 17);
  // The 18 used in the sums above is the caption height the system metrics report.
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 18);
  EXPECT_EQ(GetDlgItem(top, 0), child);
  DestroyWindow(top);
}

TEST(UserWindows, OneSizeMessagePerMoveAndAtTheFirstShow) {
  // Only these four messages are logged, so the sequences compared below leave out everything else
  // the window receives.
  Watch({WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE, WM_SHOWWINDOW});
  HWND window = MakeWindow(kCaptioned, 0, 0, 300, 200);
  // A hidden window is created without WM_WINDOWPOSCHANGED, WM_MOVE or WM_SIZE; those arrive only
  // at its first ShowWindow.
  EXPECT_TRUE(gLog.empty()) << "a hidden window hears of its place at its first show";
  ShowWindow(window, SW_SHOWNORMAL);
  // A predicate that is never true makes PumpUntil pump for its whole timeout, so queued work
  // settles before the log is read.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(MessagesOf(window),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  const Logged* size = Find(window, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->wParam, WPARAM{SIZE_RESTORED});
  // WM_SIZE carries the client size, 294 by 176 for the 300 by 200 captioned window, with width in
  // the low word and height in the high word.
  EXPECT_EQ(LOWORD(size->lParam), 294);
  EXPECT_EQ(HIWORD(size->lParam), 176);

  gLog.clear();
  // A size-only change gives WM_SIZE and no WM_MOVE; a move-only change below gives WM_MOVE and no
  // WM_SIZE.
  SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_SIZE}));
  gLog.clear();
  SetWindowPos(window, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE}));
  const Logged* move = Find(window, WM_MOVE);
  ASSERT_NE(move, nullptr);
  // WM_MOVE reports the client origin, so the window position (30,40) grows by the frame and
  // caption: 30+3 = 33 and 40+21 = 61.
  EXPECT_EQ(LOWORD(move->lParam), 33) << "the client area's origin";
  EXPECT_EQ(HIWORD(move->lParam), 61);

  // A resize by the window manager comes through the chain.
  gLog.clear();
  // Resizing the widget sizes the client area, so WM_SIZE reports 250, and the window rectangle is
  // 250+6 = 256 wide.
  qnvuser::WidgetOf(window)->resize(250, 150);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_SIZE}));
  size = Find(window, WM_SIZE);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(LOWORD(size->lParam), 250);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.right - rect.left, 256);
  DestroyWindow(window);
}

// What a window's WM_CREATE saw of its own style, and of its create parameters.
struct CreateSeen {
  DWORD style = 0;
  DWORD createStyle = 0;
  BOOL visible = FALSE;
  bool onScreen = false;
};
CreateSeen gCreateSeen;
// Records what the window looks like inside its own WM_CREATE, then hands every message, WM_CREATE
// included, to RecordingProc so the sequence is still logged.
LRESULT CALLBACK CreateWatcher(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    gCreateSeen.style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    // lParam of WM_CREATE points at the CREATESTRUCTA built from the CreateWindowExA arguments, so
    // this is the style as requested, WS_VISIBLE included.
    gCreateSeen.createStyle =
        static_cast<DWORD>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->style);
    gCreateSeen.visible = IsWindowVisible(hwnd);
    gCreateSeen.onScreen = qnvuser::WidgetOf(hwnd)->isVisible();
  }
  return RecordingProc(hwnd, message, wParam, lParam);
}

// A window created with WS_VISIBLE is shown by its creation, after its WM_CREATE, as its first
// ShowWindow would show it; it is not visible to its own WM_CREATE.
TEST(UserWindows, AWindowCreatedVisibleShowsAfterItsCreate) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CreateWatcher;
  windowClass.lpszClassName = "TestCreatedVisible";
  // RegisterClassA returns a class atom, zero on failure; the class name is what make passes to
  // CreateWindowExA.
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  auto make = [](DWORD style, HWND parent) {
    return CreateWindowExA(0, "TestCreatedVisible", "v", style, 10, 20, 300, 200, parent, nullptr,
                           nullptr, nullptr);
  };
  // The sequence for a window created with WS_VISIBLE: its creation messages, then the same four
  // its first ShowWindow would send.
  const std::vector<UINT> kShown{WM_NCCREATE,         WM_CREATE, WM_SHOWWINDOW,
                                 WM_WINDOWPOSCHANGED, WM_MOVE,   WM_SIZE};
  // One hidden and one shown top-level window serve as parents, so a WS_VISIBLE child can be tried
  // under each.
  HWND hiddenTop = MakeWindow(kCaptioned, 0, 0, 400, 300);
  HWND shownTop = MakeWindow(kCaptioned, 0, 0, 400, 300);
  ShowWindow(shownTop, SW_SHOW);
  struct Case {
    const char* name;
    DWORD style;
    HWND parent;
    std::vector<UINT> messages;
    bool visible;
  } const kCases[] = {
      {"top-level", kCaptioned | WS_VISIBLE, nullptr, kShown, true},
      {"top-level without WS_VISIBLE", kCaptioned, nullptr, {WM_NCCREATE, WM_CREATE}, false},
      {"child of a shown window", WS_CHILD | WS_VISIBLE, shownTop, kShown, true},
      {"child of a hidden window", WS_CHILD | WS_VISIBLE, hiddenTop, kShown, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Watch({WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
    gCreateSeen = {};
    HWND window = make(c.style, c.parent);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(MessagesOf(window), c.messages);
    // While WM_CREATE runs, the window's own style does not yet have WS_VISIBLE, though the create
    // parameters do.
    EXPECT_EQ(gCreateSeen.style & WS_VISIBLE, 0u);
    EXPECT_EQ(gCreateSeen.createStyle & WS_VISIBLE, c.style & WS_VISIBLE);
    EXPECT_FALSE(gCreateSeen.visible);
    EXPECT_FALSE(gCreateSeen.onScreen);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_VISIBLE,
              c.style & WS_VISIBLE);
    EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visible);
    EXPECT_EQ(qnvuser::WidgetOf(window)->isVisible(), c.visible);
    if (const Logged* shown = Find(window, WM_SHOWWINDOW)) {
      EXPECT_EQ(shown->wParam, WPARAM{TRUE});
    }
    if (const Logged* size = Find(window, WM_SIZE)) {
      bool top = (c.style & WS_CHILD) == 0;
      // The top-level case has the captioned frame, giving 294 by 176; the frameless child's
      // client area is its whole 300 by 200.
      EXPECT_EQ(LOWORD(size->lParam), top ? 294 : 300);
      EXPECT_EQ(HIWORD(size->lParam), top ? 176 : 200);
    }
    // Shown already: a ShowWindow says so and tells the window nothing new.
    gLog.clear();
    if ((c.style & WS_VISIBLE) != 0) {
      EXPECT_TRUE(ShowWindow(window, SW_SHOW));
      PumpUntil([] { return false; }, 50);
      std::vector<UINT> after = MessagesOf(window);
      // Google Test streams this message only when the expectation fails, so after[0] is read only
      // when after is not empty.
      EXPECT_TRUE(after.empty()) << after.size() << " messages, the first " << after[0];
    }
    if (c.parent != nullptr) {
      // Showing the parent shows the WS_VISIBLE child with it, including the child of the hidden
      // parent.
      ShowWindow(c.parent, SW_SHOW);
      EXPECT_TRUE(qnvuser::WidgetOf(window)->isVisible()) << "shown with its parent";
    }
    DestroyWindow(window);
  }
  DestroyWindow(hiddenTop);
  DestroyWindow(shownTop);
}

TEST(UserWindows, MouseMessagesThroughTheChain) {
  // Hit-test messages are watched as well, so each press and release shows the WM_NCHITTEST that
  // comes before it.
  Watch({WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
         WM_CONTEXTMENU});
  HWND top = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 100, 50, 80, 60, top);
  ShowWindow(top, SW_SHOW);
  struct Case {
    const char* name;
    HWND target;
    std::function<void()> act;
    // The expected messages, in order, for the top window and for the child during this case.
    std::vector<UINT> top;
    std::vector<UINT> child;
  } const kCases[] = {
      {"left click",
       top,
       [&] {
         Click(top, {20, 30});
       },
       {WM_NCHITTEST, WM_LBUTTONDOWN, WM_NCHITTEST, WM_LBUTTONUP},
       {}},
      {"double click",
       top,
       [&] {
         DoubleClick(top, {20, 30});
       },
       {WM_NCHITTEST, WM_LBUTTONDOWN, WM_NCHITTEST, WM_LBUTTONUP, WM_NCHITTEST, WM_LBUTTONDBLCLK,
        WM_NCHITTEST, WM_LBUTTONUP},
       {}},
      {"right click",
       top,
       [&] {
         Click(top, {20, 30}, Qt::RightButton);
       },
       {WM_NCHITTEST, WM_RBUTTONDOWN, WM_NCHITTEST, WM_RBUTTONUP, WM_CONTEXTMENU},
       {}},
      {"right click on a child",
       child,
       [&] {
         Click(child, {5, 6}, Qt::RightButton);
       },
       {WM_CONTEXTMENU},
       {WM_NCHITTEST, WM_RBUTTONDOWN, WM_NCHITTEST, WM_RBUTTONUP, WM_CONTEXTMENU}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    c.act();
    EXPECT_EQ(MessagesOf(top), c.top);
    EXPECT_EQ(MessagesOf(child), c.child);
  }
  gLog.clear();
  Click(top, {20, 30});
  const Logged* down = Find(top, WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  // The press holds the left button, so MK_LBUTTON is set; on release no button is held, so wParam
  // is 0.
  EXPECT_EQ(down->wParam, WPARAM{MK_LBUTTON});
  EXPECT_EQ(LOWORD(down->lParam), 20);
  EXPECT_EQ(HIWORD(down->lParam), 30);
  const Logged* up = Find(top, WM_LBUTTONUP);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->wParam, WPARAM{0});
  POINT cursor{};
  GetCursorPos(&cursor);
  POINT expected{20, 30};
  // The click leaves the cursor on the clicked point, in screen coordinates.
  ClientToScreen(top, &expected);
  EXPECT_EQ(cursor.x, expected.x);
  EXPECT_EQ(cursor.y, expected.y);
  DestroyWindow(top);
}

// A procedure that eats a message keeps it from Qt; one that passes it on lets Qt run it.
bool gEatPresses = false;
// The button's own procedure, which PressEater forwards to; it must hold the previous procedure
// before PressEater gets a message.
WNDPROC gButtonProc = nullptr;
// Swallows left presses and releases while gEatPresses is set, so the button never sees them and
// sends no WM_COMMAND; every other message goes to the button's own procedure.
LRESULT CALLBACK PressEater(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gEatPresses && (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)) {
    return 0;
  }
  return CallWindowProcA(gButtonProc, hwnd, message, wParam, lParam);
}

TEST(UserWindows, ButtonsTellTheirParent) {
  // Only WM_COMMAND is logged, so each click must give exactly one entry, the notification to the
  // parent.
  Watch({WM_COMMAND});
  HWND top = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  ShowWindow(top, SW_SHOW);
  auto button = [&](DWORD type, int id) {
    // For a child window the HMENU argument is the control id, which comes back in the low word of
    // WM_COMMAND's wParam.
    return CreateWindowExA(0, "BUTTON", "按钮", WS_CHILD | WS_VISIBLE | type, 10, 10 + id * 30, 100,
                           24, top, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  };
  struct Case {
    const char* name;
    DWORD type;
    // One click per entry; BM_GETCHECK after each one should give that value.
    std::vector<LRESULT> checks; // after each click
  } const kCases[] = {
      {"push", BS_PUSHBUTTON, {0, 0}},
      {"check box", BS_CHECKBOX, {0, 0}},
      {"auto check box", BS_AUTOCHECKBOX, {1, 0}},
      {"auto 3-state", BS_AUTO3STATE, {1, 2, 0}},
      {"auto radio", BS_AUTORADIOBUTTON, {1, 1}},
  };
  int id = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND b = button(c.type, id);
    ASSERT_NE(b, nullptr);
    for (LRESULT expected : c.checks) {
      gLog.clear();
      Click(b);
      ASSERT_EQ(gLog.size(), 1u);
      EXPECT_EQ(gLog[0].hwnd, top);
      // MAKELONG puts the id in the low word and BN_CLICKED in the high word of the notification.
      EXPECT_EQ(gLog[0].wParam, static_cast<WPARAM>(MAKELONG(id, BN_CLICKED)));
      EXPECT_EQ(gLog[0].lParam, reinterpret_cast<LPARAM>(b));
      EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), expected);
    }
    ++id;
  }
  // BM_SETCHECK sets any check type, and never tells the parent.
  HWND box = button(BS_3STATE, 20);
  gLog.clear();
  SendMessageA(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  EXPECT_TRUE(gLog.empty());
  // BM_CLICK clicks; a subclass that eats the mouse keeps the click from happening.
  SendMessageA(box, BM_CLICK, 0, 0);
  // BM_CLICK sends the same single WM_COMMAND a mouse click does.
  EXPECT_EQ(gLog.size(), 1u);
  // SetWindowLongPtrA returns the procedure it replaces, kept so PressEater can pass messages on
  // to it.
  gButtonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PressEater)));
  gEatPresses = true;
  gLog.clear();
  Click(box);
  EXPECT_TRUE(gLog.empty());
  // With eating off, the subclassed button clicks and notifies as before.
  gEatPresses = false;
  Click(box);
  EXPECT_EQ(gLog.size(), 1u);
  // The text of a control is its widget's.
  SetWindowTextA(box, "新文字");
  // The control's text is read back from the Qt button it is made of.
  EXPECT_EQ(qobject_cast<QAbstractButton*>(qnvuser::ClientOf(box))->text(), QString("新文字"));
  SetWindowTextA(top, "标题");
  EXPECT_EQ(qnvuser::WidgetOf(top)->windowTitle(), QString("标题"));
  DestroyWindow(top);
}

TEST(UserWindows, KeysGoToTheFocusedWindow) {
  // Only key messages are logged, and all three must reach the focused child, not the top window.
  Watch({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
  HWND top = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
  ShowWindow(top, SW_SHOW);
  SetFocus(child);
  EXPECT_EQ(GetFocus(), child);
  gLog.clear();
  Key(child, 'A');
  EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  ASSERT_EQ(gLog.size(), 3u);
  EXPECT_EQ(gLog[0].wParam, WPARAM{'A'});
  // WM_KEYDOWN and WM_KEYUP carry the virtual key 'A'. WM_CHAR carries the character typed, lower
  // case as no Shift is held.
  EXPECT_EQ(gLog[1].wParam, WPARAM{'a'});
  EXPECT_EQ(gLog[2].wParam, WPARAM{'A'});
  // Bit 31 of a key message's lParam is the transition state, 1 for a release.
  EXPECT_NE(gLog[2].lParam & (LPARAM{1} << 31), 0) << "the transition bit of a release";
  DestroyWindow(top);
}

// A chain that takes a key as a shortcut or mnemonic (as a class library's loop does before
// TranslateMessage) gets no WM_CHAR for it; the next key is a character again.
bool gTakeKeys = false;
// Calls qnvuser::TakeKey on each key press while gTakeKeys is set, so that key makes no WM_CHAR.
// Every message is still passed to RecordingProc and logged.
LRESULT CALLBACK KeyTaker(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gTakeKeys && message == WM_KEYDOWN) {
    qnvuser::TakeKey(hwnd);
  }
  return RecordingProc(hwnd, message, wParam, lParam);
}

TEST(UserWindows, AKeyTheChainTookMakesNoCharacter) {
  Watch({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
  HWND top = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
  ShowWindow(top, SW_SHOW);
  // The child's procedure is replaced outright; KeyTaker forwards to RecordingProc, not to
  // anything it displaced.
  SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyTaker));
  SetFocus(child);
  gTakeKeys = true;
  Key(child, 'N', Qt::ControlModifier);
  // The taken Ctrl+N gives a press and a release but no character.
  EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  gTakeKeys = false;
  gLog.clear();
  Key(child, 'N', Qt::ControlModifier);
  EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  ASSERT_EQ(gLog.size(), 3u);
  // Ctrl with a letter types that letter's place in the alphabet: N is the 14th letter, so 0x0E.
  EXPECT_EQ(gLog[1].wParam, WPARAM{0x0E}) << "Ctrl+N's control character";
  DestroyWindow(top);
}

// The window manager's close goes the long way, and a procedure on it can stop it.
bool gKeepOpen = false;
// While gKeepOpen is set, logs WM_CLOSE itself and returns without passing it on, so the window is
// never destroyed. Otherwise the message goes to RecordingProc, which lets the close go ahead.
LRESULT CALLBACK Keeper(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gKeepOpen && message == WM_CLOSE) {
    gLog.push_back({hwnd, message, wParam, lParam});
    return 0;
  }
  return RecordingProc(hwnd, message, wParam, lParam);
}

TEST(UserWindows, CloseByTheWindowManager) {
  Watch({WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
  HWND window = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  ShowWindow(window, SW_SHOW);
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Keeper));
  gKeepOpen = true;
  // The close button's press arrives as WM_NCLBUTTONDOWN on HTCLOSE, then WM_SYSCOMMAND with
  // SC_CLOSE, then WM_CLOSE.
  CloseByUser(window);
  EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE}));
  EXPECT_EQ(gLog[0].wParam, WPARAM{HTCLOSE});
  EXPECT_EQ(gLog[1].wParam, WPARAM{SC_CLOSE});
  EXPECT_TRUE(IsWindow(window));
  // The eaten WM_CLOSE leaves both the window and its widget in place.
  EXPECT_TRUE(qnvuser::WidgetOf(window)->isVisible());
  gKeepOpen = false;
  gLog.clear();
  CloseByUser(window);
  EXPECT_EQ(MessagesOf(window), (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_SYSCOMMAND, WM_CLOSE,
                                                   WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
}

// The window manager has minimised the window when it says so; a procedure that eats the
// SC_MINIMIZE keeps the window as it was, as on Windows, where nothing happens before it.
enum class OnMinimize { PassOn, Eat, MinimizeItself };
OnMinimize gOnMinimize = OnMinimize::PassOn;
// Acts only on WM_SYSCOMMAND whose command is SC_MINIMIZE, and only when the handler mode is not
// PassOn. It logs the message and returns without passing it on, first minimising the window
// through ShowWindow in the MinimizeItself mode.
LRESULT CALLBACK MinimizeHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gOnMinimize != OnMinimize::PassOn && message == WM_SYSCOMMAND &&
      (wParam & 0xFFF0) == SC_MINIMIZE) {
    gLog.push_back({hwnd, message, wParam, lParam});
    if (gOnMinimize == OnMinimize::MinimizeItself) {
      ShowWindow(hwnd, SW_MINIMIZE);
    }
    return 0;
  }
  return RecordingProc(hwnd, message, wParam, lParam);
}

TEST(UserWindows, MinimiseByTheWindowManager) {
  struct Case {
    const char* name;
    int before; // how the window was shown
    OnMinimize handler;
    // Whether the window should end minimised, and whether it should stay maximised.
    bool iconic;
    bool zoomed;
    std::vector<UINT> messages;
  } const kCases[] = {
      {"passed on", SW_SHOWNORMAL, OnMinimize::PassOn, true, false, {WM_SYSCOMMAND, WM_SIZE}},
      {"eaten", SW_SHOWNORMAL, OnMinimize::Eat, false, false, {WM_SYSCOMMAND}},
      {"eaten while maximised", SW_SHOWMAXIMIZED, OnMinimize::Eat, false, true, {WM_SYSCOMMAND}},
      {"minimised by the handler itself",
       SW_SHOWNORMAL,
       OnMinimize::MinimizeItself,
       true,
       false,
       {WM_SYSCOMMAND}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Watch({WM_SYSCOMMAND, WM_SIZE});
    HWND window = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
    ShowWindow(window, c.before);
    PumpUntil([] { return false; }, 50); // the window manager's answer to the show
    // The handler goes in only after the show has settled, so the show's own messages do not pass
    // through it.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MinimizeHandler));
    gOnMinimize = c.handler;
    gLog.clear();
    QWidget* widget = qnvuser::WidgetOf(window);
    // As the window manager does it: the platform window says it is minimised now.
    widget->windowHandle()->setWindowStates(Qt::WindowMinimized);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(MessagesOf(window), c.messages);
    ASSERT_FALSE(gLog.empty());
    // The first logged message must be the SC_MINIMIZE command, whether the handler passed it on
    // or ate it.
    EXPECT_EQ(gLog[0].wParam, WPARAM{SC_MINIMIZE});
    if (const Logged* size = Find(window, WM_SIZE)) {
      EXPECT_EQ(size->wParam, WPARAM{SIZE_MINIMIZED});
    }
    EXPECT_EQ(IsIconic(window) != FALSE, c.iconic);
    EXPECT_EQ(widget->isMinimized(), c.iconic);
    EXPECT_EQ(IsZoomed(window) != FALSE, c.zoomed);
    // Whatever the handler does, the window stays visible: minimised is not hidden.
    EXPECT_TRUE(IsWindowVisible(window));
    gOnMinimize = OnMinimize::PassOn;
    DestroyWindow(window);
  }
}

TEST(UserWindows, ApiCallsChangeTheWidget) {
  Watch({WM_SHOWWINDOW, WM_ENABLE});
  HWND top = MakeWindow(kCaptioned, 0, 0, 300, 200);
  QWidget* widget = qnvuser::WidgetOf(top);
  EXPECT_FALSE(IsWindowVisible(top));
  // ShowWindow returns whether the window was visible before, FALSE here and TRUE on the hide
  // below.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(widget->isVisible());
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(widget->isVisible());
  // EnableWindow returns nonzero when the window was disabled before, so FALSE here and TRUE when
  // enabling again.
  EXPECT_FALSE(EnableWindow(top, FALSE));
  EXPECT_FALSE(widget->isEnabled());
  EXPECT_FALSE(IsWindowEnabled(top));
  EXPECT_TRUE(EnableWindow(top, TRUE));
  EXPECT_TRUE(widget->isEnabled());
  EXPECT_EQ(MessagesOf(top),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_SHOWWINDOW, WM_ENABLE, WM_ENABLE}));
  ShowWindow(top, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(top));
  DestroyWindow(top);
}

// A program's own change of a style through SetWindowLongA takes effect on screen, with no
// message, as on Windows; the window keeps its window rectangle when its frame changes.
TEST(UserWindows, StyleChangesTakeEffect) {
  constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  auto flags = [](HWND w) {
    QWidget* widget = qnvuser::WidgetOf(w);
    // Reads the flags of the platform window once one exists, otherwise those of the widget.
    return widget->windowHandle() != nullptr ? widget->windowHandle()->flags()
                                             : widget->windowFlags();
  };
  struct Case {
    const char* name;
    DWORD style;
    int index;
    // The change is (old | set) & ~clear on the value at index, and changed must turn true after
    // it and false again once the old value is restored.
    DWORD set;   // bits set by the change
    DWORD clear; // bits cleared by it
    std::function<bool(HWND)> changed;
  } const kCases[] = {
      {"hidden", kDialog, GWL_STYLE, 0, WS_VISIBLE,
       [](HWND w) { return !qnvuser::WidgetOf(w)->isVisible() && !IsWindowVisible(w); }},
      {"disabled", kDialog, GWL_STYLE, WS_DISABLED, 0,
       [](HWND w) { return !qnvuser::WidgetOf(w)->isEnabled() && !IsWindowEnabled(w); }},
      {"topmost", kDialog, GWL_EXSTYLE, WS_EX_TOPMOST, 0,
       [&](HWND w) { return (flags(w) & Qt::WindowStaysOnTopHint) != 0; }},
      {"tool window", kDialog, GWL_EXSTYLE, WS_EX_TOOLWINDOW, 0,
       [&](HWND w) { return (flags(w) & Qt::WindowType_Mask) == Qt::Tool; }},
      // The client keeps its place until the window asks its frame again (SWP_FRAMECHANGED).
      {"caption gone", kDialog, GWL_STYLE, 0, WS_DLGFRAME,
       [&](HWND w) {
         RECT client{};
         GetClientRect(w, &client);
         // Clearing WS_DLGFRAME leaves WS_BORDER, so the caption goes and the window turns
         // frameless while the client area keeps its 294 by 176.
         return (flags(w) & Qt::FramelessWindowHint) != 0 && client.right == 294 &&
                client.bottom == 176 && qnvuser::WidgetOf(w)->isVisible();
       }},
      {"child hidden", WS_CHILD | WS_VISIBLE, GWL_STYLE, 0, WS_VISIBLE,
       [](HWND w) { return !qnvuser::WidgetOf(w)->isVisible(); }},
      {"child disabled", WS_CHILD | WS_VISIBLE, GWL_STYLE, WS_DISABLED, 0,
       [](HWND w) { return !qnvuser::WidgetOf(w)->isEnabled(); }},
  };
  HWND parent = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 500, 400);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND window =
        MakeWindow(c.style, 40, 50, 300, 200, (c.style & WS_CHILD) != 0 ? parent : nullptr);
    ASSERT_NE(window, nullptr);
    PumpUntil([] { return false; }, 50);
    // The predicate must start false, so that its turning true can only come from the style
    // change.
    ASSERT_FALSE(c.changed(window));
    RECT before{};
    GetWindowRect(window, &before);
    // Watch comes after creation and the pump, so only messages caused by the style change are
    // logged here.
    Watch({WM_SHOWWINDOW, WM_ENABLE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
    auto style = static_cast<DWORD>(GetWindowLongA(window, c.index));
    SetWindowLongA(window, c.index, static_cast<LONG>((style | c.set) & ~c.clear));
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(c.changed(window));
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    // Google Test streams this message only on failure, so gLog[0] is read only when the log is
    // not empty.
    EXPECT_TRUE(gLog.empty()) << gLog.size() << " messages, the first " << gLog[0].message;
    // And back.
    SetWindowLongA(window, c.index, static_cast<LONG>(style));
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(c.changed(window));
    DestroyWindow(window);
  }
  // From another thread the change is made on the window's own.
  HWND window = MakeWindow(kDialog, 0, 0, 300, 200);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto w = static_cast<HWND>(p);
        SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | WS_DISABLED);
        return 0;
      },
      window, 0, nullptr);
  // The main thread keeps pumping while it waits, since the change is carried out on the window's
  // own thread.
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000));
  EXPECT_FALSE(qnvuser::WidgetOf(window)->isEnabled());
  DestroyWindow(window);
  DestroyWindow(parent);
}

TEST(UserWindows, StandardControlsNeedTheGuiThread) {
  struct Result {
    HWND button = nullptr;
    DWORD error = 0;
    HWND plain = nullptr;
  } result;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* r = static_cast<Result*>(p);
        // BUTTON is a standard control made of a Qt widget, so creating it off the GUI thread
        // fails, with the error read right after.
        r->button = CreateWindowExA(0, "BUTTON", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
        r->error = GetLastError();
        r->plain = MakeWindow(WS_POPUP, 0, 0, 10, 10);
        if (r->plain != nullptr) {
          DestroyWindow(r->plain);
        }
        return 0;
      },
      &result, 0, nullptr);
  // This thread touches no window owned by the main thread, so a blocking wait is enough here.
  ASSERT_EQ(WaitForSingleObject(thread, 10000), DWORD{WAIT_OBJECT_0});
  EXPECT_EQ(result.button, nullptr);
  EXPECT_EQ(result.error, DWORD{ERROR_INVALID_THREAD_ID});
  // A window of a class registered by the program is made even off the GUI thread, and is
  // destroyed there again.
  EXPECT_NE(result.plain, nullptr) << "a window of its own class stays a message target";
}

TEST(UserWindows, CallsFromAnotherThreadRunOnTheOwner) {
  HWND top = MakeWindow(kCaptioned, 0, 0, 300, 200);
  struct Shared {
    HWND window;
    BOOL shown = FALSE;
    // Written by the worker thread and read only after it has finished.
    RECT rect{};
  } shared{top};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        ShowWindow(s->window, SW_SHOW);
        // Read on the worker, so this shows the show was done before ShowWindow returned to that
        // thread.
        s->shown = IsWindowVisible(s->window);
        MoveWindow(s->window, 5, 6, 200, 100, FALSE);
        GetWindowRect(s->window, &s->rect);
        return 0;
      },
      &shared, 0, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000));
  EXPECT_TRUE(shared.shown);
  EXPECT_TRUE(qnvuser::WidgetOf(top)->isVisible());
  EXPECT_EQ(shared.rect.left, 5);
  EXPECT_EQ(shared.rect.right - shared.rect.left, 200);
  DestroyWindow(top);
}

// Whether a push button draws the default mark, as its paint asks the style.
struct ButtonOptions : QPushButton {
  using QPushButton::initStyleOption;
};

// Builds the same style option the button's paint uses and tests its DefaultButton feature, the
// flag that draws the default mark.
bool HasDefaultMark(HWND button) {
  auto* push = qobject_cast<QPushButton*>(qnvuser::ClientOf(button));
  QStyleOptionButton option;
  // The using-declaration in ButtonOptions makes the protected initStyleOption nameable here. The
  // pointer's type is still that of a QPushButton member, so it is called on the real button,
  // which is no ButtonOptions.
  void (QPushButton::*init)(QStyleOptionButton*) const = &ButtonOptions::initStyleOption;
  (push->*init)(&option);
  return (option.features & QStyleOptionButton::DefaultButton) != 0;
}

TEST(UserWindows, OnePushButtonShowsTheDefaultMark) {
  HWND top = MakeWindow(kCaptioned | WS_VISIBLE, 0, 0, 300, 200);
  ShowWindow(top, SW_SHOW);
  auto child = [&](const char* cls, DWORD style, int x) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, 100, 60, 24,
                           top, nullptr, nullptr, nullptr);
  };
  HWND ok = child("BUTTON", BS_DEFPUSHBUTTON, 10);
  HWND cancel = child("BUTTON", BS_PUSHBUTTON, 80);
  HWND check = child("BUTTON", BS_AUTOCHECKBOX, 150);
  HWND edit = child("EDIT", 0, 220);
  struct Case {
    const char* name;
    std::function<void()> step;
    bool okMark;
    bool cancelMark;
  } const kCases[] = {
      {"nothing focused", [] {}, true, false},
      {"an edit focused", [&] { SetFocus(edit); }, true, false},
      {"another push button focused takes it", [&] { SetFocus(cancel); }, false, true},
      {"the default one focused", [&] { SetFocus(ok); }, true, false},
      {"the other again", [&] { SetFocus(cancel); }, false, true},
      {"a check box focused gives it back", [&] { SetFocus(check); }, true, false},
      {"BM_SETSTYLE moves it",
       [&] {
         SendMessageA(ok, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
         SendMessageA(cancel, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
       },
       false, true},
      {"the former default focused", [&] { SetFocus(ok); }, true, false},
      {"an edit again", [&] { SetFocus(edit); }, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.step();
    EXPECT_EQ(HasDefaultMark(ok), c.okMark);
    EXPECT_EQ(HasDefaultMark(cancel), c.cancelMark);
  }
  // The mark is the dark outer frame, the button's raised edges inside it.
  auto corner = [](HWND button) {
    QWidget* widget = qnvuser::ClientOf(button);
    // The top-left pixel of the grabbed button is the palette's Shadow colour only when the dark
    // outer frame of the mark is drawn.
    return widget->grab().toImage().pixel(0, 0) == widget->palette().color(QPalette::Shadow).rgb();
  };
  // After the last case the edit is focused, so cancel, the default, has the mark and ok does not.
  EXPECT_TRUE(corner(cancel));
  EXPECT_FALSE(corner(ok));
  DestroyWindow(top);
}

} // namespace
