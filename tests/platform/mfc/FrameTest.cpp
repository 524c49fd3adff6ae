/*
 * Drives an MFC frame built from registered resources through the Qt-backed window layer.
 * RegisterFrameResources puts a menu and a frame string under id 128, and LoadFrame turns them
 * into the window's title and menu bar. The tests then click the bar with QTest and inspect the
 * popup through a UiScript. EditorFrame logs each update and command handler call in events, so a
 * test can check that opening 查看 asks the update handlers before the popup shows and that a choice
 * arrives as a command. IdleApp hooks the idle passes of CWinApp::Run to check that the title and
 * a temporary wrapper survive repeated idle work, until it posts ID_APP_EXIT.
 */
#include <QMenuBar>
#include <QWidget>
#include <QtTest/QTest>
#include <afxwin.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qnvuser/User.h"
#include "qnvwin32/Resources.h"
#include "testing/UiScript.h"

namespace {

using qnvuser::testing::ExpectMenu;
using qnvuser::testing::ExpectMenuId;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;
using qnvuser::testing::UiScript;

// Command ids of the 查看 items. kViewLarge and kViewList bound the command and update ranges in
// EditorFrame's map, so any id between them also reaches OnView. kNoHandler lies outside that
// range, so EditorFrame's map has no entry for it.
constexpr UINT kViewLarge = 32790;
constexpr UINT kViewList = 32791;
constexpr UINT kNoHandler = 32800;

// The editor's frame resources: menu 128 with its four menus, and the frame's string.
void RegisterFrameResources() {
  qnvwin32::ResourceTable table;
  // The first newline-separated field of string 128 is what the first test expects as the window
  // title.
  table.strings = {{128, "虚拟光盘编辑器\n\nISO"}, {kViewLarge, "大图标显示\n大图标"}};
  // Four top-level popups, in the order 文件, 编辑, 查看, 帮助; the tests reach 查看 as submenu index 2 and
  // expect GetMenuItemCount to be 4. The empty item with MF_SEPARATOR is the 文件 menu's divider.
  table.menus = {{128,
                  {{"文件(&F)", 0, 0, {{"新建(&N)", ID_FILE_NEW, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"退出(&X)", ID_APP_EXIT, 0, {}}}},
                   {"编辑(&E)", 0, 0, {{"删除", kNoHandler, 0, {}}}},
                   {"查看(&V)", 0, 0, {{"大图标", kViewLarge, 0, {}}, {"列表", kViewList, 0, {}}, {"无人处理", kNoHandler, 0, {}}}},
                   {"帮助(&H)", 0, 0, {{"关于(&A)...", ID_APP_ABOUT, 0, {}}}}}}};
  // Registered with a null module handle, which is where LoadFrame(128) finds them. Each test
  // calls this again before it builds its frame.
  qnvwin32::RegisterResources(nullptr, table);
}

// A frame whose single child view fills the client area and whose radio marks for the two view ids
// follow current; events keeps handler calls in order so the tests can compare them.
class EditorFrame : public CFrameWnd {
public:
  CWnd view;
  // The checked view id. It starts at kViewLarge, which is why the first popup shows that item
  // checked and 列表 unchecked.
  UINT current = kViewLarge;
  std::vector<std::string> events;

protected:
  // Builds the frame first, then the view with AFX_IDW_PANE_FIRST, the id the frame's layout
  // stretches over the client area. Returning -1 on either failure makes LoadFrame fail.
  afx_msg int OnCreate(LPCREATESTRUCTA cs) {
    if (CFrameWnd::OnCreate(cs) == -1 ||
        !view.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this,
                     AFX_IDW_PANE_FIRST)) {
      return -1;
    }
    return 0;
  }
  // Receives the chosen id for every command from kViewLarge to kViewList. The second and third
  // popup blocks wait for current to change here.
  afx_msg void OnView(UINT id) {
    current = id;
    events.push_back("view " + std::to_string(id));
  }
  // Called for each in-range item as the popup opens; SetRadio marks only the item equal to
  // current. Example: with current 32790, item 32790 gets the mark and 32791 does not, and the log
  // gains "update 32790" then "update 32791".
  afx_msg void OnUpdateView(CCmdUI* ui) {
    ui->SetRadio(ui->m_nID == current);
    events.push_back("update " + std::to_string(ui->m_nID));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EditorFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND_RANGE(kViewLarge, kViewList, &EditorFrame::OnView)
ON_UPDATE_COMMAND_UI_RANGE(kViewLarge, kViewList, &EditorFrame::OnUpdateView)
END_MESSAGE_MAP()

// Opens a menu of the window's menu bar as the user does, by clicking its item.
void ClickBarItem(HWND window, const QString& text) {
  // WidgetOf maps the HWND to its Qt widget, whose QMenuBar child is the window's menu bar. A
  // failed ASSERT_NE returns only from this void helper, not from the calling test.
  QMenuBar* bar = qnvuser::WidgetOf(window)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  for (QAction* action : bar->actions()) {
    if (action->text() == text) {
      // Clicks the center of the matching action's rectangle, so the bar opens its popup just as a
      // mouse press would. The text is compared with its ampersand, as it appears in the resource.
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                        bar->actionGeometry(action).center());
      return;
    }
  }
  ADD_FAILURE() << "no bar item " << text.toStdString();
}

TEST(MfcFrame, LoadFrameGivesTheMenuBarWhosePopupsAskTheirStates) {
  RegisterFrameResources();
  CWinApp app("编辑器");
  auto* frame = new EditorFrame;
  // LoadFrame(128) takes the menu and the title string from the resources registered above.
  ASSERT_TRUE(frame->LoadFrame(128));
  HWND window = frame->m_hWnd;
  // Only the size changes; the width of 710 is checked against the window rectangle below.
  frame->SetWindowPos(nullptr, 0, 0, 710, 500, SWP_NOMOVE | SWP_NOZORDER);
  frame->ShowWindow(SW_SHOW);
  CString title;
  frame->GetWindowText(title);
  EXPECT_STREQ(title, "虚拟光盘编辑器");
  HMENU bar = GetMenu(window);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 4);

