/*
 * Tests how the MFC layer dispatches window messages through message maps, routes commands, and
 * runs an MFC program as a separate process. MappedWnd's map decodes each message's wParam and
 * lParam into handler arguments and falls back to BaseWnd's map; every handler logs into the
 * shared gEvents, which each case clears and then compares. CommandView, CommandFrame and
 * CommandApp each handle some command ids, so sending WM_COMMAND to the frame shows the order
 * view, then frame, then application, and the same route sets the states of a popup menu's items.
 * The last test launches MfcProgram.exe and reads back what it wrote to QNV_TEST_OUT.
 */
#include <afxwin.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "qnvwin32/Resources.h"
#include "HostFiles.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::CloseByUser;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;

// A shared log of handler calls across every class here. Because it is global, each test or case
// clears it before acting.
std::vector<std::string> gEvents;

// The code that ON_NOTIFY matches against NMHDR::code; it is cast to UINT when the header is
// built.
constexpr int kNmClick = -2; // a common control's click notification

// A base whose map the derived class's map falls back to.
class BaseWnd : public CWnd {
protected:
  // Returns 11, so SendMessage's result shows that this base entry ran.
  afx_msg LRESULT OnBaseOnly(WPARAM wParam, LPARAM /*lParam*/) {
    gEvents.push_back("base only " + std::to_string(wParam));
    return 11;
  }
  // Hidden by MappedWnd's own WM_APP + 2 entry; it would return 12 if the lookup reached the base.
  afx_msg LRESULT OnShared(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    gEvents.push_back("base shared");
    return 12;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_MESSAGE(WM_APP + 1, &BaseWnd::OnBaseOnly)
ON_MESSAGE(WM_APP + 2, &BaseWnd::OnShared)
END_MESSAGE_MAP()

class MappedWnd : public BaseWnd {
public:
  // When set, the next WM_TIMER throws an MFC exception instead of logging; the exception test
  // uses this.
  bool throwOnTimer = false;

protected:
  // Logs the name from CREATESTRUCT before the base runs. This being the first event shows that
  // the C++ object is already attached while WM_CREATE is handled.
  afx_msg int OnCreate(LPCREATESTRUCTA cs) {
    gEvents.push_back(std::string("create ") + cs->lpszName);
    return BaseWnd::OnCreate(cs);
  }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    gEvents.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" +
                      std::to_string(cy));
  }
  afx_msg void OnSetFocus(CWnd* old) {
    gEvents.push_back(std::string("focus from ") + (old != nullptr ? "a window" : "none"));
  }
  afx_msg void OnTimer(UINT_PTR id) {
    if (throwOnTimer) {
      // A heap-allocated CException pointer is thrown, as MFC exceptions are. m_strFileName
      // supplies the path that the reported message is expected to contain.
      auto* e = new CFileException(CFileException::fileNotFound);
      e->m_strFileName = "C:\\a.iso";
      throw e;
    }
    gEvents.push_back("timer " + std::to_string(id));
  }
  // Does not call the base OnClose, so WM_CLOSE never destroys this window.
  afx_msg void OnClose() { gEvents.push_back("close"); }
  // lpData is read as a NUL-terminated string, which works because the test's cbData includes the
  // terminator. from is non-null when wParam names a window.
  afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data) {
    gEvents.push_back(std::string("copy ") + static_cast<const char*>(data->lpData) +
                      (from != nullptr ? " from a window" : ""));
    return TRUE;
  }
  // flags is the key state from wParam; point is the client coordinate unpacked from lParam.
  afx_msg void OnLButtonDown(UINT flags, CPoint point) {
    gEvents.push_back("ldown " + std::to_string(flags) + " " + std::to_string(point.x) + "," +
                      std::to_string(point.y));
  }
  // Coordinates are sign-extended from their 16-bit words. For example, Point(-3, 4) packs 0xFFFD
  // into the low word, which arrives as x = -3.
  afx_msg void OnMouseMove(UINT /*flags*/, CPoint point) {
    gEvents.push_back("move " + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  // hitTest and message come from the low and high words of lParam. Returning TRUE becomes
  // SendMessage's result.
  afx_msg BOOL OnSetCursor(CWnd* /*wnd*/, UINT hitTest, UINT message) {
    gEvents.push_back("cursor " + std::to_string(hitTest) + " " + std::to_string(message));
    return TRUE;
  }
  // point is unpacked as signed as well, as the expected "context 40,-2" shows.
  afx_msg void OnContextMenu(CWnd* /*wnd*/, CPoint point) {
    gEvents.push_back("context " + std::to_string(point.x) + "," + std::to_string(point.y));
  }
  afx_msg LRESULT OnShared(WPARAM /*wParam*/, LPARAM lParam) {
    gEvents.push_back("own shared " + std::to_string(lParam));
    return 22;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MappedWnd, BaseWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_COPYDATA()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_CONTEXTMENU()
ON_MESSAGE(WM_APP + 2, &MappedWnd::OnShared)
END_MESSAGE_MAP()

LPARAM Point(int x, int y) {
  // Packs x into the low word and y into the high word as 16-bit values; negative values keep
  // their two's-complement bits, so -2 becomes 0xFFFE.
  return MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y));
}

TEST(MfcMaps, EachEntryGetsItsDecodedArguments) {
  gEvents.clear();
  MappedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "mapped", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr,
                           nullptr));
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents.front(), "create mapped"); // attached before its WM_CREATE
  // The created window is in the permanent map, so FromHandlePermanent returns this very object.
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);

  char text[] = "path";
  // cbData is 5, which covers "path" and its terminator.
  COPYDATASTRUCT copy{0, sizeof text, text};
  // Each row gives a message and its raw parameters, the single event its handler should log, and
  // the result SendMessage should return.
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* event;
    LRESULT result;
  } const kCases[] = {
      {WM_SIZE, SIZE_RESTORED, Point(300, 200), "size 0 300x200", 0},
      {WM_SETFOCUS, 0, 0, "focus from none", 0},
      {WM_TIMER, 7, 0, "timer 7", 0},
      {WM_CLOSE, 0, 0, "close", 0}, // no DestroyWindow: the handler said no
      {WM_COPYDATA, reinterpret_cast<WPARAM>(wnd.m_hWnd), reinterpret_cast<LPARAM>(&copy),
       "copy path from a window", TRUE},
      {WM_LBUTTONDOWN, MK_LBUTTON, Point(5, 6), "ldown 1 5,6", 0},
      {WM_MOUSEMOVE, 0, Point(-3, 4), "move -3,4", 0},
      {WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd.m_hWnd), MAKELONG(HTCLIENT, WM_MOUSEMOVE),
       "cursor 1 512", TRUE},
      {WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd.m_hWnd), Point(40, -2), "context 40,-2", 0},
      {WM_APP + 1, 5, 0, "base only 5", 11},       // the base's map after the class's own
      {WM_APP + 2, 0, 9, "own shared 9", 22},      // the class's own entry wins
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.event);
    gEvents.clear();
    // Sent directly, so the result is the handler's return value, or 0 for void handlers. Exactly
    // one event per message shows that no other entry ran.
    EXPECT_EQ(wnd.SendMessage(c.message, c.wParam, c.lParam), c.result);
    EXPECT_EQ(gEvents, std::vector<std::string>{c.event});
  }
  EXPECT_TRUE(IsWindow(wnd.m_hWnd));
  HWND window = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr); // WM_NCDESTROY took it off the map
  EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST(MfcMaps, AHandlersExceptionIsReportedAndTheLoopGoesOn) {
  // The application's name is the caption expected on the box that reports the exception.
  CWinApp app("测试程序");
  MappedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "mapped", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                           150, nullptr, nullptr));
  wnd.throwOnTimer = true;
  UiScript script;
  // Queues an IDOK answer for the box expected while the next message is handled; its text joins
  // the not-found message with m_strFileName.
  script.ExpectBox("找不到文件: C:\\a.iso。", "测试程序", IDOK);
  // The exception does not reach this call: it stops inside the window's message handling, which
  // reports it with the box.
  wnd.SendMessage(WM_TIMER, 1);
  wnd.throwOnTimer = false;
  gEvents.clear();
  // A second timer that does not throw shows that the window still dispatches normally after the
  // exception.
  wnd.SendMessage(WM_TIMER, 2);
  EXPECT_EQ(gEvents, std::vector<std::string>{"timer 2"});
}