  // The bar sits inside the window's rectangle, above the client, which the view fills.
  CRect rect;
  CRect client;
  CRect pane;
  frame->GetWindowRect(rect);
  frame->GetClientRect(client);
  frame->view.GetWindowRect(pane);
  EXPECT_EQ(rect.Width(), 710);
  // The non-client height is the caption, plus one menu bar row, plus a border of 3 pixels at the
  // top and at the bottom.
  EXPECT_EQ(rect.Height() - client.Height(),
            GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + 2 * 3);
  EXPECT_EQ(pane.Width(), client.Width());
  EXPECT_EQ(pane.Height(), client.Height());
  Screenshot("frame128");

  // 查看: its states come from the update handlers before it shows; the choice is a command.
  {
    UiScript script;
    // #32768 is the class of the menu window. The script runs this callback once the popup's modal
    // loop window appears, so these state checks see the menu after the update handlers have run.
    script.ExpectWindow("#32768", [&](HWND loop) {
      HMENU view = GetSubMenu(bar, 2);
      // MN_GETHMENU confirms that the loop shows the 查看 submenu, index 2 of the bar.
      EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageA(loop, MN_GETHMENU, 0, 0)), view);
      EXPECT_EQ(GetMenuState(view, kViewLarge, MF_BYCOMMAND), UINT{MF_CHECKED});
      EXPECT_EQ(GetMenuState(view, kViewList, MF_BYCOMMAND), UINT{MF_UNCHECKED});
      // No command handler on the route takes kNoHandler, so the update pass grays it.
      EXPECT_EQ(GetMenuState(view, kNoHandler, MF_BYCOMMAND), UINT{MF_GRAYED});
      // Ends the menu loop without a choice, so no command follows and only the update handlers
      // log.
      qnvuser::EndModalLoop(loop, 0);
    });
    // Cleared so that only this popup's update calls are counted; PumpUntil then waits for the two
    // in-range ids.
    frame->events.clear();
    ClickBarItem(window, "查看(&V)");
    EXPECT_TRUE(PumpUntil([&] { return frame->events.size() >= 2; }));
  }
  // kNoHandler is outside the update range and adds no entry, so the log holds exactly two updates
  // in range order.
  EXPECT_EQ(frame->events, (std::vector<std::string>{"update 32790", "update 32791"}));
  {
    UiScript script;
    // The script picks 列表 when the popup opens; the wait passes once OnView has set current to
    // kViewList.
    ExpectMenu(script, "列表");
    frame->events.clear();
    ClickBarItem(window, "查看(&V)");
    EXPECT_TRUE(PumpUntil([&] { return frame->current == kViewList; }));
  }
  {
    UiScript script;
    // The same choice made by id this time, switching back to kViewLarge.
    ExpectMenuId(script, kViewLarge);
    ClickBarItem(window, "查看(&V)");
    EXPECT_TRUE(PumpUntil([&] { return frame->current == kViewLarge; }));
  }
  frame->DestroyWindow();
  EXPECT_FALSE(IsMenu(bar)); // the window's menu went with it
}

// Runs its checks on the first idle pass (count 0) of each idle period of the message loop, and
// posts ID_APP_EXIT on the hundredth such pass, which ends Run.
class IdleApp : public CWinApp {
public:
  IdleApp() : CWinApp("空闲") {}
  CWnd* kept = nullptr;
  int idles = 0;
  std::vector<std::string> titles;

  // Calls the base first, because the idle cleanup work runs there. Only count 0 is counted, since
  // later passes in the same idle period arrive with higher counts. After every counted pass, kept
  // must still answer with its control id 55.
  BOOL OnIdle(LONG count) override {
    BOOL more = CWinApp::OnIdle(count);
    if (count == 0 && m_pMainWnd != nullptr) {
      ++idles;
      CString title;
      m_pMainWnd->GetWindowText(title);
      titles.emplace_back(title);
      EXPECT_EQ(kept->GetDlgCtrlID(), 55); // a freed wrapper would show under ASan
      if (idles == 100) {
        m_pMainWnd->PostMessage(WM_COMMAND, ID_APP_EXIT);
      }
    }
    return more;
  }
};

TEST(MfcFrame, TheProgramsTitleAndKeptWrappersOutliveTheIdleWork) {
  RegisterFrameResources();
  IdleApp app;
  auto* frame = new EditorFrame;
  // FWS_ADDTOTITLE is passed, yet the test expects the title set by SetWindowText to stay
  // unchanged through every idle pass.
  ASSERT_TRUE(frame->LoadFrame(128, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
  frame->SetWindowText("我的标题");
  frame->ShowWindow(SW_SHOW);
  app.m_pMainWnd = frame;
  // A child BUTTON made with the raw API, with 55 passed as its id, so MFC holds only a temporary
  // wrapper for it.
  HWND foreign = CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, frame->m_hWnd,
                                 reinterpret_cast<HMENU>(55), nullptr, nullptr);
  app.kept = CWnd::FromHandle(foreign);
  frame->SetTimer(1, 10); // wakes the loop, so it goes idle again
  // Run returns the exit code, which is expected to be 0 here.
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.idles, 100);
  EXPECT_EQ(app.titles, std::vector<std::string>(100, "我的标题"));
  EXPECT_EQ(app.m_pMainWnd, nullptr); // ID_APP_EXIT closed the main window, which ended the loop
}

} // namespace