TEST(MfcMaps, ForeignWindowsGetWrappersThatLiveWithThem) {
  // A window made with the raw API has no MFC object of its own.
  HWND foreign = CreateWindowExA(0, "BUTTON", "foreign", WS_POPUP, 0, 0, 50, 20, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(foreign, nullptr);
  CWnd* wrapper = CWnd::FromHandle(foreign);
  ASSERT_NE(wrapper, nullptr);
  // Only temporary wrappers exist for it, so the permanent map has nothing.
  EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
  // While the wrapper lives, asking again returns the same temporary wrapper.
  EXPECT_EQ(CWnd::FromHandle(foreign), wrapper);
  // A sweep keeps the wrapper of a live window (ASan sees a freed one).
  HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
  DestroyWindow(other);
  // Each pass asks for a wrapper of an already destroyed window and then runs the idle cleanup.
  // The test expects wrapper to survive all 100 sweeps because its window still exists.
  for (int i = 0; i < 100; ++i) {
    CWnd::FromHandle(other);
    // OnIdle with count 1 on a fresh CWinThread runs the cleanup that sweeps temporary wrappers.
    CWinThread().OnIdle(1);
  }
  CString text;
  wrapper->GetWindowText(text);
  EXPECT_STREQ(text, "foreign");
  DestroyWindow(foreign);
  // Once the window is gone, FromHandle gives null rather than a wrapper.
  EXPECT_EQ(CWnd::FromHandle(foreign), nullptr);
}

// Maps command 100 and its check state, the range 110 to 119, and a notification from control
// 1000. It sees commands first because the frame routes them to its active view.
class CommandView : public CWnd {
protected:
  afx_msg void OnBoth() { gEvents.push_back("view both"); }
  // SetCheck(1) gives the menu item MF_CHECKED, as the popup test expects.
  afx_msg void OnUpdateBoth(CCmdUI* ui) { ui->SetCheck(1); }
  afx_msg void OnRange(UINT id) { gEvents.push_back("view range " + std::to_string(id)); }
  // *result becomes the return value of WM_NOTIFY, which the test expects to be 5.
  afx_msg void OnClick(NMHDR* header, LRESULT* result) {
    gEvents.push_back("view notify " + std::to_string(header->idFrom));
    *result = 5;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandView, CWnd)
ON_COMMAND(100, &CommandView::OnBoth)
ON_UPDATE_COMMAND_UI(100, &CommandView::OnUpdateBoth)
ON_COMMAND_RANGE(110, 119, &CommandView::OnRange)
ON_NOTIFY(kNmClick, 1000, &CommandView::OnClick)
END_MESSAGE_MAP()

class CommandFrame : public CFrameWnd {
public:
  CommandView view;
  // When false, OnClose logs the request but refuses it, and the window stays open.
  bool allowClose = true;

protected:
  afx_msg int OnCreate(LPCREATESTRUCTA cs) {
    if (CFrameWnd::OnCreate(cs) == -1) {
      return -1;
    }
    if (!view.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this,
                     AFX_IDW_PANE_FIRST)) {
      return -1;
    }
    // Making view the active view is what puts it first in the frame's command routing.
    SetActiveView(&view);
    return 0;
  }
  // Also maps 100, but the view answers first, so this never logs in the test.
  afx_msg void OnBoth() { gEvents.push_back("frame both"); }
  afx_msg void OnFrameOnly() { gEvents.push_back("frame only"); }
  afx_msg void OnClose() {
    gEvents.push_back("close asked");
    if (allowClose) {
      CFrameWnd::OnClose();
    }
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_COMMAND(100, &CommandFrame::OnBoth)
ON_COMMAND(101, &CommandFrame::OnFrameOnly)
END_MESSAGE_MAP()

class CommandApp : public CWinApp {
public:
  CommandApp() : CWinApp("命令") {}

protected:
  // Reached only when neither the view nor the frame maps the id, as with 200.
  afx_msg void OnAppOnly() { gEvents.push_back("app only"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandApp, CWinApp)
ON_COMMAND(200, &CommandApp::OnAppOnly)
END_MESSAGE_MAP()

TEST(MfcRouting, CommandsGoToTheViewThenTheFrameThenTheApplication) {
  CommandApp app;
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->Create(nullptr, "路由", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            CRect(50, 50, 450, 350)));
  HWND frameWindow = frame->m_hWnd;
  // The view fills the client area.
  CRect client;
  CRect pane;
  frame->GetClientRect(client);
  frame->view.GetClientRect(pane);
  EXPECT_GT(client.Width(), 0);
  // The view's control id is AFX_IDW_PANE_FIRST, the id the frame lays out over its client area.
  EXPECT_EQ(frame->view.GetDlgCtrlID(), AFX_IDW_PANE_FIRST);

  // Each id with the events it should log: 100 shows the view before the frame, 101 the frame
  // alone, 113 the view's range, 200 the application, and 300 that an unmapped command logs
  // nothing.
  struct Case {
    UINT id;
    std::vector<std::string> events;
  } const kCases[] = {
      {100, {"view both"}},
      {101, {"frame only"}},
      {113, {"view range 113"}},
      {200, {"app only"}},
      {300, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    gEvents.clear();
    // wParam carries the id in its low word and 0 in its high word, the form of a menu command.
    frame->SendMessage(WM_COMMAND, c.id);
    EXPECT_EQ(gEvents, c.events);
  }
  // hwndFrom is the view, idFrom is 1000 and code is kNmClick, which matches the ON_NOTIFY entry.
  NMHDR header{frame->view.m_hWnd, 1000, static_cast<UINT>(kNmClick)};
  gEvents.clear();
  // Sent to the view itself, whose map finds the entry by control id and code.
  EXPECT_EQ(frame->view.SendMessage(WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&header)), 5);
  EXPECT_EQ(gEvents, std::vector<std::string>{"view notify 1000"});

  // The states of an opening menu's items come from the update handlers; a command nobody
  // handles is disabled.
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 100, "两者");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, 200, "程序");
  menu.AppendMenu(MF_STRING, 300, "无人");
  {
    UiScript script;
    script.ExpectWindow("#32768", [&](HWND loop) {
      // With the frame as owner, the update pass follows the same route: 100 is checked by the
      // view, 200 is enabled because the application handles it, and 300 is grayed.
      EXPECT_EQ(GetMenuState(menu, 100, MF_BYCOMMAND), UINT{MF_CHECKED});
      EXPECT_EQ(GetMenuState(menu, 200, MF_BYCOMMAND), UINT{MF_ENABLED});
      EXPECT_EQ(GetMenuState(menu, 300, MF_BYCOMMAND), UINT{MF_GRAYED});
      qnvuser::EndModalLoop(loop, 0);
    });
    // Blocks until the script ends the menu loop; the owner frame receives the update requests.
    menu.TrackPopupMenu(TPM_LEFTALIGN, 60, 60, frame);
  }

  // The user's close asks OnClose, which may refuse.
  frame->allowClose = false;
  gEvents.clear();
  // Closes the way the user would, which reaches OnClose; PumpUntil waits for its log entry.
  CloseByUser(frameWindow);
  EXPECT_TRUE(PumpUntil([] { return !gEvents.empty(); }));
  // The refusing handler skipped CFrameWnd::OnClose, so the window still exists.
  EXPECT_TRUE(IsWindow(frameWindow));
  frame->allowClose = true;
  CloseByUser(frameWindow);
  // With allowClose true, the base OnClose destroys the frame. A CFrameWnd deletes its own object
  // after its window is destroyed, which is why frame was created with new.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frameWindow); }));
}

} // namespace

namespace {

TEST(MfcStart, AProgramIsItsApplicationObject) {
  // The helper program appends its findings to this file, which is named through QNV_TEST_OUT in
  // the environment the child inherits.
  std::string out = qnvuser::testing::Root().Scratch() + "/program.txt";
  ::setenv("QNV_TEST_OUT", out.c_str(), 1);
  // The quoted pair becomes one argument with its space, and a backslash before a quote yields a
  // plain quote, so the arguments are a, b c and d"e.
  std::string line = "MfcProgram.exe a \"b c\" d\\\"e";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into the command line, hence the mutable data() of a std::string
  // rather than a literal.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info))
      << GetLastError();
  // Waits up to 20 seconds for the child to exit on its own.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), DWORD{WAIT_OBJECT_0});
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u) << "ExitInstance's result is the exit code";
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  // One bracketed line per argument, then the frame's visibility and title, then the ExitInstance
  // line once the main window is gone.
  EXPECT_EQ(qnvwin32::testing::ReadHostFile(out),
            "[a]\n[b c]\n[d\"e]\nvisible 1 MFC 程序\nexit, the frame gone\n");
}

} // namespace
